// The exact arithmetic under the decimal text module: a small big-integer
// type and the binary parts of a double. For decimal_text.cpp and
// shortest_text.cpp only; the rest of the library uses decimal_text.h.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace vardelo::decimal::exact {

inline constexpr uint64_t sign_bit = uint64_t{1} << 63;
inline constexpr uint64_t infinity_bits = uint64_t{0x7FF} << 52;
inline constexpr uint64_t hidden_bit = uint64_t{1} << 52;
inline constexpr int smallest_place = -1074;  // the unit of the last place of the smallest subnormal
inline constexpr uint32_t billion = 1000000000;

// A non-negative integer of up to 4352 bits, least significant 32-bit limb
// first: room for the widest case, 801 digits over the power of ten of a
// text near the smallest double, scaled by 2^63.
struct big_number {
    static constexpr int capacity = 136;
    uint32_t limbs[capacity];
    int size = 0;  // limbs in use; the top one is never 0
};

inline void trim(big_number& n) {
    while (n.size > 0 && n.limbs[n.size - 1] == 0) --n.size;
}

inline void set(big_number& n, uint64_t value) {
    n.limbs[0] = static_cast<uint32_t>(value);
    n.limbs[1] = static_cast<uint32_t>(value >> 32);
    n.size = 2;
    trim(n);
}

// n = n * factor + addend.
inline void multiply_add(big_number& n, uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (int i = 0; i < n.size; ++i) {
        const uint64_t product = uint64_t{n.limbs[i]} * factor + carry;
        n.limbs[i] = static_cast<uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0) n.limbs[n.size++] = static_cast<uint32_t>(carry);
}

inline void multiply_by_power_of_ten(big_number& n, int power) {
    for (; power >= 9; power -= 9) multiply_add(n, billion, 0);
    uint32_t factor = 1;
    for (; power > 0; --power) factor *= 10;
    multiply_add(n, factor, 0);
}

inline void shift_left(big_number& n, int bits) {
    if (n.size == 0) return;
    const int whole = bits / 32;
    const int part = bits % 32;
    if (part != 0) {
        uint32_t carry = 0;
        for (int i = 0; i < n.size; ++i) {
            const uint32_t limb = n.limbs[i];
            n.limbs[i] = (limb << part) | carry;
            carry = limb >> (32 - part);
        }
        if (carry != 0) n.limbs[n.size++] = carry;
    }
    if (whole != 0) {
        std::memmove(n.limbs + whole, n.limbs, sizeof n.limbs[0] * static_cast<std::size_t>(n.size));
        std::memset(n.limbs, 0, sizeof n.limbs[0] * static_cast<std::size_t>(whole));
        n.size += whole;
    }
}

inline void shift_right(big_number& n, int bits) {
    const int whole = bits / 32;
    const int part = bits % 32;
    if (whole >= n.size) {
        n.size = 0;
        return;
    }
    n.size -= whole;
    std::memmove(n.limbs, n.limbs + whole, sizeof n.limbs[0] * static_cast<std::size_t>(n.size));
    if (part != 0) {
        for (int i = 0; i < n.size; ++i) {
            const uint32_t above = i + 1 < n.size ? n.limbs[i + 1] : 0;
            n.limbs[i] = (n.limbs[i] >> part) | (above << (32 - part));
        }
    }
    trim(n);
}

inline bool bit_at(const big_number& n, int position) {
    const int limb = position / 32;
    return limb < n.size && ((n.limbs[limb] >> (position % 32)) & 1) != 0;
}

inline bool any_bit_below(const big_number& n, int position) {
    const int limb = std::min(position / 32, n.size);
    for (int i = 0; i < limb; ++i) {
        if (n.limbs[i] != 0) return true;
    }
    return limb < n.size && (n.limbs[limb] & ((uint32_t{1} << (position % 32)) - 1)) != 0;
}

inline int bit_length(const big_number& n) {
    return n.size == 0 ? 0 : (n.size - 1) * 32 + static_cast<int>(std::bit_width(n.limbs[n.size - 1]));
}

inline int compare(const big_number& a, const big_number& b) {
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    for (int i = a.size; i-- > 0;) {
        if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
    }
    return 0;
}

// a = a - b, for a >= b.
inline void subtract(big_number& a, const big_number& b) {
    uint64_t borrow = 0;
    for (int i = 0; i < a.size; ++i) {
        const uint64_t subtrahend = uint64_t{i < b.size ? b.limbs[i] : 0u} + borrow;
        const uint64_t minuend = a.limbs[i];
        a.limbs[i] = static_cast<uint32_t>(minuend - subtrahend);
        borrow = minuend < subtrahend ? 1 : 0;
    }
    trim(a);
}

inline void copy(big_number& to, const big_number& from) {
    to.size = from.size;
    std::memcpy(to.limbs, from.limbs, sizeof from.limbs[0] * static_cast<std::size_t>(from.size));
}

inline uint64_t low_64_bits(const big_number& n) {
    return (n.size > 0 ? n.limbs[0] : 0) | (n.size > 1 ? uint64_t{n.limbs[1]} << 32 : 0);
}

// The quotient a / b, for one below 2^64; a keeps the remainder.
inline uint64_t divide(big_number& a, const big_number& b) {
    big_number shifted;
    copy(shifted, b);
    shift_left(shifted, 63);
    uint64_t quotient = 0;
    for (int bit = 63; bit >= 0; --bit) {
        if (compare(a, shifted) >= 0) {
            subtract(a, shifted);
            quotient |= uint64_t{1} << bit;
        }
        shift_right(shifted, 1);
    }
    return quotient;
}

// n = n / divisor; returns the remainder.
inline uint32_t divide_small(big_number& n, uint32_t divisor) {
    uint64_t remainder = 0;
    for (int i = n.size; i-- > 0;) {
        const uint64_t part = (remainder << 32) | n.limbs[i];
        n.limbs[i] = static_cast<uint32_t>(part / divisor);
        remainder = part % divisor;
    }
    trim(n);
    return static_cast<uint32_t>(remainder);
}

// Appends the digits of value, last digit first, at least min_digits of them.
inline void append_digits_reversed(std::string& text, uint64_t value, int min_digits) {
    for (int written = 0; value != 0 || written < min_digits; ++written) {
        text.push_back(static_cast<char>('0' + value % 10));
        value /= 10;
    }
}

// The decimal digits of n, which is left 0.
inline std::string decimal_digits(big_number& n) {
    std::string reversed;
    while (true) {
        const uint32_t chunk = divide_small(n, billion);
        if (n.size == 0) {
            append_digits_reversed(reversed, chunk, 1);
            break;
        }
        append_digits_reversed(reversed, chunk, 9);
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

// x = significand × 2^last_place, exactly; or an infinity or a NaN.
struct binary_parts {
    bool negative = false;
    const char* special = nullptr;  // "inf" or "nan"; then nothing else holds
    uint64_t significand = 0;
    int last_place = 0;
};

inline binary_parts parts_of(double x) {
    const auto bits = std::bit_cast<uint64_t>(x);
    binary_parts parts;
    parts.negative = (bits & sign_bit) != 0;
    const int exponent_field = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & (hidden_bit - 1);
    if (exponent_field == 0x7FF) {
        parts.special = fraction != 0 ? "nan" : "inf";
        return parts;
    }
    parts.significand = exponent_field == 0 ? fraction : fraction | hidden_bit;
    parts.last_place = std::max(exponent_field, 1) - 1075;
    return parts;
}

}  // namespace vardelo::decimal::exact
