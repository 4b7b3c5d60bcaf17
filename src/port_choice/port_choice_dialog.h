// The question asked at load: which port is the scale on.
#pragma once

#include <string>

namespace vardelo {

// Modal text-input box, its field empty. Returns the text as typed, or ""
// when cancelled, when it cannot be shown, or when its message loop is told
// to quit.
std::string port_choice_dialog(const char* title, const char* message);

}  // namespace vardelo
