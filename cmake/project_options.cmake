# Warnings and platform flags shared by every target of the project.
add_library(vardelo_options INTERFACE)
target_compile_options(vardelo_options INTERFACE -Wall -Wextra)
if(WIN32)
  # Windows 7 API level (0x0601): nothing newer is called, and the headers stay lean.
  target_compile_definitions(vardelo_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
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

# A Debian package the build needs is missing: scripts/setup.sh installs it,
# so under CI that is a failure; elsewhere a warning, and the caller leaves
# out what needs it.
function(vardelo_missing_packages packages consequence)
  if("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "${packages} missing: run scripts/setup.sh")
  endif()
  message(WARNING "${packages} missing: ${consequence}")
endfunction()
