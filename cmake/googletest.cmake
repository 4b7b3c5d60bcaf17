# GoogleTest from the Debian sources, built with the project's own compiler so
# that the same tests run natively and, cross-built, under Wine.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(gtest_target gtest gtest_main gmock gmock_main)
  target_link_libraries(${gtest_target} PRIVATE vardelo_sanitizers)
endforeach()
