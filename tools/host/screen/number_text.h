// Numbers the tool writes and reads, with "." whatever the locale, over the
// library's decimal text module (src/base/decimal_text.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardelo_host {

// A number as the shortest text that reads back to the same double: 12.35,
// -777.77, 300, 1e-04; "NaN", "+Infinity" and "-Infinity" for the others.
std::string number_text(double value);

// The whole text as a whole number: digits with an optional "-" in front;
// nullopt for anything else and for a number beyond 64 bits.
std::optional<std::int64_t> whole_number(std::string_view text);

// A whole number at the start of text ("12 octets" gives 12); nullopt when
// text does not start with digits (or "-" and digits).
std::optional<std::int64_t> leading_whole_number(std::string_view text);

// The whole text as a decimal number: digits with at most one "." among
// them and at least one digit, an optional "-" in front, then optionally
// "e" or "E", an optional sign and digits ("12.5", "-3", ".5", "1e3");
// nullopt for anything else (blanks, "+", "inf", "nan", "0x10", "12,5").
std::optional<double> decimal_number(std::string_view text);

}  // namespace vardelo_host
