# The C++ runtime inside the library, and why the Windows DLL is built as it is.
#
# A teacher copies one file next to the host program. So the library carries
# its compiler runtime, and the parts of that runtime it carries must neither
# stay behind when a host unloads it nor weigh more than they serve. Each
# choice below exists for one measured reason, and a test holds it:
#
# 1. The static runtime. Every Windows program of the tree links -static: the
#    DLL imports only KERNEL32, USER32, GDI32, WINMM and msvcrt, with no
#    libstdc++-6.dll, libgcc_s_dw2-1.dll or libwinpthread-1.dll beside it
#    (tests/binary, tests/release). The shared object takes libstdc++ and
#    libgcc in, their symbols hidden, and needs only the C library. What that
#    runtime keeps until process exit, the emergency buffer for std::bad_alloc,
#    the unload gives back (src/exports/static_runtime.cpp).
#
# 2. Two MinGW thread models. The posix model's runtime links winpthread,
#    which leaves a thread handle, an event, a TLS slot and some memory behind
#    at each unload of a DLL, and aborts the host once the TLS slots run out
#    (tests/lifecycle counts them over 1000 cycles). The win32 model needs no
#    winpthread, but GCC 12 gives it no std::thread or std::mutex, which
#    GoogleTest and the tests use. So a Windows tree is configured with the
#    posix compiler (CMAKE_CXX_COMPILER of the toolchain file) and the DLL is
#    compiled and linked by the win32 one (VARDELO_LIBRARY_CXX_COMPILER).
#    CMake knows one C++ compiler per project: run_with_compiler.sh, a rule
#    launcher, puts the win32 compiler in place of the posix one in the DLL's
#    commands. The two runtimes must not meet in one link, so each layer of
#    src/ is built twice from the same sources: NAME, linked by the tests and
#    the tools, and NAME_in_dll, linked by the DLL (vardelo_layer below).
#
# 3. The compact runtime. Linked statically, libstdc++ brings about 130 KB
#    that the library never uses: the verbose terminate handler (a C++ name
#    demangler and a printf) and the functions that throw std::length_error and
#    its kin with a message (a second string implementation). -Wl,--wrap sends
#    their calls to src/exports/compact_runtime.cpp, which ends the process as
#    an exception that nobody catches would (tests/binary bounds the size).
#    It holds because of the library's runtime rule, written at the head of
#    that file: nothing in src/ catches (tests/layout), every export body is
#    noexcept, and a throw ends the process (tests/runtime).
#
# 4. DWARF-2 tables on 32-bit Windows. i686 MinGW unwinds with DWARF-2 tables
#    that the startup code registers with the unwinder at load
#    (__register_frame_info) and takes back at unload. GCC 12's unwinder makes
#    a semaphore for that list on first use and never closes it: one more at
#    each load. The link wraps both calls, which then run with the runtime's
#    locks off (src/exports/static_runtime_dw2_win.cpp).
#
# The sanitized tree keeps the shared runtime its sanitizers expect, and none
# of the above but the layers.

if(WIN32)
  target_link_options(vardelo_options INTERFACE -static)
endif()

if(WIN32 AND VARDELO_LIBRARY_CXX_COMPILER)
  find_program(VARDELO_LIBRARY_CXX_COMPILER_PATH ${VARDELO_LIBRARY_CXX_COMPILER} REQUIRED)
  set(VARDELO_DLL_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/run_with_compiler.sh ${VARDELO_LIBRARY_CXX_COMPILER_PATH}
      ${CMAKE_CXX_COMPILER})
endif()

# vardelo_layer(NAME SOURCES files... [LINK layers...] [SYSTEM libraries...]
#               [DEFINITIONS private definitions...])
# The static library of one folder of src/, linked by the library and by the
# tests; with a second build for the DLL, NAME_in_dll (2. above).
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

# The build of a layer that the library links: the DLL's own when there is one.
function(vardelo_dll_layer out name)
  if(VARDELO_DLL_LAUNCHER)
    set(${out} ${name}_in_dll PARENT_SCOPE)
  else()
    set(${out} ${name} PARENT_SCOPE)
  endif()
endfunction()

# vardelo_library_runtime(TARGET)
# The runtime of the shared library TARGET: its compiler (2.), its static
# runtime (1.), the compact runtime (3.), on 32-bit Windows the table
# registration (4.), and the module entry that gives the runtime back at
# unload (src/exports/module_win.cpp, module_posix.cpp). The entry goes in
# after the runtime's own sources and before the table registration, where
# the link has always placed it.
function(vardelo_library_runtime target)
  set(exports_dir ${PROJECT_SOURCE_DIR}/src/exports)
  if(WIN32)
    set(entry ${exports_dir}/module_win.cpp)
  else()
    set(entry ${exports_dir}/module_posix.cpp)
  endif()
  if(VARDELO_DLL_LAUNCHER)
    list(JOIN VARDELO_DLL_LAUNCHER " " link_launcher)
    set_target_properties(${target} PROPERTIES
      CXX_COMPILER_LAUNCHER "${VARDELO_DLL_LAUNCHER}" RULE_LAUNCH_LINK "${link_launcher}")
  endif()

  if(VARDELO_SANITIZE)
    target_sources(${target} PRIVATE ${exports_dir}/static_runtime_shared.cpp ${entry})
    return()
  endif()
  target_sources(${target} PRIVATE ${exports_dir}/compact_runtime.cpp ${exports_dir}/static_runtime.cpp)
  foreach(wrapped _ZN9__gnu_cxx27__verbose_terminate_handlerEv _ZSt17__throw_bad_allocv
                  _ZSt28__throw_bad_array_new_lengthv _ZSt20__throw_length_errorPKc _ZSt19__throw_logic_errorPKc
                  _ZSt24__throw_out_of_range_fmtPKcz)
    target_link_options(${target} PRIVATE -Wl,--wrap=${wrapped})
  endforeach()
  target_sources(${target} PRIVATE ${entry})

  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_sources(${target} PRIVATE ${exports_dir}/static_runtime_dw2_win.cpp)
    target_link_options(${target} PRIVATE -Wl,--wrap=__register_frame_info -Wl,--wrap=__deregister_frame_info)
  elseif(NOT WIN32)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL)
  endif()
endfunction()
