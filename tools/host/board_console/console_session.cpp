#include "board_console/console_session.h"

#include <algorithm>

#include "board_console/board_words.h"

namespace vardelo_host {
namespace {

// The letter that marks the end of an answer: the last channel's, never the
// one that knocks, so that a late answer to a knock cannot be taken for it.
constexpr int knock_channel = 0;
constexpr int mark_channel = board_channel_count - 1;

// Tabs and the bytes of UTF-8 text stay; other control bytes (and the CR of
// the board's CR LF) go.
std::string cleaned(std::string_view raw) {
    std::string line;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 || byte == '\t') line += c;
    }
    return line;
}

}  // namespace

std::optional<std::string> console_session::next_line(steady_time deadline) {
    while (true) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = cleaned(std::string_view(pending_).substr(0, end));
            pending_.erase(0, end + 1);
            return line;
        }
        if (line_.gone() || line_.now() >= deadline) return std::nullopt;
        pending_ += line_.receive(deadline);
    }
}

bool console_session::wait_for_start() {
    const steady_time limit = line_.now() + timing_.start_limit;
    while (line_.now() < limit && !line_.gone()) {
        line_.send(std::string(1, channel_letter(knock_channel)));
        if (next_line(std::min(limit, line_.now() + timing_.knock_interval))) return true;
    }
    return false;
}

std::optional<std::string> console_session::answer_of(int channel, steady_time deadline, const text_sink* show) {
    while (const auto line = next_line(deadline)) {
        const auto answered = letter_answer_channel(*line);
        if (answered == channel) return line;
        // A late answer to a knock, or a line of the answer before the mark.
        if (!answered && show != nullptr) (*show)(*line);
    }
    return std::nullopt;
}

board_identity console_session::identify() {
    board_identity identity;
    line_.send(std::string("aide\n") + channel_letter(mark_channel));
    const steady_time deadline = line_.now() + timing_.answer_limit;
    while (const auto line = next_line(deadline)) {
        identity.answered = true;
        if (auto version = program_version(*line); version && !identity.version) identity.version = std::move(version);
        if (letter_answer_channel(*line) == mark_channel) break;
    }
    return identity;
}

std::optional<std::string> console_session::reading(int channel) {
    line_.send(std::string(1, channel_letter(channel)));
    return answer_of(channel, line_.now() + timing_.answer_limit, nullptr);
}

void console_session::wait_while_zeroing(int channel) {
    const steady_time limit = line_.now() + timing_.zeroing_limit;
    while (line_.now() < limit) {
        const auto answer = reading(channel);
        const board_word* word = answer ? board_word_of(*answer) : nullptr;
        if (!answer || word == nullptr || word->word != "mise a zero") return;
        // A pause that takes in whatever comes meanwhile.
        next_line(line_.now() + timing_.zeroing_poll);
    }
}

std::vector<std::string> console_session::lines_to_the_mark(const text_sink& show) {
    line_.send(std::string(1, channel_letter(mark_channel)));
    std::vector<std::string> shown;
    const text_sink keep = [&](std::string_view line) {
        shown.emplace_back(line);
        show(line);
    };
    answer_of(mark_channel, line_.now() + timing_.answer_limit, &keep);
    return shown;
}

setup_answer console_session::run(const setup_request& request, const text_sink& show) {
    setup_answer answer;
    const auto decide = [&](std::string_view line) {
        const answer_verdict verdict = verdict_of(request, line);
        if (answer.deciding_line.empty() && verdict != answer_verdict::other &&
            verdict != answer_verdict::in_progress) {
            answer.verdict = verdict;
            answer.deciding_line = line;
        }
    };
    line_.send(command_line(request));
    if (request.kind == setup_kind::tare || request.kind == setup_kind::calibrate) {
        // The board measures on conversions still to come: its answer ends
        // with the line that confirms or refuses.
        const steady_time deadline = line_.now() + timing_.measurement_limit;
        while (answer.deciding_line.empty()) {
            const auto line = next_line(deadline);
            if (!line) return answer;
            if (letter_answer_channel(*line)) continue;
            show(*line);
            decide(*line);
        }
    }
    // What follows (or the whole answer of an immediate command) ends
    // where the mark's answer comes.
    for (const auto& line : lines_to_the_mark(show)) decide(line);
    return answer;
}

}  // namespace vardelo_host
