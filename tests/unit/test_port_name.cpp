// The typed port name, as the working link is opened on it.
#include <gtest/gtest.h>

#include "device/connect.h"

namespace vardelo {
namespace {

// Blanks around a name are invisible in the question's field; inside it,
// and in case, the name is the user's.
TEST(TypedPortName, LosesOnlyTheBlanksAroundIt) {
    const struct {
        const char* typed;
        const char* opened;
    } cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"/dev/ttyUSB0 ", "/dev/ttyUSB0"}, {"  COM5\t", "COM5"},
        {"\tcom7", "com7"},               {"My Port 2", "My Port 2"},          {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(without_surrounding_blanks(c.typed), c.opened) << '"' << c.typed << '"';
}

}  // namespace
}  // namespace vardelo
