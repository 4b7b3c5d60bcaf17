/*
 * Builds one shared device_state on first use; text returned through return_text stays valid only
 * until that state's buffer changes again.
 */
#include "interface/device_state.h"

namespace vardelo {

device_state& state() {
    static device_state the_state;
    return the_state;
}

const char* return_text(device_state& s, const char* text) {
    s.return_text_buffer.assign(text ? text : "");
    return s.return_text_buffer.c_str();
}

const char* return_text(device_state& s, const std::string& text) {
    s.return_text_buffer = text;
    return s.return_text_buffer.c_str();
}

}  // namespace vardelo
