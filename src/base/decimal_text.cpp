// Exact conversions between decimal text and binary doubles over a small
// big-integer type, in the way of the C library's correctly rounded strtod
// and printf. Written here rather than taken from std::from_chars and
// std::to_chars: those bring about 230 KB of tables and code for every
// floating-point type into the library, of which a few hundred bytes serve.
#include "base/decimal_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace vardelo::decimal {

static_assert(std::numeric_limits<double>::is_iec559, "the conversions rely on IEEE 754 double precision");

namespace {

constexpr uint64_t sign_bit = uint64_t{1} << 63;
constexpr uint64_t infinity_bits = uint64_t{0x7FF} << 52;
constexpr uint64_t hidden_bit = uint64_t{1} << 52;
constexpr int smallest_place = -1074;  // the unit of the last place of the smallest subnormal
constexpr uint32_t billion = 1000000000;

// A non-negative integer of up to 4352 bits, least significant 32-bit limb
// first: room for the widest case, 801 digits over the power of ten of a
// text near the smallest double, scaled by 2^63.
struct big_number {
    static constexpr int capacity = 136;
    uint32_t limbs[capacity];
    int size = 0;  // limbs in use; the top one is never 0
};

void trim(big_number& n) {
    while (n.size > 0 && n.limbs[n.size - 1] == 0) --n.size;
}

void set(big_number& n, uint64_t value) {
    n.limbs[0] = static_cast<uint32_t>(value);
    n.limbs[1] = static_cast<uint32_t>(value >> 32);
    n.size = 2;
    trim(n);
}

// n = n * factor + addend.
void multiply_add(big_number& n, uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (int i = 0; i < n.size; ++i) {
        const uint64_t product = uint64_t{n.limbs[i]} * factor + carry;
        n.limbs[i] = static_cast<uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0) n.limbs[n.size++] = static_cast<uint32_t>(carry);
}

void multiply_by_power_of_ten(big_number& n, int power) {
    for (; power >= 9; power -= 9) multiply_add(n, billion, 0);
    uint32_t factor = 1;
    for (; power > 0; --power) factor *= 10;
    multiply_add(n, factor, 0);
}

void shift_left(big_number& n, int bits) {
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

void shift_right(big_number& n, int bits) {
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

bool bit_at(const big_number& n, int position) {
    const int limb = position / 32;
    return limb < n.size && ((n.limbs[limb] >> (position % 32)) & 1) != 0;
}

bool any_bit_below(const big_number& n, int position) {
    const int limb = std::min(position / 32, n.size);
    for (int i = 0; i < limb; ++i) {
        if (n.limbs[i] != 0) return true;
    }
    return limb < n.size && (n.limbs[limb] & ((uint32_t{1} << (position % 32)) - 1)) != 0;
}

int bit_length(const big_number& n) {
    return n.size == 0 ? 0 : (n.size - 1) * 32 + static_cast<int>(std::bit_width(n.limbs[n.size - 1]));
}

int compare(const big_number& a, const big_number& b) {
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    for (int i = a.size; i-- > 0;) {
        if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
    }
    return 0;
}

// a = a - b, for a >= b.
void subtract(big_number& a, const big_number& b) {
    uint64_t borrow = 0;
    for (int i = 0; i < a.size; ++i) {
        const uint64_t subtrahend = uint64_t{i < b.size ? b.limbs[i] : 0u} + borrow;
        const uint64_t minuend = a.limbs[i];
        a.limbs[i] = static_cast<uint32_t>(minuend - subtrahend);
        borrow = minuend < subtrahend ? 1 : 0;
    }
    trim(a);
}

void copy(big_number& to, const big_number& from) {
    to.size = from.size;
    std::memcpy(to.limbs, from.limbs, sizeof from.limbs[0] * static_cast<std::size_t>(from.size));
}

uint64_t low_64_bits(const big_number& n) {
    return (n.size > 0 ? n.limbs[0] : 0) | (n.size > 1 ? uint64_t{n.limbs[1]} << 32 : 0);
}

// The quotient a / b, for one below 2^64; a keeps the remainder.
uint64_t divide(big_number& a, const big_number& b) {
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
uint32_t divide_small(big_number& n, uint32_t divisor) {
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
void append_digits_reversed(std::string& text, uint64_t value, int min_digits) {
    for (int written = 0; value != 0 || written < min_digits; ++written) {
        text.push_back(static_cast<char>('0' + value % 10));
        value /= 10;
    }
}

// The decimal digits of n, which is left 0.
std::string decimal_digits(big_number& n) {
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

// --- reading

// A halfway point between two doubles has at most 767 significant digits:
// with 800 kept and the rest standing as one more nonzero digit, the
// rounding is the same as with all of them.
constexpr int kept_digits = 800;

struct scanned_number {
    bool negative = false;
    char digits[kept_digits + 1];  // significant digits, no leading zeros
    int count = 0;
    int64_t exponent = 0;  // the number is digits × 10^exponent
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// White space as the C locale defines it, whatever locale the process uses.
bool is_c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// False when the text does not start with a number of that form.
bool scan(std::string_view text, number_form form, scanned_number& number) {
    std::size_t i = 0;
    const auto at = [&text](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
    if (form == number_form::c_library) {
        while (is_c_space(at(i))) ++i;
    }
    if (at(i) == '-') {
        number.negative = true;
        ++i;
    } else if (form == number_form::c_library && at(i) == '+') {
        ++i;
    }

    bool digit_seen = false;
    bool point_seen = false;
    bool nonzero_cut_off = false;
    for (;; ++i) {
        const char c = at(i);
        if (c == '.' && !point_seen) {
            point_seen = true;
            continue;
        }
        if (!is_digit(c)) break;
        digit_seen = true;
        if (number.count == 0 && c == '0') {
            if (point_seen) --number.exponent;
        } else if (number.count < kept_digits) {
            number.digits[number.count++] = c;
            if (point_seen) --number.exponent;
        } else {
            nonzero_cut_off = nonzero_cut_off || c != '0';
            if (!point_seen) ++number.exponent;
        }
    }
    if (!digit_seen) return false;

    if (form == number_form::c_library && (at(i) == 'e' || at(i) == 'E')) {
        std::size_t k = i + 1;
        bool exponent_negative = false;
        if (at(k) == '-' || at(k) == '+') exponent_negative = at(k++) == '-';
        constexpr int64_t exponent_cap = int64_t{1} << 40;  // far beyond any double
        int64_t exponent = 0;
        for (; is_digit(at(k)); ++k) {
            if (exponent < exponent_cap) exponent = exponent * 10 + (at(k) - '0');
        }
        number.exponent += exponent_negative ? -exponent : exponent;  // 0 when no digit follows
    }
    if (nonzero_cut_off) {
        number.digits[number.count++] = '1';
        --number.exponent;
    }
    return true;
}

// The bits of the double nearest to digits × 10^exponent, for a number
// between 10^-324 and 10^310: the quotient of two big integers, scaled to
// 63 or 64 bits and rounded once, ties to even.
uint64_t nearest_double_bits(const char* digits, int count, int exponent) {
    big_number a;
    for (int i = 0; i < count;) {
        uint32_t chunk = 0;
        uint32_t scale = 1;
        for (int k = 0; k < 9 && i < count; ++k, ++i) {
            chunk = chunk * 10 + static_cast<uint32_t>(digits[i] - '0');
            scale *= 10;
        }
        multiply_add(a, scale, chunk);
    }
    big_number b;
    set(b, 1);
    if (exponent >= 0) {
        multiply_by_power_of_ten(a, exponent);
    } else {
        multiply_by_power_of_ten(b, -exponent);
    }
    const int shift = 63 - (bit_length(a) - bit_length(b));  // the number is (a / b) × 2^-shift
    uint64_t quotient = 0;
    bool inexact = false;
    if (shift <= 0 && b.size == 1 && b.limbs[0] == 1) {
        // A whole number of more than 63 bits: its top bits.
        inexact = any_bit_below(a, -shift);
        shift_right(a, -shift);
        quotient = low_64_bits(a);
    } else if (shift > 0 && b.size == 1) {
        // Up to nine decimals, the readings' case: a division by one limb.
        shift_left(a, shift);
        inexact = divide_small(a, b.limbs[0]) != 0;
        quotient = low_64_bits(a);
    } else {
        if (shift > 0) {
            shift_left(a, shift);
        } else {
            shift_left(b, -shift);
        }
        quotient = divide(a, b);
        inexact = a.size != 0;
    }

    // The quotient's bits below the double's last place: all but 53, or more
    // where the number is subnormal.
    const int length = static_cast<int>(std::bit_width(quotient));
    const int dropped = std::max(length - 53, shift + smallest_place);
    uint64_t kept = dropped >= 64 ? 0 : quotient >> dropped;
    if (dropped <= 64) {
        const uint64_t half = uint64_t{1} << (dropped - 1);
        const uint64_t rest = quotient & ((half << 1) - 1);
        if (rest > half || (rest == half && (inexact || (kept & 1) != 0))) ++kept;
    }
    // The number is now kept × 2^(dropped - shift). kept carries the hidden
    // bit of a normal number, so it adds one to the exponent field; a carry
    // out of 53 bits moves to the exponent field by itself.
    const auto exponent_field = static_cast<uint64_t>(dropped - shift - smallest_place);
    return std::min((exponent_field << 52) + kept, infinity_bits);
}

// --- writing

// x = significand × 2^last_place, exactly; or an infinity or a NaN.
struct binary_parts {
    bool negative = false;
    const char* special = nullptr;  // "inf" or "nan"; then nothing else holds
    uint64_t significand = 0;
    int last_place = 0;
};

binary_parts parts_of(double x) {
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

// A positive decimal number: digits × 10^exponent, the digits with no
// leading or trailing zero.
struct decimal_number {
    std::string digits;
    int exponent = 0;
};

void drop_trailing_zeros(decimal_number& n) {
    while (n.digits.size() > 1 && n.digits.back() == '0') {
        n.digits.pop_back();
        ++n.exponent;
    }
}

// Every digit of significand × 2^last_place (not 0): a double is a finite
// decimal, 5^n × 2^-n being 10^-n.
decimal_number exact_decimal(uint64_t significand, int last_place) {
    big_number n;
    set(n, significand);
    decimal_number exact;
    if (last_place >= 0) {
        shift_left(n, last_place);
    } else {
        multiply_by_power_of_ten(n, -last_place);
        shift_right(n, -last_place);
        exact.exponent = last_place;
    }
    exact.digits = decimal_digits(n);
    drop_trailing_zeros(exact);
    return exact;
}

bool reads_back_as(const decimal_number& n, double x) {
    const std::string text = n.digits + "e" + integer_text(n.exponent);
    return std::bit_cast<uint64_t>(leading_value(text, number_form::c_library)) == std::bit_cast<uint64_t>(x);
}

// The first `count` digits of exact, and the next number of that many
// digits above them.
decimal_number cut_to(const decimal_number& exact, std::size_t count, bool rounded_up) {
    decimal_number cut{exact.digits.substr(0, count), exact.exponent + static_cast<int>(exact.digits.size() - count)};
    if (rounded_up) {
        std::size_t i = cut.digits.size();
        while (i > 0 && cut.digits[i - 1] == '9') cut.digits[--i] = '0';
        if (i == 0) {
            cut.digits.insert(cut.digits.begin(), '1');
            cut.digits.pop_back();
            ++cut.exponent;
        } else {
            ++cut.digits[i - 1];
        }
    }
    drop_trailing_zeros(cut);
    return cut;
}

// The fewest digits that read back as x (positive, finite, not 0): of the
// two numbers of that many digits around x, the nearer one that reads
// back, the even one on a tie.
decimal_number shortest_digits(const decimal_number& exact, double x) {
    for (std::size_t count = 1; count < exact.digits.size(); ++count) {
        const decimal_number below = cut_to(exact, count, false);
        const decimal_number above = cut_to(exact, count, true);
        const bool below_reads = reads_back_as(below, x);
        const bool above_reads = reads_back_as(above, x);
        if (!below_reads && !above_reads) continue;
        if (below_reads != above_reads) return below_reads ? below : above;
        // Both read back: the rest of the digits says which is nearer.
        const std::string_view rest = std::string_view(exact.digits).substr(count);
        const int against_half = rest[0] != '5' ? (rest[0] < '5' ? -1 : 1) : (rest.size() > 1 ? 1 : 0);
        const bool below_is_even = (exact.digits[count - 1] - '0') % 2 == 0;
        return against_half < 0 || (against_half == 0 && below_is_even) ? below : above;
    }
    return exact;
}

std::string plain_form(const decimal_number& n) {
    const int length = static_cast<int>(n.digits.size());
    const int point = length + n.exponent;  // digits before the point
    if (n.exponent >= 0) return n.digits + std::string(static_cast<std::size_t>(n.exponent), '0');
    if (point <= 0) return "0." + std::string(static_cast<std::size_t>(-point), '0') + n.digits;
    return n.digits.substr(0, static_cast<std::size_t>(point)) + "." + n.digits.substr(static_cast<std::size_t>(point));
}

std::string exponent_form(const decimal_number& n) {
    const int exponent = static_cast<int>(n.digits.size()) - 1 + n.exponent;
    std::string text = n.digits.substr(0, 1);
    if (n.digits.size() > 1) text += "." + n.digits.substr(1);
    text += exponent < 0 ? "e-" : "e+";
    return text + integer_text(exponent < 0 ? -exponent : exponent, 2);
}

}  // namespace

double leading_value(std::string_view text, number_form form) {
    scanned_number number;
    if (!scan(text, form, number)) return 0.0;
    uint64_t bits = 0;
    const int64_t magnitude = number.count + number.exponent;  // below 10^magnitude, at least 10^(magnitude-1)
    if (number.count == 0 || magnitude < -323) {
        bits = 0;
    } else if (magnitude > 310) {
        bits = infinity_bits;
    } else {
        bits = nearest_double_bits(number.digits, number.count, static_cast<int>(number.exponent));
    }
    if (number.negative) bits |= sign_bit;
    return std::bit_cast<double>(bits);
}

std::string fixed_text(double x, int decimals, tie_rule ties) {
    // Beyond 20 decimals the big number would lack room; a negative count
    // would become a huge unsigned one below.
    decimals = std::clamp(decimals, 0, most_fixed_decimals);
    const binary_parts parts = parts_of(x);
    std::string text = parts.negative ? "-" : "";
    if (parts.special) return text + parts.special;
    const uint64_t significand = parts.significand;
    const int last_place = parts.last_place;
    big_number scaled;  // x × 10^decimals, rounded to an integer
    set(scaled, significand);
    multiply_by_power_of_ten(scaled, decimals);
    if (last_place >= 0) {
        shift_left(scaled, last_place);
    } else {
        const int cut = -last_place;
        const bool half_or_more = bit_at(scaled, cut - 1);
        const bool above_half = half_or_more && any_bit_below(scaled, cut - 1);
        shift_right(scaled, cut);
        const bool odd = scaled.size != 0 && (scaled.limbs[0] & 1) != 0;
        if (above_half || (half_or_more && (ties == tie_rule::away_from_zero || odd))) multiply_add(scaled, 1, 1);
    }

    std::string digits = decimal_digits(scaled);
    const auto fraction_digits = static_cast<std::size_t>(decimals);
    if (digits.size() <= fraction_digits) digits.insert(0, fraction_digits + 1 - digits.size(), '0');
    if (decimals > 0) digits.insert(digits.size() - fraction_digits, 1, '.');
    return text + digits;
}

std::string shortest_text(double x) {
    const binary_parts parts = parts_of(x);
    std::string text = parts.negative ? "-" : "";
    if (parts.special) return text + parts.special;
    if (parts.significand == 0) return text + "0";
    const double magnitude = parts.negative ? -x : x;
    const decimal_number exact = exact_decimal(parts.significand, parts.last_place);
    const decimal_number shortest = shortest_digits(exact, magnitude);
    // A whole number is written plain with all its own digits, not the
    // shortest ones padded with zeros (the length is the same).
    const std::string plain = plain_form(shortest.exponent >= 0 ? exact : shortest);
    const std::string with_exponent = exponent_form(shortest);
    return text + (plain.size() <= with_exponent.size() ? plain : with_exponent);
}

std::string integer_text(int64_t n, int min_digits) {
    // Unsigned: the magnitude of the most negative number fits.
    const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    std::string reversed;
    append_digits_reversed(reversed, magnitude, min_digits);
    if (n < 0) reversed.push_back('-');
    return std::string(reversed.rbegin(), reversed.rend());
}

}  // namespace vardelo::decimal
