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
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/ttyUSB0 ", "/dev/ttyUSB0"},
        {"  COM5\t", "COM5"},
        {"\tcom7", "com7"},
        {"My Port 2", "My Port 2"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(without_surrounding_blanks(c.typed), c.opened) << '"' << c.typed << '"';
}

// The journal sums up the absent candidates of the probe in one line.
TEST(AbsentCandidates, AreShownAsRangesInTheirOrder) {
    const auto numbered = [](const char* stem, int first, int last) {
        std::vector<std::string> names;
        for (int n = first; n <= last; ++n) names.push_back(stem + std::to_string(n));
        return names;
    };
    std::vector<std::string> linux_names = numbered("/dev/ttyS", 0, 20);
    for (const auto& name : numbered("/dev/ttyUSB", 1, 20)) linux_names.push_back(name);
    for (const auto& name : numbered("/dev/ttyACM", 0, 20)) linux_names.push_back(name);
    std::vector<std::string> windows_names = numbered("Com", 1, 2);
    for (const auto& name : numbered("Com", 4, 6)) windows_names.push_back(name);
    windows_names.push_back("Com9");
    const struct {
        std::vector<std::string> names;
        const char* shown;
    } cases[] = {
        {linux_names, "/dev/ttyS0-20, /dev/ttyUSB1-20, /dev/ttyACM0-20"},
        {windows_names, "Com1-2, Com4-6, Com9"},
        {{"Com3"}, "Com3"},
        {{"Com3", "Com2"}, "Com3, Com2"},
        {{"/dev/tty", "/dev/tty0", "/dev/tty01"}, "/dev/tty, /dev/tty0, /dev/tty01"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(name_ranges(c.names), c.shown);
}

}  // namespace
}  // namespace vardelo
