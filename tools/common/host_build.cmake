# A program of the machine that runs the tests (a simulator, journal_lines),
# whatever the tree builds for: in a cross build it is built again for the
# host, as a project of its own, and its path and target go to the global
# properties VARDELO_<KIND> and VARDELO_<KIND>_TARGET.
function(vardelo_host_program name kind)
  include(ExternalProject)
  set(host_dir ${CMAKE_CURRENT_BINARY_DIR}/host)
  ExternalProject_Add(${name}_host
    SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}
    BINARY_DIR ${host_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${host_dir}/${name}
  )
  set_property(GLOBAL PROPERTY VARDELO_${kind} ${host_dir}/${name})
  set_property(GLOBAL PROPERTY VARDELO_${kind}_TARGET ${name}_host)
endfunction()

# A simulator: VARDELO_<KIND>_SIMULATOR and VARDELO_<KIND>_SIMULATOR_TARGET.
function(vardelo_simulator_host_build name kind)
  vardelo_host_program(${name} ${kind}_SIMULATOR)
endfunction()
