/*
 * Finds the board's bootloader by trying each known speed, then writes the program page by page
 * and compares each page with what is read back. load_program drives the sequence; load_session
 * does the reset, the sync and the timed exchanges over the line it borrows, and both fill the
 * same report. The order matters: open, reset and sync come first at each speed, the chip is
 * checked before programming mode is entered, and a page counts as done only after its comparison.
 * When a needed exchange fails, stopped() tells a vanished device from a board that answers badly
 * or not at all.
 */
#include "loader/program_loader.h"

#include <algorithm>

namespace vardelo_host {
namespace {

using std::chrono::microseconds;
using vardelo::serial::line_settings;
using vardelo::serial::open_failure;

// Tried in this order. `baud` must be the rate `speed` opens the port at, since deadlines are
// computed from it. Reports keep a pointer into this table, which lasts as long as the program.
constexpr bootloader_kind kinds[] = {
    {"Uno (optiboot)", line_settings::upload_115200, 115200, microseconds(4500)},
    {"Nano, ancien chargeur", line_settings::upload_57600, 57600, microseconds(9000)},
};

// How long `bytes` take on the line at `baud`: 10 bits each (start, 8 data
// bits, stop).
microseconds line_time(std::size_t bytes, long baud) {
    // 10 bits times 1,000,000 µs make the factor: 141 bytes take 12239 µs at 115200 baud, rounded
    // down.
    return microseconds(static_cast<long long>(bytes) * 10'000'000LL / baud);
}

class load_session {
  public:
    load_session(upload_line& line, const loader_timing& timing, load_report& report)
        : line_(line), timing_(timing), report_(report) {}

    // Resets the board and asks the bootloader for its sync, at the speed
    // the port was opened with.
    bool reset_and_sync() {
        // The result is not looked at: a port without these lines still gets its sync attempts.
        line_.set_reset_lines(false);
        line_.pause(timing_.reset_low);
        line_.set_reset_lines(true);
        line_.pause(timing_.after_reset);
        for (int attempt = 0; attempt < timing_.sync_attempts; ++attempt) {
            // Bytes left from the board's start or an earlier attempt would shift the two-byte
            // answer and fail the comparison.
            line_.discard_input();
            if (!line_.send(stk500::get_sync())) return false;
            const auto wait = attempt == 0 ? timing_.first_sync : timing_.next_sync;
            if (line_.receive(stk500::plain_answer_size, line_.now() + wait) == stk500::plain_answer) return true;
            if (line_.gone()) return false;
        }
        return false;
    }

    // A command and its whole answer, given the line's time both ways, the
    // bootloader's own work and a margin; nothing when the answer is short
    // or wrong.
    std::optional<std::string> exchange(const std::string& command, std::size_t answer_size,
                                        microseconds work = microseconds(0)) {
        if (!line_.send(command)) return std::nullopt;
        // The clock is read after send returns, yet the command's own time is counted too, for
        // bytes that may still be leaving. Writing a page on an Uno: 137 bytes out and 4 back give
        // 12239 µs, plus 4500 busy and the default 500 ms margin.
        const auto deadline =
            line_.now() + line_time(command.size() + answer_size, baud_) + work + timing_.answer_margin;
        std::string answer = line_.receive(answer_size, deadline);
        if (answer.size() != answer_size) return std::nullopt;
        return answer;
    }

    bool plain_exchange(const std::string& command) {
        const auto answer = exchange(command, stk500::plain_answer_size);
        return answer && *answer == stk500::plain_answer;
    }

    load_report& stopped() {
        report_.outcome = line_.gone() ? load_outcome::board_gone : load_outcome::board_stopped;
        return report_;
    }

    void use(const bootloader_kind& kind) { baud_ = kind.baud; }

