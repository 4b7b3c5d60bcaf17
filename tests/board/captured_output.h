// What the board program writes, caught in a string for the tests.
#pragma once

#include <cstdint>
#include <string>

#include "text_output.h"

struct CapturedOutput {
    std::string text;

    TextOutput output() { return TextOutput{append, this}; }

    std::string take() {
        std::string taken;
        taken.swap(text);
        return taken;
    }

private:
    static void append(void* context, uint8_t byte) { static_cast<CapturedOutput*>(context)->text += static_cast<char>(byte); }
};
