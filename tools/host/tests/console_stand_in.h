// A board program's console behind a board_line, on a clock of its own, for
// the unit tests of the console session, the setup and the menu. Like the
// real board it sends nothing unasked, loses what comes while it restarts,
// answers a letter at once with one line, and a command line with the
// lines the test gives, each when the test says; everything it received
// is in its record, which outlives it (the menu lets its line go).
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board_console/board_line.h"

namespace vardelo_host::testing {

using std::chrono::milliseconds;

struct console_record {
    std::string received;               // every byte, lost ones too
    std::vector<std::string> commands;  // letters and lines the program took, in order
    int opens = 0;                      // lines made for it (each a port opening)
};

struct timed_line {
    milliseconds after;  // from the command
    std::string text;    // without its line end
};

// What the stand-in's program says; the defaults are balance_sen0160's
// words for a scale whose channels read 0.00 g.
struct console_program {
    milliseconds starts_after{0};  // the bootloader's wait
    milliseconds letter_delay{12};
    std::function<std::string(int channel)> letter_answer = [](int channel) {
        return std::string(1, static_cast<char>('A' + channel)) + ":0.00 g";
    };
    std::function<std::vector<timed_line>(const std::string& line)> line_answer = balance_answer;
    bool gone = false;  // a device that vanished

    static std::vector<timed_line> balance_answer(const std::string& line) {
        if (line == "aide")
            return {{milliseconds(1), "balance_sen0160 version 2.0, pour le pilote vardelo_arduino_SEN0160"},
                    {milliseconds(2), "Commandes, en minuscules, suivies d'Entrée :"}};
        if (line.starts_with("tare ")) {
            const std::string channel = line.substr(5);
            return {{milliseconds(1), "tare en cours, ne touchez pas à la balance..."},
                    {milliseconds(900), "voie " + channel +
                                            " (contacts 2-3) : tare faite, la masse posée compte pour zéro "
                                            "(zéro : 39360 points)"}};
        }
        if (line.starts_with("etalonne "))
            return {
                {milliseconds(1), "étalonnage en cours, ne touchez pas à la balance..."},
                {milliseconds(900), "voie 1 (contacts 2-3) : étalonnage fait avec 500 g : 437.50 points par gramme"}};
        if (line == "reglages")
            return {{milliseconds(1),
                     "voie 0 (contacts 0-1) : 0.00 g (mesure 84000 points) ; zéro 84000 points ; "
                     "1992.00 points par gramme (réglage d'usine)"},
                    {milliseconds(2), "zéro au démarrage : pris sur les premières mesures, plateau vide (zero auto)"}};
        if (line == "zero fixe")
            return {{milliseconds(1),
                     "zéro au démarrage : celui de la dernière tare, gardé à la mise hors tension (zero fixe)"}};
        if (line == "zero auto")
            return {{milliseconds(1), "zéro au démarrage : pris sur les premières mesures, plateau vide (zero auto)"}};
        return {{milliseconds(1), "commande inconnue : tapez aide pour la liste des commandes"}};
    }
};

class console_stand_in final : public board_line {
  public:
    console_stand_in(console_program program, std::shared_ptr<console_record> record)
        : program_(std::move(program)), record_(std::move(record)) {
        ++record_->opens;
    }

    steady_time now() override { return now_; }

    bool send(std::string_view bytes) override {
        if (program_.gone) return false;
        record_->received += bytes;
        // While the board restarts its input is lost.
        if (now_ - steady_time{} < program_.starts_after) return true;
        for (const char c : bytes) {
            if (c >= 'A' && c <= 'C') {
                record_->commands.emplace_back(1, c);
                answer(program_.letter_delay, program_.letter_answer(c - 'A'));
            } else if (c == '\n') {
                record_->commands.push_back(line_);
                for (const auto& [after, text] : program_.line_answer(line_)) answer(after, text);
                line_.clear();
            } else if (c != '\r') {
                line_ += c;
            }
        }
        return true;
    }

    std::string receive(steady_time deadline) override {
        if (program_.gone) return {};
        std::stable_sort(outgoing_.begin(), outgoing_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        if (outgoing_.empty() || outgoing_.front().first > deadline) {
            now_ = std::max(now_, deadline);
            return {};
        }
        now_ = std::max(now_, outgoing_.front().first);
        std::string bytes;
        while (!outgoing_.empty() && outgoing_.front().first <= now_) {
            bytes += outgoing_.front().second;
            outgoing_.erase(outgoing_.begin());
        }
        return bytes;
    }

    bool gone() const override { return program_.gone; }

  private:
    void answer(milliseconds after, const std::string& text) { outgoing_.emplace_back(now_ + after, text + "\r\n"); }

    console_program program_;
    std::shared_ptr<console_record> record_;
    steady_time now_{};
    std::string line_;
    std::vector<std::pair<steady_time, std::string>> outgoing_;
};

// Milliseconds since the stand-in's clock began.
inline long long elapsed_ms(board_line& line) {
    return std::chrono::duration_cast<milliseconds>(line.now() - steady_time{}).count();
}

}  // namespace vardelo_host::testing
