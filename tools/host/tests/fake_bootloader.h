// A board behind an upload_line, on a clock of its own, for the unit tests
// of the loader: its bootloader answers STK500 as the Uno's optiboot or the
// old Nano bootloader does, each at its own speed and with its own ways (an
// Uno's writes a whole page whatever the length says, and leaves at the
// first command not ended by a blank; the old one takes the length as
// given, counts bad bytes and leaves at the fifth, and doubles its address
// at each read); or no bootloader answers at all. A board restarts at each
// opening of its port. Bytes sent at another speed than its bootloader's
// reach it as noise. Faults: another chip, a page that reads back wrong, a
// board that stops answering or vanishes after some pages, a busy port.
// What the board received and did is in its record.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console_stand_in.h"
#include "loader/stk500.h"
#include "loader/upload_line.h"

namespace vardelo_host::testing {

enum class board_bootloader { optiboot, old_nano, none };

struct fake_board {
    board_bootloader bootloader = board_bootloader::optiboot;
    stk500::signature chip = stk500::atmega328p;
    std::vector<std::uint8_t> flash = std::vector<std::uint8_t>(32768, 0xFF);
    std::optional<std::size_t> weak_page;           // its first write leaves a bit at 1
    std::optional<std::size_t> silent_after_pages;  // the power cut after that many page writes
    std::optional<std::size_t> gone_after_pages;    // the cable pulled after that many page writes
    bool busy = false;                              // the port is held by another program
    std::string noise = "\xF8\x80";                 // what a board with no bootloader sends back
    console_program program;                        // what the new program answers

    // What the board saw.
    std::vector<vardelo::serial::line_settings> opens;
    int resets_by_lines = 0;            // DTR/RTS edges to asserted
    std::vector<std::string> commands;  // complete STK500 commands, in order
    std::size_t page_writes = 0;
    bool left = false;  // "Q": the bootloader started the program
    std::shared_ptr<console_record> console = std::make_shared<console_record>();

    vardelo::serial::line_settings speed() const {
        return bootloader == board_bootloader::old_nano ? vardelo::serial::line_settings::upload_57600
                                                        : vardelo::serial::line_settings::upload_115200;
    }
};

class fake_upload_line final : public upload_line {
  public:
    explicit fake_upload_line(fake_board& board, bool modem_lines = true) : board_(board), modem_lines_(modem_lines) {}

    steady_time now() override { return now_; }
    void pause(std::chrono::milliseconds duration) override { now_ += duration; }

    vardelo::serial::open_failure open(vardelo::serial::line_settings speed) override {
        if (board_.busy) return vardelo::serial::open_failure::busy;
        board_.opens.push_back(speed);
        speed_ = speed;
        open_ = true;
        asserted_ = true;
        restart();
        return vardelo::serial::open_failure::none;
    }
    void close() override { open_ = false; }

    bool set_reset_lines(bool asserted) override {
        if (!modem_lines_) return false;
        if (asserted && !asserted_) {
            ++board_.resets_by_lines;
            restart();
        }
        asserted_ = asserted;
        return true;
    }

    bool send(std::string_view bytes) override {
        if (gone_ || !open_) return false;
        if (board_.bootloader == board_bootloader::none) {
            outgoing_ += board_.noise;
            return true;
        }
        for (const char c : bytes) {
            // At another speed each byte arrives as something else.
            take(speed_ == board_.speed() ? c : static_cast<char>(0xE0 | (c & 0x0F)));
        }
        return true;
    }

    std::string receive(std::size_t count, steady_time deadline) override {
        if (outgoing_.size() < count) now_ = std::max(now_, deadline);
        std::string bytes = outgoing_.substr(0, count);
        outgoing_.erase(0, bytes.size());
        return bytes;
    }

    void discard_input() override { outgoing_.clear(); }
    bool gone() override { return gone_; }

    std::unique_ptr<board_line> console() override {
        if (gone_ || !board_.left) return nullptr;
        return std::make_unique<console_stand_in>(board_.program, board_.console);
    }

  private:
    enum class state { bootloader, program, silent };

    // A reset: the bootloader starts afresh.
    void restart() {
        state_ = state::bootloader;
        command_.clear();
        errors_ = 0;
        byte_address_ = 0;
        word_address_ = 0;
    }

    void leave() {
        state_ = state::program;
        board_.left = true;
    }

    void answer(std::string_view bytes) { outgoing_ += bytes; }

    // One byte reaching the bootloader, which acts once a command is whole.
    void take(char c) {
        if (state_ != state::bootloader) return;
        command_ += c;
        const auto length = whole_length();
        if (!length) return;
        if (*length == 0) {  // a byte that starts no command
            command_.clear();
            bad_byte();
            return;
        }
        if (command_.size() < *length) return;
        const std::string command = std::move(command_);
        command_.clear();
        if (command.back() != stk500::end_of_command) {
            bad_byte();
            return;
        }
        board_.commands.push_back(command);
        act(command);
    }

