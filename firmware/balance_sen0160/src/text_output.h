// Where the board's texts go: the serial port on the board, a buffer in the
// tests. Numbers are written with integer arithmetic only (no printf with
// floats on the board) and always with "." as the decimal point.
#pragma once

#include <stdint.h>

struct byte_sink {
    void (*write_byte)(void* context, uint8_t byte);
    void* context;
};

void put_byte(const byte_sink& out, uint8_t byte);
// A text made with FLASH_TEXT (flash_text.h).
void put_flash_text(const byte_sink& out, const char* flash_text);
void put_integer(const byte_sink& out, int32_t value);
// value / 10^decimals with exactly `decimals` digits after the point:
// (-1235, 2) gives "-12.35", (5, 2) gives "0.05", (0, 2) gives "0.00".
void put_fixed(const byte_sink& out, int32_t value, uint8_t decimals);
// The same without the trailing zeros of the decimals, nor a bare point:
// (500000, 3) gives "500", (2500, 3) gives "2.5".
void put_trimmed_fixed(const byte_sink& out, int32_t value, uint8_t decimals);
// CR LF, as Serial.println ends its lines.
void put_line_end(const byte_sink& out);
