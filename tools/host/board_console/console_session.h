// A conversation with the board program's console over a board_line:
// waiting out the restart that opening the port causes, checking the
// program by its help's version line, sending a setting and reading its
// answer to the end. The port itself is opened elsewhere (scale_setup).
//
// The board sends nothing unasked, not even when it starts: the session
// asks it. A letter (A, B, C) is answered at once with one line, so it
// serves to see the board started and, sent after a command, to mark the
// end of the command's answer, since the board answers in order.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board_console/board_line.h"
#include "board_console/console_answers.h"
#include "screen/live_screen.h"

namespace vardelo_host {

struct session_timing {
    // Between two letters while the board restarts: an Uno's bootloader
    // waits about a second, then the program starts; a letter sent before
    // is lost, or ends the bootloader's wait early (it is no command of its
    // own at 9600 baud).
    std::chrono::milliseconds knock_interval{250};
    // The restart's whole wait, and an answer's: generous, since a board
    // answers within milliseconds once started.
    std::chrono::milliseconds start_limit{10000};
    std::chrono::milliseconds answer_limit{5000};
    // A tare or a calibration: the board measures about a second, and gives
    // up by itself after three.
    std::chrono::milliseconds measurement_limit{20000};
    // A channel taking its zero just after the start (under a second).
    std::chrono::milliseconds zeroing_limit{5000};
    std::chrono::milliseconds zeroing_poll{200};
};

struct board_identity {
    bool answered = false;               // some line came back
    std::optional<std::string> version;  // the program is balance_sen0160, of this version
};

struct setup_answer {
    answer_verdict verdict = answer_verdict::other;  // other: no line decided by the deadline
    std::string deciding_line;
};

class console_session {
  public:
    explicit console_session(board_line& line, session_timing timing = {}) : line_(line), timing_(timing) {}

    // Knocks with the letter A until a line comes: true once the board's
    // program answers, false when nothing came within the limit.
    bool wait_for_start();

    // Asks for the help ("aide"): the program's version when it is
    // balance_sen0160, known by its first line.
    board_identity identify();

    // The channel's answer to its letter ("B:12.35 g"); nullopt when none came.
    std::optional<std::string> reading(int channel);

    // Asks the channel until it no longer answers that it takes its zero
    // (just after the start), within the limit.
    void wait_while_zeroing(int channel);

    // Sends the request and reads its answer to its end, each line shown
    // as it comes (the letters' answers left out).
    setup_answer run(const setup_request& request, const text_sink& show);

    bool gone() const { return line_.gone(); }

  private:
    // The next whole line (CR, LF and control bytes left out), or nullopt
    // when none is whole by the deadline or the device is gone.
    std::optional<std::string> next_line(steady_time deadline);
    // Sends the letter that marks an answer's end, then shows every line
    // until its answer comes; the lines shown.
    std::vector<std::string> lines_to_the_mark(const text_sink& show);
    std::optional<std::string> answer_of(int channel, steady_time deadline, const text_sink* show);

    board_line& line_;
    session_timing timing_;
    std::string pending_;
};

}  // namespace vardelo_host
