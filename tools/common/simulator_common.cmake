# What the simulators share (POSIX): the escaped-text notation of their
# command lines and logs (over the library's src/base/escaped_bytes), their control lines, the pace of a serial line, and
# the terminal side of a simulated board (pty, link, stop signals, standard
# streams and input, paced writer). Each simulator
# includes this file, in the project's build and when built on its own as
# the host part of a cross build; the target is made once per build.
if(NOT TARGET simulator_common)
  add_library(simulator_common STATIC
    ${CMAKE_CURRENT_LIST_DIR}/control_lines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/escaped_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line_pace.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simulated_line.cpp
    # The one byte notation, shared with the library's journal.
    ${CMAKE_CURRENT_LIST_DIR}/../../src/base/escaped_bytes.cpp
  )
  target_include_directories(simulator_common PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../../src)
  if(TARGET vardelo_options)
    target_link_libraries(simulator_common PUBLIC vardelo_options)
  else()
    target_compile_options(simulator_common PRIVATE -Wall -Wextra)
  endif()
  target_link_libraries(simulator_common PUBLIC util)
endif()
