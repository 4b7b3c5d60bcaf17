# The board program in the release packages, component "board" at the
# package's root: the program built for the ATmega328P at 16 MHz of an Uno
# or a Nano, balance_sen0160.hex, which vardelo-host --charge-programme loads
# (it looks beside itself, then in the folder above: the Windows zip's top),
# and the sketch folder as the Arduino IDE opens it (balance_sen0160/ with
# its .ino, and its src/ folder of .h and .cpp files), for those who change it.
# Included by packaging.cmake before CPack; nothing where the board program
# is not built (firmware/CMakeLists.txt).
get_property(board_hex GLOBAL PROPERTY VARDELO_BOARD_FIRMWARE_HEX)
if(NOT board_hex)
  return()
endif()
file(GLOB sketch_files ${VARDELO_SKETCH_DIR}/*.ino)
file(GLOB sketch_parts ${VARDELO_SKETCH_DIR}/src/*.h ${VARDELO_SKETCH_DIR}/src/*.cpp)
get_property(board_target GLOBAL PROPERTY VARDELO_BOARD_FIRMWARE_TARGET)
# scripts/package.sh builds package_documents before CPack runs.
add_dependencies(package_documents ${board_target})
install(FILES ${sketch_files} DESTINATION balance_sen0160 COMPONENT board)
install(FILES ${sketch_parts} DESTINATION balance_sen0160/src COMPONENT board)
install(FILES ${board_hex} DESTINATION . COMPONENT board)
list(APPEND CPACK_COMPONENTS_ALL board)
list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};board;/")
