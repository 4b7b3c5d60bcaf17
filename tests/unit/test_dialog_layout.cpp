// The port question's geometry, drawn alike by the Win32 and the X11 window
// and checked on the real windows by tests/dialog against this record.
#include "port_choice/dialog_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vardelo::port_choice {
namespace {

// Checks where the dialog's message, field and OK button sit, and how the layout widens, wraps and
// grows for a long message. Sizes are in pixels, and most expectations are written as differences
// from the shared layout, which the fitting functions leave as it is by returning a new one. For a
// long list, widest_message gives the room, wrapped_lines splits the text with a measuring
// function passed in, fitted_to_lines makes the window for those lines, and message_line places
// one of them. The text tests therefore need neither a window nor a real font.
struct box_case {
    const layout_box& box;
    layout_box expected;
    const char* meaning;
};

TEST(DialogLayout, ControlsSitWhereTheWindowsDialogPutsThem) {
    const box_case cases[] = {
        {layout.message, {10, 10, 280, 22}, "the message, one clipped line"},
        {layout.field, {10, 32, 275, 21}, "the edit field"},
        {layout.ok_button, {110, 67, 80, 25}, "the OK button"},
    };
    for (const box_case& c : cases) {
        EXPECT_EQ(c.box.x, c.expected.x) << c.meaning;
        EXPECT_EQ(c.box.y, c.expected.y) << c.meaning;
        EXPECT_EQ(c.box.width, c.expected.width) << c.meaning;
        EXPECT_EQ(c.box.height, c.expected.height) << c.meaning;
    }
    // The outer size includes the window's frame: the usual client width is 294, as the widening
    // rows below show, which leaves 6 pixels for the frame across the width.
    EXPECT_EQ(layout.outer_width, 300);
    EXPECT_EQ(layout.outer_height, 130);
}

TEST(DialogLayout, EveryControlFitsInsideTheFrame) {
    for (const layout_box* box : {&layout.message, &layout.field, &layout.ok_button}) {
        // x + width is the first column outside the box, so it may equal the client width; hence
        // LE and not LT.
        EXPECT_LE(box->x + box->width, layout.client_width);
        EXPECT_LE(box->y + box->height, layout.client_height);
    }
}

TEST(DialogLayout, ABoxHoldsItsLeftAndTopEdgesButNotItsRightAndBottom) {
    const layout_box& ok = layout.ok_button;
    EXPECT_TRUE(ok.contains(ok.x, ok.y));
    // The last pixel inside is one less than position plus size: with x 110 and width 80 the
    // button covers columns 110 to 189, and 190 is already outside.
    EXPECT_TRUE(ok.contains(ok.x + ok.width - 1, ok.y + ok.height - 1));
    EXPECT_FALSE(ok.contains(ok.x + ok.width, ok.y));
    EXPECT_FALSE(ok.contains(ok.x, ok.y + ok.height));
    EXPECT_FALSE(ok.contains(ok.x - 1, ok.y));
}

// The X11 window grows to show a long port list whole; the Windows dialog
// keeps the fixed geometry.
TEST(DialogLayout, AWideMessageWidensTheMessageTheFieldAndTheWindow) {
    // The client width is the message plus 20, capped at the screen less 20, then raised to at
    // least 294. So 600 gives 620, 2000 on a 1024 screen is cut to 1004, and on a 200 screen the
    // cap of 180 gives way to 294. The lower limit wins over the screen.
    const struct {
        int message_width;
        int screen_width;
        int expected_client_width;
        const char* meaning;
    } cases[] = {
        {100, 1024, 294, "a short message keeps the usual width"},
        {274, 1024, 294, "a message that just fits"},
        {600, 1024, 620, "a long one: the message plus its margins"},
        {2000, 1024, 1004, "never wider than the screen less the margins"},
        {600, 200, 294, "a screen narrower than the usual window: the usual width"},
    };
    for (const auto& c : cases) {
        const dialog_layout wide = widened_to_fit(c.message_width, c.screen_width);
        // Everything is measured by this one difference, which is 0 when the usual width is kept.
        // For a 600-pixel message it is 620 - 294 = 326, so the message box becomes 280 + 326 =
        // 606 wide.
        const int growth = wide.client_width - layout.client_width;
        EXPECT_EQ(wide.client_width, c.expected_client_width) << c.meaning;
        EXPECT_EQ(wide.outer_width, layout.outer_width + growth) << c.meaning;
        EXPECT_EQ(wide.message.width, layout.message.width + growth) << c.meaning;
        EXPECT_EQ(wide.field.width, layout.field.width + growth) << c.meaning;
        // The button moves by half the growth and keeps its size, so it holds its place relative
        // to the middle: 110 + 163 = 273 for a growth of 326.
        EXPECT_EQ(wide.ok_button.x, layout.ok_button.x + growth / 2) << c.meaning;
        EXPECT_EQ(wide.ok_button.width, layout.ok_button.width) << c.meaning;
        EXPECT_EQ(wide.client_height, layout.client_height) << c.meaning;
    }
}

// One pixel a character: the widths below read as character counts.
int one_per_character(std::string_view text) { return static_cast<int>(text.size()); }

// Puts no separator between the lines, so the result equals the message only if wrapping neither
// drops, repeats nor adds a character.
std::string joined(const std::vector<std::string_view>& lines) {
    std::string text;
    for (const std::string_view line : lines) text += line;
    return text;
}

// The X11 window wraps a list wider than the screen allows.
TEST(DialogLayout, AMessageWrapsBeforeAPortName) {
    // A '|' belongs to the name after it and moves to the next line with it. With
    // "ab|0123456789|c" and a width of 5, the 11-character name does not fit after "ab", so it
    // starts a line and is cut into "|0123", "45678" and "9"; the rest of that last line then
    // takes "|c". Each line holds at least one character even at width 0, or the wrapping would
    // never end.
    const struct {
        std::string_view message;
        int max_width;
        std::vector<std::string_view> lines;
        const char* meaning;
    } cases[] = {
        {"disponibles : |Com3|Com7", 24, {"disponibles : |Com3|Com7"}, "a list that fits stays one line"},
        {"disponibles : |Com3|Com7", 100, {"disponibles : |Com3|Com7"}, "much room: one line"},
        {"disponibles : |Com3|Com7", 23, {"disponibles : |Com3", "|Com7"}, "one character short: the last name moves"},
        {"disponibles : |Com1|Com2|Com3|Com4",
         19,
         {"disponibles : |Com1", "|Com2|Com3|Com4"},
         "each line as full as whole names allow"},
        {"disponibles : |Com1|Com2|Com3|Com4",
         10,
         {"disponible", "s : |Com1", "|Com2|Com3", "|Com4"},
         "the text before the list, wider than a line, is cut"},
        {"disponibles : |Com1|Com2|Com3|Com4",
         14,
         {"disponibles : ", "|Com1|Com2", "|Com3|Com4"},
         "the prefix alone fills the first line"},
        {"ab|0123456789|c", 5, {"ab", "|0123", "45678", "9|c"}, "a name wider than a line is cut where it is full"},
        {"ab|0123456789|c", 11, {"ab", "|0123456789", "|c"}, "a name exactly as wide as a line stays whole"},
        {"|A|B", 1, {"|", "A", "|", "B"}, "narrower than any name: a character a line"},
        {"abc", 0, {"a", "b", "c"}, "no room at all: still a character a line"},
        {"disponibles : ", 20, {"disponibles : "}, "no port listed"},
        {"", 20, {""}, "an empty message is one empty line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        const std::vector<std::string_view> lines = wrapped_lines(c.message, c.max_width, one_per_character);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(joined(lines), c.message);
    }
}

// Every port the Linux probe can list: the list the issue saw cut at the
// screen's edge.
std::string every_linux_port() {
    // Gives 3 families of 21 names. The prefix has 14 characters, the ttyS names take 242 with
    // their bars, and the ttyUSB and ttyACM names 284 each: 824 in all. Another family or number
    // range changes the line breaks expected below.
    std::string message = "disponibles : ";
    for (const char* family : {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"}) {
        for (int number = 0; number <= 20; ++number) message += "|" + std::string(family) + std::to_string(number);
    }
    return message;
}

TEST(DialogLayout, SixtyThreePortsWrapWithEveryNameWhole) {
    // The wrapped lines are views that own no text, so the message must stay alive and unchanged
    // for as long as they are read.
    const std::string message = every_linux_port();
    // A fixed font six pixels a character, on the 1024-pixel screen of the tests.
    const auto six_per_character = [](std::string_view text) { return 6 * static_cast<int>(text.size()); };
    // 1024 less the margins leaves 990 pixels, which is 165 characters of 6 pixels.
    const int room = widest_message(1024);
    const std::vector<std::string_view> lines = wrapped_lines(message, room, six_per_character);
    EXPECT_EQ(joined(lines), message);
    // 824 characters, 165 a line: the names end lines at ttyS12, ttyUSB4,
    // ttyUSB16, ttyACM7 and ttyACM18.
    ASSERT_EQ(lines.size(), 6u);
    // The first line holds 14 characters of prefix, ten names of 11 and three of 12, which makes
    // 160. The next name would need 172, so the line ends at ttyS12.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 12), "|/dev/ttyS12");
    EXPECT_EQ(lines[5], "|/dev/ttyACM19|/dev/ttyACM20");
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        EXPECT_LE(six_per_character(lines[i]), room);
        // The first line is left out because it begins with the prefix and not with a name.
        if (i > 0) {
            EXPECT_EQ(lines[i].front(), '|') << "a name was cut";
        }
        // No room was left for the next name.
        if (i + 1 < lines.size()) {
            // The search starts at 1 to pass over the bar that opens the line. If the line holds a
            // single name, find returns npos and substr takes the whole line.
            const std::string_view next_name = lines[i + 1].substr(0, lines[i + 1].find('|', 1));
            EXPECT_GT(six_per_character(lines[i]) + six_per_character(next_name), room);
        }
    }
}

TEST(DialogLayout, WidestMessageIsTheMessageBoxOfTheWidestWindow) {
    EXPECT_EQ(widest_message(1024), 1024 - 2 * layout.message.x - (layout.client_width - layout.message.width));
    // A width of 100000 is far past what the screen allows, so the widening is capped and gives
    // the largest message box: 280 + (1004 - 294) = 990.
    EXPECT_EQ(widest_message(1024), widened_to_fit(100000, 1024).message.width);
    EXPECT_EQ(widest_message(200), layout.message.width) << "never narrower than the usual message";
}

TEST(DialogLayout, EachLineAfterTheFirstMakesTheWindowTallerAndMovesTheControlsDown) {
    // The growth is the line height times the lines after the first: 4 * 13 = 52 for five lines. A
    // count of 0 must not give a negative growth.
    const struct {
        int widest_line;
        int line_count;
        int line_height;
        int expected_growth;
        const char* meaning;
    } cases[] = {
        {200, 1, 15, 0, "one line: the usual height"},
        {200, 0, 15, 0, "no line counts as one"},
        {900, 2, 15, 15, "two lines"},
        {990, 5, 13, 52, "five lines of a 13-pixel font"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        const dialog_layout fitted = fitted_to_lines(c.widest_line, c.line_count, c.line_height, 1024);
        // Serves as the reference for the horizontal values: adding lines must change heights and
        // vertical positions only.
        const dialog_layout wide = widened_to_fit(c.widest_line, 1024);
        EXPECT_EQ(fitted.client_width, wide.client_width);
        EXPECT_EQ(fitted.outer_width, wide.outer_width);
        EXPECT_EQ(fitted.client_height, layout.client_height + c.expected_growth);
        EXPECT_EQ(fitted.outer_height, layout.outer_height + c.expected_growth);
        EXPECT_EQ(fitted.message.y, layout.message.y);
        EXPECT_EQ(fitted.message.height, layout.message.height + c.expected_growth);
        // The field and the button move down by exactly what the message gains, so the message
        // does not run into the field. With 52 more pixels the message ends at 10 + 74 = 84, where
        // the field now starts.
        EXPECT_EQ(fitted.field.y, layout.field.y + c.expected_growth);
        EXPECT_EQ(fitted.ok_button.y, layout.ok_button.y + c.expected_growth);
        EXPECT_EQ(fitted.field.height, layout.field.height);
        EXPECT_EQ(fitted.ok_button.x, wide.ok_button.x);
        for (const layout_box* box : {&fitted.message, &fitted.field, &fitted.ok_button}) {
            EXPECT_LE(box->x + box->width, fitted.client_width);
            EXPECT_LE(box->y + box->height, fitted.client_height);
        }
        // The message's lines fill its box, the last one to its bottom edge.
        const int last = c.line_count > 1 ? c.line_count - 1 : 0;
        const layout_box bottom_line = message_line(fitted, last, c.line_height);
        EXPECT_EQ(bottom_line.y + bottom_line.height, fitted.message.y + fitted.message.height);
        EXPECT_EQ(bottom_line.x, fitted.message.x);
        EXPECT_EQ(bottom_line.width, fitted.message.width);
    }
}

TEST(DialogLayout, TextSitsCentredOnItsBaseline) {
    // 22 pixels high, 10 above the baseline and 3 below: 4 + 10 + 3 + 5.
    EXPECT_EQ(centred_baseline({0, 10, 100, 22}, 10, 3), 10 + 14);
    // The text is 11 + 2 = 13 high in a box of 22; half of the 9 spare pixels, rounded down, is 4,
    // and 4 + 11 = 15. The odd pixel goes below the text.
    EXPECT_EQ(centred_baseline(layout.message, 11, 2), layout.message.y + 15);
}

}  // namespace
}  // namespace vardelo::port_choice
