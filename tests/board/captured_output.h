// What the board program writes, caught in a string for the tests.
#pragma once

#include <cstdint>
#include <string>

#include "text_output.h"

struct captured_text {
    std::string text;

    byte_sink output() { return byte_sink{append, this}; }

    std::string take() {
        std::string taken;
        taken.swap(text);
        return taken;
    }

  private:
    static void append(void* context, uint8_t byte) {
        static_cast<captured_text*>(context)->text += static_cast<char>(byte);
    }
};
