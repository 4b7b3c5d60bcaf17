/*
 * Gathers what a driver says about itself and prints it, using a fake device in place of a real
 * library. The fake holds names keyed by channel kind and number, and records the calls made to it
 * in order. describe_device reads it into a title, a detail and a list of channels, and
 * format_description turns that result and a file name into the French listing, so a failure in a
 * listing test can come from either step. Each device is local to its test, so no state passes
 * between tests.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <sstream>

#include "driver/device_description.h"
#include "fake_device.h"
#include "screen/text_encoding.h"

namespace vardelo_host {
namespace {

using testing::fake_device;

// Holds the boundary cases of the scan. Number 0 is used by three kinds, so a name must be looked
// up by kind and number together, and the two binary outputs 63 and 64 sit on either side of the
// last number scanned. The accents make byte length and character length differ.
fake_device sparse_device() {
    fake_device device;
    device.title_text = "Balance";
    device.detail_text = "détail";
    device.names = {
        {{channel_kind::analog_input_16bit, 0}, "masse (dg) A"},
        {{channel_kind::analog_input_double, 0}, "masse (g) A"},
        {{channel_kind::analog_input_double, 5}, "force (N) B"},
        {{channel_kind::binary_output, 63}, "lampe"},
        {{channel_kind::binary_output, 64}, "au-delà de la plage lue"},
        {{channel_kind::analog_output_double, 0}, "délai/mesure (s)"},
    };
    return device;
}

TEST(DeviceDescription, TitleIsTheFirstCall) {
    auto device = sparse_device();
    describe_device(device);
    // An ASSERT, because the two lines below index the vector and would read past its end after a
    // mere EXPECT.
    ASSERT_GE(device.calls.size(), 2u);
    EXPECT_EQ(device.calls[0], "title");
    EXPECT_EQ(device.calls[1], "detail");
}

TEST(DeviceDescription, FindsEveryNamedChannelInTheScannedRange) {
    auto device = sparse_device();
    const auto description = describe_device(device);
    EXPECT_EQ(description.title, "Balance");
    EXPECT_EQ(description.detail, "détail");
    ASSERT_EQ(description.channels.size(), 5u) << "channel 64 lies outside 0..63";
    // The order counts: channels come grouped by kind, with analog outputs before binary ones,
    // although the fixture names "lampe" before the delay.
    const struct {
        channel_kind kind;
        std::int32_t number;
        const char* name;
    } expected[] = {
        {channel_kind::analog_input_16bit, 0, "masse (dg) A"},
        {channel_kind::analog_input_double, 0, "masse (g) A"},
        {channel_kind::analog_input_double, 5, "force (N) B"},
        {channel_kind::analog_output_double, 0, "délai/mesure (s)"},
        {channel_kind::binary_output, 63, "lampe"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(description.channels[i].kind, expected[i].kind) << i;
        EXPECT_EQ(description.channels[i].number, expected[i].number) << i;
        EXPECT_EQ(description.channels[i].name, expected[i].name) << i;
    }
    EXPECT_EQ(description.numbers_of(channel_kind::analog_input_double), (std::vector<std::int32_t>{0, 5}));
    EXPECT_TRUE(description.numbers_of(channel_kind::binary_input).empty());
    EXPECT_NE(description.find(channel_kind::binary_output, 63), nullptr);
    // The same number under another kind finds nothing, and the answer is a null pointer.
    EXPECT_EQ(description.find(channel_kind::binary_input, 63), nullptr);
}

TEST(DeviceDescription, ListingShowsCodeNumberNameAndWhatEachChannelIs) {
    auto device = sparse_device();
    const auto text = format_description(describe_device(device), "/tmp/pilote.so");
    // The columns are padded in characters, not bytes: code and number fill 8 places ("ea 0" takes
    // 4 blanks, "sb 63" takes 3) and the name fills 26. "délai/mesure (s)" has 16 characters but
    // 17 bytes in UTF-8, and still gets 10 blanks.
    EXPECT_EQ(text,
              "bibliothèque : /tmp/pilote.so\n"
              "titre : Balance\n"
              "détail : détail\n"
              "voies offertes au logiciel d'acquisition :\n"
              "  ea 0    masse (dg) A              mesure en nombre entier\n"
              "  ead 0   masse (g) A               mesure en nombre décimal\n"
              "  ead 5   force (N) B               mesure en nombre décimal\n"
              "  sad 0   délai/mesure (s)          délai d'attente, en millisecondes\n"
              "  sb 63   lampe                     commande tout ou rien (0 ou 1)\n");
}

// Covers the kinds that the sparse device lacks. Analog output 0 of the double kind is described
// as the wait because of its number: output 1 of the same kind is an ordinary setting.
TEST(DeviceDescription, EveryKindSaysWhatItIs) {
    fake_device device;
    device.names = {
        {{channel_kind::binary_input, 1}, "porte"},
        {{channel_kind::analog_output_16bit, 2}, "moteur"},
        {{channel_kind::analog_output_double, 1}, "consigne"},
        {{channel_kind::analog_output_double, 0}, "délai (ms)"},
    };
    const auto text = format_description(describe_device(device), "x.dll");
    EXPECT_NE(text.find("  eb 1    porte                     mesure tout ou rien (0 ou 1)\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  sa 2    moteur                    commande en nombre entier\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  sad 1   consigne                  réglage en nombre décimal\n"), std::string::npos)
        << "only sad 0 is the wait: " << text;
    EXPECT_NE(text.find("  sad 0   délai (ms)                délai d'attente, en millisecondes\n"), std::string::npos)
        << "the wait whatever the unit of its name: " << text;
}

TEST(DeviceDescription, ListingLinesFitAnOrdinaryTerminal) {
    fake_device device;
    device.names = {
        {{channel_kind::analog_input_16bit, 2}, "masse (dg) contacts 4-5"},
        {{channel_kind::analog_output_double, 0}, "délai/mesure (s)"},
    };
    std::istringstream lines(format_description(describe_device(device), "vardelo_arduino_SEN0160.dll"));
    for (std::string line; std::getline(lines, line);) {
        // Counts characters, so an accent weighs one column; 79 is the longest line accepted.
        EXPECT_LT(utf8_length(line), 80u) << line;
    }
}

// A device without names still gets the heading, followed by a line that says there are none.
TEST(DeviceDescription, ListingOfADriverWithoutChannels) {
    fake_device device;
    const auto text = format_description(describe_device(device), "x.dll");
    EXPECT_NE(text.find("voies offertes au logiciel d'acquisition :\n  (aucune)\n"), std::string::npos) << text;
}

TEST(DeviceDescription, UnitComesFromTheFirstParentheses) {
    // Blanks inside the parentheses are trimmed and a second pair is ignored, so "force ( N ) et
    // (x)" gives "N". A missing, unclosed or empty pair gives an empty unit, not an error.
    const struct {
        const char* name;
        const char* unit;
    } cases[] = {
        {"masse (g) contacts 0-1", "g"},
        {"masse (dg) contacts 4-5", "dg"},
        {"délai/mesure (s)", "s"},
        {"force ( N ) et (x)", "N"},
        {"sans unité", ""},
        {"ouverte (g", ""},
        {"vide ()", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unit_of(c.name), c.unit) << c.name;
    }
}

}  // namespace
}  // namespace vardelo_host
