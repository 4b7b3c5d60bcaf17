# Warnings and platform flags shared by every target of the project.
add_library(vardelo_options INTERFACE)
target_compile_options(vardelo_options INTERFACE -Wall -Wextra)
if(WIN32)
  # Windows 7 API level (0x0601): nothing newer is called, and the headers stay lean.
  target_compile_definitions(vardelo_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  # Nothing but system DLLs at run time: the compiler runtime goes in statically.
  target_link_options(vardelo_options INTERFACE -static)
endif()

# Sanitizers and the fuzzer's coverage come only from here: every target of
# the project links vardelo_options, and GoogleTest links vardelo_sanitizers.
add_library(vardelo_sanitizers INTERFACE)
if(VARDELO_SANITIZE)
  target_compile_options(vardelo_sanitizers INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(vardelo_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
if(VARDELO_FUZZ)
  # The libraries under test carry libFuzzer's coverage; only the fuzz
  # targets link libFuzzer itself (tests/fuzz).
  target_compile_options(vardelo_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
endif()
target_link_libraries(vardelo_options INTERFACE vardelo_sanitizers)

# Runs a test program: natively, or through the emulator when cross-compiling.
# Tests that load the library itself go through tests/support/hermetic.sh.
function(vardelo_add_gtest target)
  add_test(NAME ${target} COMMAND ${target} --gtest_color=no)
endfunction()

# vardelo_layer(NAME SOURCES files... [LINK layers...] [SYSTEM libraries...]
#               [DEFINITIONS private definitions...])
# The static library of one folder of src/, linked by the library and by the
# tests. A Windows toolchain may name another compiler for the DLL
# (VARDELO_LIBRARY_CXX_COMPILER, the win32 thread model): the posix model
# links winpthread, which leaves a thread handle, an event, a TLS slot and
# some memory behind at each unload of the DLL, and aborts the host once the
# TLS slots run out. The tests keep the posix model for std::thread and
# std::mutex; the DLL then takes a second build of each layer, NAME_in_dll,
# made from the same sources by that compiler.
if(WIN32 AND VARDELO_LIBRARY_CXX_COMPILER)
  find_program(VARDELO_LIBRARY_CXX_COMPILER_PATH ${VARDELO_LIBRARY_CXX_COMPILER} REQUIRED)
  set(VARDELO_DLL_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/run_with_compiler.sh ${VARDELO_LIBRARY_CXX_COMPILER_PATH}
      ${CMAKE_CXX_COMPILER})
endif()

function(vardelo_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "SOURCES;LINK;SYSTEM;DEFINITIONS")
  set(builds ${name})
  if(VARDELO_DLL_LAUNCHER)
    list(APPEND builds ${name}_in_dll)
  endif()
  foreach(build IN LISTS builds)
    add_library(${build} STATIC ${layer_SOURCES})
    target_include_directories(${build} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_definitions(${build} PRIVATE ${layer_DEFINITIONS})
    set(layers ${layer_LINK})
    if(build STREQUAL "${name}_in_dll")
      list(TRANSFORM layers APPEND _in_dll)
      set_target_properties(${build} PROPERTIES CXX_COMPILER_LAUNCHER "${VARDELO_DLL_LAUNCHER}")
    endif()
    target_link_libraries(${build} PUBLIC ${layers} ${layer_SYSTEM} vardelo_options)
  endforeach()
endfunction()

# The layer a target of the DLL links: the DLL's own build when there is one.
function(vardelo_dll_layer out name)
  if(VARDELO_DLL_LAUNCHER)
    set(${out} ${name}_in_dll PARENT_SCOPE)
  else()
    set(${out} ${name} PARENT_SCOPE)
  endif()
endfunction()

# A Debian package the build needs is missing: scripts/setup.sh installs it,
# so under CI that is a failure; elsewhere a warning, and the caller leaves
# out what needs it.
function(vardelo_missing_packages packages consequence)
  if("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "${packages} missing: run scripts/setup.sh")
  endif()
  message(WARNING "${packages} missing: ${consequence}")
endfunction()
