// The port question's geometry, drawn alike by the Win32 and the X11 window
// and checked on the real windows by tests/dialog against this record.
#include "port_choice/dialog_layout.h"

#include <gtest/gtest.h>

namespace vardelo::port_choice {
namespace {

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
    EXPECT_EQ(layout.outer_width, 300);
    EXPECT_EQ(layout.outer_height, 130);
}

TEST(DialogLayout, EveryControlFitsInsideTheFrame) {
    for (const layout_box* box : {&layout.message, &layout.field, &layout.ok_button}) {
        EXPECT_LE(box->x + box->width, layout.client_width);
        EXPECT_LE(box->y + box->height, layout.client_height);
    }
}

TEST(DialogLayout, ABoxHoldsItsLeftAndTopEdgesButNotItsRightAndBottom) {
    const layout_box& ok = layout.ok_button;
    EXPECT_TRUE(ok.contains(ok.x, ok.y));
    EXPECT_TRUE(ok.contains(ok.x + ok.width - 1, ok.y + ok.height - 1));
    EXPECT_FALSE(ok.contains(ok.x + ok.width, ok.y));
    EXPECT_FALSE(ok.contains(ok.x, ok.y + ok.height));
    EXPECT_FALSE(ok.contains(ok.x - 1, ok.y));
}

// The X11 window grows to show a long port list whole; the Windows dialog
// keeps the fixed geometry.
TEST(DialogLayout, AWideMessageWidensTheMessageTheFieldAndTheWindow) {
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
        const int growth = wide.client_width - layout.client_width;
        EXPECT_EQ(wide.client_width, c.expected_client_width) << c.meaning;
        EXPECT_EQ(wide.outer_width, layout.outer_width + growth) << c.meaning;
        EXPECT_EQ(wide.message.width, layout.message.width + growth) << c.meaning;
        EXPECT_EQ(wide.field.width, layout.field.width + growth) << c.meaning;
        EXPECT_EQ(wide.ok_button.x, layout.ok_button.x + growth / 2) << c.meaning;
        EXPECT_EQ(wide.ok_button.width, layout.ok_button.width) << c.meaning;
        EXPECT_EQ(wide.client_height, layout.client_height) << c.meaning;
    }
}

}  // namespace
}  // namespace vardelo::port_choice
