// The parts of the terminal that are the same on every platform.
#include "screen/console.h"

#include <string>

namespace vardelo_host {

void write_error(std::string_view message) { write_stderr("vardelo-host : " + std::string(message) + "\n"); }

std::optional<std::string> ask(std::string_view prompt) {
    write_stdout(prompt);
    auto answer = read_input_line();
    // A terminal shows what is typed; a pipe's answer is shown as if typed,
    // so that the transcript reads in order.
    if (answer && !can_answer()) write_stdout(*answer + "\n");
    return answer;
}

}  // namespace vardelo_host
