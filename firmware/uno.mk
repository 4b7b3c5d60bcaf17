# Builds the board program for an Arduino Uno (ATmega328P, 16 MHz) with
# Debian's arduino-mk, as the Arduino IDE would. Run from the sketch folder
# with OBJDIR set to a folder of the build tree: nothing is written in the
# sketch folder.
BOARD_TAG = uno
ARDUINO_DIR = /usr/share/arduino
TARGET = balance_sen0160
# The sketch's own parts live in its src/ folder, which the IDE compiles
# with the sketch (arduino-mk looks only beside the .ino by default).
LOCAL_CPP_SRCS = $(wildcard src/*.cpp)
ARDUINO_QUIET = 1
# Debian's avr toolchain otherwise fails in the core's headers.
CPPFLAGS += -DDECIMAL_DIG=17
# arduino-mk defines __PROG_TYPES_COMPAT__, which makes the core's own
# Print.cpp warn about prog_char; the IDE does not.
CPPFLAGS += -Wno-deprecated-declarations
include /usr/share/arduino/Arduino.mk