    // The length of the command begun; 0 for a byte that begins none;
    // nothing while its length is not known yet.
    std::optional<std::size_t> whole_length() const {
        switch (command_[0]) {
            case '0':
            case 'u':
            case 'P':
            case 'Q': return 2;
            case 'U': return 4;
            case 'A': return 3;
            case 't': return 5;
            case 'd':
                if (command_.size() < 3) return std::nullopt;
                return 5 + page_length();
            default: return 0;
        }
    }

    std::size_t page_length() const {
        const auto high = static_cast<unsigned char>(command_[1]);
        const auto low = static_cast<unsigned char>(command_[2]);
        // optiboot reads the low byte only (0 standing for 256).
        if (board_.bootloader == board_bootloader::optiboot) return low == 0 ? 256 : low;
        return static_cast<std::size_t>(high) << 8 | low;
    }

    // A command not ended by a blank, or a byte of none: optiboot leaves
    // for the program at once, the old bootloader after its fifth.
    void bad_byte() {
        if (board_.bootloader == board_bootloader::optiboot || ++errors_ == 5) leave();
    }

    void act(const std::string& command) {
        const std::string plain(stk500::plain_answer);
        switch (command[0]) {
            case '0':
            case 'P': answer(plain); break;
            case 'Q':
                answer(plain);
                leave();
                break;
            case 'A': answer(std::string{stk500::in_sync, 0x03, stk500::ok}); break;
            case 'u':
                answer(std::string{stk500::in_sync, static_cast<char>(board_.chip[0]),
                                   static_cast<char>(board_.chip[1]), static_cast<char>(board_.chip[2]), stk500::ok});
                break;
            case 'U':
                word_address_ = static_cast<std::uint32_t>(static_cast<unsigned char>(command[1]) |
                                                           static_cast<unsigned char>(command[2]) << 8);
                byte_address_ = word_address_ * 2;
                answer(plain);
                break;
            case 'd': write_page(command); break;
            case 't': read_page(page_length_of(command)); break;
        }
    }

    static std::size_t page_length_of(const std::string& command) {
        return static_cast<std::size_t>(static_cast<unsigned char>(command[1])) << 8 |
               static_cast<unsigned char>(command[2]);
    }

    void write_page(const std::string& command) {
        std::string data = command.substr(4, command.size() - 5);
        std::uint32_t start = byte_address_ & ~127u;
        if (board_.bootloader == board_bootloader::optiboot) {
            // The whole page from its buffer: what was not sent is what
            // the buffer held before.
            data.resize(128, '\0');
        } else {
            // Its address doubled, from words to bytes.
            word_address_ *= 2;
            start = word_address_;
        }
        std::copy(data.begin(), data.end(), board_.flash.begin() + start);
        const std::size_t page = start / 128;
        if (board_.weak_page == page) {
            board_.weak_page.reset();
            auto cell = std::find_if(board_.flash.begin() + start, board_.flash.begin() + start + 128,
                                     [](std::uint8_t byte) { return byte != 0xFF; });
            for (int bit = 0; cell != board_.flash.begin() + start + 128 && bit < 8; ++bit) {
                if ((*cell >> bit & 1) == 0) {
                    *cell = static_cast<std::uint8_t>(*cell | 1 << bit);
                    break;
                }
            }
        }
        ++board_.page_writes;
        if (board_.gone_after_pages == board_.page_writes) {
            gone_ = true;
            return;
        }
        if (board_.silent_after_pages == board_.page_writes) {
            state_ = state::silent;
            return;
        }
        answer(stk500::plain_answer);
    }

    void read_page(std::size_t length) {
        std::uint32_t start = byte_address_;
        if (board_.bootloader == board_bootloader::old_nano) {
            // It doubles its address at each read, as if given in words.
            word_address_ *= 2;
            start = word_address_;
            word_address_ += static_cast<std::uint32_t>(length);
        } else {
            byte_address_ += static_cast<std::uint32_t>(length);
        }
        std::string bytes(1, stk500::in_sync);
        for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>(board_.flash[(start + i) % 32768]);
        bytes += stk500::ok;
        answer(bytes);
    }

    fake_board& board_;
    bool modem_lines_;
    steady_time now_{};
    vardelo::serial::line_settings speed_ = vardelo::serial::line_settings::working;
    bool open_ = false;
    bool asserted_ = true;  // as an opening leaves them
    bool gone_ = false;
    state state_ = state::bootloader;
    std::string command_;
    int errors_ = 0;
    std::uint32_t byte_address_ = 0;
    std::uint32_t word_address_ = 0;
    std::string outgoing_;
};

}  // namespace vardelo_host::testing
