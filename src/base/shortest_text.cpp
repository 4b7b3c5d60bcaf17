// The shortest text that reads back as a double, for vardelo-host's
// numbers; in a file of its own so that the library, which writes no such
// text, does not carry it.
#include <string>
#include <string_view>

#include "base/decimal_exact.h"
#include "base/decimal_text.h"

namespace vardelo::decimal {
namespace {

using namespace exact;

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

}  // namespace vardelo::decimal
