// Texts kept in flash on the board, where 2 KB of RAM could not hold them,
// and in ordinary memory on the host, where the tests of these files run.
#pragma once

#if defined(__AVR__)
#include <avr/pgmspace.h>
#define FLASH_TEXT(text) PSTR(text)
inline char flash_char(const char* address) { return static_cast<char>(pgm_read_byte(address)); }
#else
#define FLASH_TEXT(text) (text)
inline char flash_char(const char* address) { return *address; }
#endif
