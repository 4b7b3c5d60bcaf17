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
    EXPECT_EQ(description.find(channel_kind::binary_input, 63), nullptr);
}

TEST(DeviceDescription, ListingShowsKindCodeNumberLabelAndName) {
    auto device = sparse_device();
    const auto text = format_description(describe_device(device), "/tmp/pilote.so");
    EXPECT_EQ(text,
              "bibliothèque : /tmp/pilote.so\n"
              "titre : Balance\n"
              "détail : détail\n"
              "voies déclarées :\n"
              "  ea  0   entrée analogique 16 bits  masse (dg) A\n"
              "  ead 0   entrée analogique double   masse (g) A\n"
              "  ead 5   entrée analogique double   force (N) B\n"
              "  sad 0   sortie analogique double   délai/mesure (s) — valeur en millisecondes\n"
              "  sb  63  sortie binaire             lampe\n");
}

TEST(DeviceDescription, ListingLinesFitAnOrdinaryTerminal) {
    fake_device device;
    device.names = {
        {{channel_kind::analog_input_16bit, 2}, "masse (dg) contacts 4-5"},
        {{channel_kind::analog_output_double, 0}, "délai/mesure (s)"},
    };
    std::istringstream lines(format_description(describe_device(device), "vardelo_arduino_SEN0160.dll"));
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LT(utf8_length(line), 80u) << line;
    }
}

TEST(DeviceDescription, ListingOfADriverWithoutChannels) {
    fake_device device;
    const auto text = format_description(describe_device(device), "x.dll");
    EXPECT_NE(text.find("voies déclarées :\n  (aucune)\n"), std::string::npos) << text;
}

TEST(DeviceDescription, UnitComesFromTheFirstParentheses) {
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
