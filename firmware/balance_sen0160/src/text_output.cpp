/*
 * Writes text and integers one byte at a time through the sink's callback, without building a
 * string first. All the number functions share one routine that writes the sign, the whole part
 * and then the decimals.
 */
#include "text_output.h"

#include "flash_text.h"

void put_byte(const byte_sink& out, uint8_t byte) { out.write_byte(out.context, byte); }

// Each character is fetched with flash_char rather than by dereferencing the pointer; the closing
// zero is not sent.
void put_flash_text(const byte_sink& out, const char* flash_text) {
    for (;;) {
        const char c = flash_char(flash_text++);
        if (c == '\0') return;
        put_byte(out, static_cast<uint8_t>(c));
    }
}

namespace {

// The digits of a magnitude, at least `minimum_digits` of them (leading zeros).
void put_digits(const byte_sink& out, uint32_t magnitude, uint8_t minimum_digits) {
    // Ten places hold the largest 32-bit value, 4294967295. Digits come out lowest first and are
    // sent in reverse; zero still gives one digit.
    char digits[10];
    uint8_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && count < sizeof digits);
    while (count < minimum_digits && count < sizeof digits) digits[count++] = '0';
    while (count > 0) put_byte(out, static_cast<uint8_t>(digits[--count]));
}

uint32_t magnitude_of(int32_t value) {
    // Through unsigned arithmetic, so that the most negative value has one too.
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

// The exponent must not exceed 9, as 10^10 overflows 32 bits.
uint32_t power_of_ten(uint8_t exponent) {
    uint32_t power = 1;
    while (exponent-- > 0) power *= 10;
    return power;
}

void put_sign_and_fixed(const byte_sink& out, int32_t value, uint8_t decimals, bool trim) {
    // The sign is sent apart because a whole part of 0 would lose it: (-5, 2) gives "-0.05".
    if (value < 0) put_byte(out, '-');
    const uint32_t magnitude = magnitude_of(value);
    const uint32_t scale = power_of_ten(decimals);
    put_digits(out, magnitude / scale, 1);
    uint32_t fraction = magnitude % scale;
    if (trim) {
        // Dropping a zero also lowers the digit count, which keeps the padding right: (1050, 3)
        // leaves fraction 50, then 5 with two decimals, hence "1.05".
        while (decimals > 0 && fraction % 10 == 0) {
            fraction /= 10;
            --decimals;
        }
    }
    if (decimals == 0) return;
    put_byte(out, '.');
    put_digits(out, fraction, decimals);
}

}  // namespace

void put_integer(const byte_sink& out, int32_t value) { put_sign_and_fixed(out, value, 0, false); }

void put_fixed(const byte_sink& out, int32_t value, uint8_t decimals) {
    put_sign_and_fixed(out, value, decimals, false);
}

void put_trimmed_fixed(const byte_sink& out, int32_t value, uint8_t decimals) {
    put_sign_and_fixed(out, value, decimals, true);
}

void put_line_end(const byte_sink& out) {
    put_byte(out, '\r');
    put_byte(out, '\n');
}