  private:
    upload_line& line_;
    const loader_timing& timing_;
    load_report& report_;
    long baud_ = 115200;
};

// The page's bytes, the part past the program's end erased (0xFF).
std::vector<std::uint8_t> page_bytes(const program_image& image, std::size_t page) {
    std::vector<std::uint8_t> bytes(stk500::page_bytes, 0xFF);
    // For a 300-byte image, page 2 starts at 256 and ends at 300: 44 bytes are copied and 84 stay
    // 0xFF. `page` must be below page_count, or start could pass end.
    const std::size_t start = page * stk500::page_bytes;
    const std::size_t end = std::min(image.bytes.size(), start + stk500::page_bytes);
    std::copy(image.bytes.begin() + static_cast<std::ptrdiff_t>(start),
              image.bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.begin());
    return bytes;
}

}  // namespace

std::span<const bootloader_kind> bootloader_kinds() { return kinds; }

std::size_t page_count(const program_image& image) {
    // Rounds up: 300 bytes give 427 / 128 = 3 pages, an empty image 0.
    return (image.bytes.size() + stk500::page_bytes - 1) / stk500::page_bytes;
}

load_report load_program(upload_line& line, const program_image& image, const load_events& events,
                         const loader_timing& timing) {
    load_report report;
    report.pages = page_count(image);
    load_session session(line, timing, report);

    for (const bootloader_kind& kind : kinds) {
        report.failure = line.open(kind.speed);
        // Both kinds share one port, so a refusal ends the load without trying the next speed.
        if (report.failure != open_failure::none) {
            report.outcome = load_outcome::port_refused;
            return report;
        }
        if (events.trying) events.trying(kind);
        session.use(kind);
        if (session.reset_and_sync()) {
            report.bootloader = &kind;
            break;
        }
        // Asked before close: serial_upload_line polls the device only while its port is open.
        if (line.gone()) return session.stopped();
        line.close();
    }
    if (report.bootloader == nullptr) {
        report.outcome = load_outcome::no_bootloader;
        return report;
    }

    const auto signature = session.exchange(stk500::read_signature(), stk500::signature_answer_size);
    const auto chip = signature ? stk500::signature_in(*signature) : std::nullopt;
    if (!chip) return session.stopped();
    report.chip = *chip;
    if (report.chip != stk500::atmega328p) {
        // Nothing written: the bootloader is left, the board starts its old program.
        session.plain_exchange(stk500::leave_programming());
        report.outcome = load_outcome::wrong_chip;
        return report;
    }
    if (events.found) events.found(*report.bootloader);
    if (!session.plain_exchange(stk500::enter_programming())) return session.stopped();

    const std::string two_plain_answers = std::string(stk500::plain_answer) + std::string(stk500::plain_answer);
    if (events.progress) events.progress(0, report.pages);
    for (std::size_t page = 0; page < report.pages; ++page) {
        const std::uint32_t address = static_cast<std::uint32_t>(page * stk500::page_bytes);
        const std::vector<std::uint8_t> bytes = page_bytes(image, page);
        // The address and its page in one go: the bootloader reads each byte
        // as it comes, and is silent only while it writes, after the page.
        const auto written = session.exchange(stk500::load_address(address) + stk500::program_page(bytes),
                                              2 * stk500::plain_answer_size, report.bootloader->page_busy);
        if (!written || *written != two_plain_answers) return session.stopped();
        // The address is sent again so that the read does not depend on where the write left it.
        // For 128 bytes the answer is 2 + 130 = 132.
        const auto answer = session.exchange(stk500::load_address(address) + stk500::read_page(bytes.size()),
                                             stk500::plain_answer_size + stk500::read_answer_size(bytes.size()));
        if (!answer || !answer->starts_with(stk500::plain_answer)) return session.stopped();
        const std::string_view page_answer = std::string_view(*answer).substr(stk500::plain_answer_size);
        if (!stk500::answer_bytes(page_answer, bytes.size())) return session.stopped();
        const std::string_view read = page_answer.substr(1, bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // char may be signed: without the cast an erased 0xFF could read as -1 and never equal
            // 255.
            if (static_cast<std::uint8_t>(read[i]) == bytes[i]) continue;
            report.address = address + static_cast<std::uint32_t>(i);
            report.written = bytes[i];
            report.read = static_cast<std::uint8_t>(read[i]);
            // Left so: its bootloader is still there for the next attempt.
            session.plain_exchange(stk500::leave_programming());
            report.outcome = load_outcome::read_back_differs;
            return report;
        }
        report.pages_done = page + 1;
        if (events.progress) events.progress(report.pages_done, report.pages);
    }
    // A bad answer here gives board_stopped even though pages_done already equals pages.
    if (!session.plain_exchange(stk500::leave_programming())) return session.stopped();
    report.outcome = load_outcome::loaded;
    return report;
}

}  // namespace vardelo_host
