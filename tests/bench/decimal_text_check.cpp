// Checks the library's decimal texts against the conversions it made before
// base/decimal_text (decimal_text_before.h: std::to_chars, std::from_chars):
//   float_text, the text flavour's numbers: it narrows every double to single
//     precision first, so the 2^32 single-precision bit patterns are all of
//     its inputs; --all compares every one of them (a few minutes on 8
//     threads), without it a sample of them;
//   decimal_value and reading_value: random decimal texts of every shape;
//   the journal's milliseconds: random doubles, one decimal.
// Usage: decimal_text_check [--all] [--threads N]. Prints one line per check
// and exits 1 at the first difference.
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "journal/journal.h"
#include "decimal_text_before.h"
#include "device/reply.h"
#include "exports/conversions.h"

namespace {

bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
bool same_bits(float a, float b) {
    return (a != a && b != b) || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

[[noreturn]] void report_difference(const char* check, const std::string& input, const std::string& got,
                                    const std::string& expected) {
    std::printf("%s: DIFFERENCE for %s: got \"%s\", before \"%s\"\n", check, input.c_str(), got.c_str(),
                expected.c_str());
    std::fflush(stdout);
    std::exit(1);
}

std::string bits_text(uint64_t bits) {
    char text[32];
    std::snprintf(text, sizeof text, "bits 0x%llx", static_cast<unsigned long long>(bits));
    return text;
}

void check_float_pattern(uint32_t bits) {
    const double x = std::bit_cast<float>(bits);
    const std::string now = vardelo::float_text(x);
    const std::string before = decimal_before::float_text_before(x);
    if (now != before) report_difference("float_text", bits_text(bits), now, before);
}

// Every pattern from first to last (inclusive) with the given stride, on
// the given number of threads; returns how many were compared.
uint64_t check_float_patterns(uint64_t first, uint64_t last, uint64_t stride, unsigned threads) {
    std::atomic<uint64_t> next{first};
    std::atomic<uint64_t> done{0};
    constexpr uint64_t block = 1 << 16;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            uint64_t compared = 0;
            for (uint64_t start; (start = next.fetch_add(block * stride)) <= last;) {
                for (uint64_t k = 0; k < block; ++k) {
                    const uint64_t bits = start + k * stride;
                    if (bits > last) break;
                    check_float_pattern(static_cast<uint32_t>(bits));
                    ++compared;
                }
            }
            done += compared;
        });
    }
    for (auto& worker : workers) worker.join();
    return done;
}

// A random text of the shapes the hosts and the scale may send: blanks,
// signs, digits (a few or several hundred), points, exponents near the ends
// of the double range, and what may follow a number.
std::string random_decimal_text(std::mt19937_64& random, bool reading_form) {
    const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::string text;
    if (!reading_form && pick(4) == 0) text += " \t\n"[pick(3)];
    if (pick(3) == 0) text += reading_form ? '-' : "+-"[pick(2)];
    const int lengths[] = {0, 1, 2, 5, 9, 17, 19, 20, 40, 330, 780, 800, 900};
    const int integer_digits = lengths[pick(12)];
    const int fraction_digits = pick(2) == 0 ? 0 : lengths[pick(13)];
    const bool zeros_first = pick(4) == 0;
    for (int i = 0; i < integer_digits; ++i) text += static_cast<char>('0' + (zeros_first && i < 12 ? 0 : pick(10)));
    if (fraction_digits > 0 || pick(4) == 0) text += '.';
    const bool leading_zeros = pick(3) == 0;
    for (int i = 0; i < fraction_digits; ++i) {
        text += static_cast<char>('0' + (leading_zeros && i < fraction_digits - 3 ? 0 : pick(10)));
    }
    if (!reading_form && pick(2) == 0) {
        text += "eE"[pick(2)];
        if (pick(2) == 0) text += "+-"[pick(2)];
        const int exponents[] = {0, 1, 22, 290, 305, 308, 309, 320, 323, 324, 330, 345, 400, 1100};
        text += std::to_string(exponents[pick(14)] + pick(5));
    }
    if (pick(3) == 0) text += reading_form ? std::string(1, "-./0"[pick(4)]) : std::string(1, ".e,x"[pick(4)]);
    return text;
}

void check_decimal_texts(int count) {
    std::mt19937_64 random(20261224);
    for (int i = 0; i < count; ++i) {
        const std::string text = random_decimal_text(random, false);
        const float now = vardelo::decimal_value(text.c_str());
        const float before = decimal_before::decimal_value_before(text.c_str());
        if (!same_bits(now, before)) {
            report_difference("decimal_value", "\"" + text + "\"", std::to_string(now), std::to_string(before));
        }
        const std::string reading = random_decimal_text(random, true);
        const double read_now = vardelo::reading_value(reading);
        const double read_before = decimal_before::reading_value_before(reading);
        if (!same_bits(read_now, read_before)) {
            char got[64], expected[64];
            std::snprintf(got, sizeof got, "%a", read_now);
            std::snprintf(expected, sizeof expected, "%a", read_before);
            report_difference("reading_value", "\"" + reading + "\"", got, expected);
        }
    }
}

void check_milliseconds(int count) {
    std::mt19937_64 random(1224);
    for (int i = 0; i < count; ++i) {
        // Any bit pattern, then the durations the journal writes: 0 to 2000
        // ms, whole and half tenths among them.
        const uint64_t bits = random();
        const double any = std::bit_cast<double>(bits);
        const double duration = static_cast<double>(random() % 40001) / 20.0;
        for (const double ms : {any, duration, duration / 1024.0}) {
            const std::string now = vardelo::journal::milliseconds(ms);
            const std::string before = decimal_before::milliseconds_before(ms);
            if (now != before) report_difference("milliseconds", bits_text(bits), now, before);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool all = false;
    unsigned threads = std::thread::hardware_concurrency();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--all") == 0) {
            all = true;
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = static_cast<unsigned>(std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: decimal_text_check [--all] [--threads N]\n");
            return 2;
        }
    }
    if (threads == 0) threads = 1;

    const auto start = std::chrono::steady_clock::now();
    const uint64_t compared = all ? check_float_patterns(0, 0xFFFFFFFFu, 1, threads)
                                  // A prime stride reaches every exponent and many fractions.
                                  : check_float_patterns(0, 0xFFFFFFFFu, 65521, threads) +
                                        check_float_patterns(0x3F800000u - 50000, 0x3F800000u + 50000, 1, threads);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("float_text: %llu single-precision patterns%s, all the same as before (%.0f s, %u threads)\n",
                static_cast<unsigned long long>(compared), all ? " (every one)" : " (a sample)", seconds, threads);

    check_decimal_texts(all ? 2000000 : 20000);
    std::printf("decimal_value, reading_value: %d random texts each, all the same as before\n", all ? 2000000 : 20000);
    check_milliseconds(all ? 1000000 : 20000);
    std::printf("journal milliseconds: %d random doubles, all the same as before\n", (all ? 1000000 : 20000) * 3);
    return 0;
}
