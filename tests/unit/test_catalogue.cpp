// The channels the scale declares and the operations that do not measure.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scale/catalogue.h"

namespace vardelo {
namespace {

struct name_case {
    const char* (*name_of)(int16_t);
    const char* operation;
    int16_t channel;
    const char* expected;
};

const name_case name_cases[] = {
    {nea, "nea", 0, "masse (dg) contacts 0-1"},
    {nea, "nea", 1, "masse (dg) contacts 2-3"},
    {nea, "nea", 2, "masse (dg) contacts 4-5"},
    {nea, "nea", 3, ""},
    {nea, "nea", -1, ""},
    {nead, "nead", 0, "masse (g) contacts 0-1"},
    {nead, "nead", 1, "masse (g) contacts 2-3"},
    {nead, "nead", 2, "masse (g) contacts 4-5"},
    {nead, "nead", 3, ""},
    {nead, "nead", -32768, ""},
    {nsad, "nsad", 0, "d\xE9lai/mesure (s)"},
    {nsad, "nsad", 1, ""},
    {nsad, "nsad", -1, ""},
    {neb, "neb", 0, ""},
    {nsa, "nsa", 0, ""},
    {nsb, "nsb", 0, ""},
    {nsb, "nsb", 8, ""},
};

TEST(Catalogue, ChannelNamesAreFixedWindows1252Texts) {
    for (const name_case& c : name_cases) {
        EXPECT_EQ(std::string(c.name_of(c.channel)), c.expected) << c.operation << "(" << c.channel << ")";
    }
}

TEST(Catalogue, WaitNameHoldsTheSingleByteEAcute) {
    const std::string name = nsad(0);
    ASSERT_EQ(name.size(), 16u);
    EXPECT_EQ(static_cast<unsigned char>(name[1]), 0xE9);
}

TEST(Catalogue, TitleAndDetailDifferForTheCallerPopsVariants) {
    EXPECT_STREQ(titre(), "Arduino+SEN0160");
    EXPECT_STREQ(detail(), "balance Arduino+DFRobot SEN0160(9600 bauds) par Ostrevin, le 6 avril 2015");
    EXPECT_STREQ(ctitre(), "titre dll");
    EXPECT_STREQ(cdetail(), "d\xE9tail de la dll fictive");
}

TEST(Catalogue, KindsTheScaleLacksAnswerNotAvailable) {
    for (int16_t channel : {int16_t{0}, int16_t{1}, int16_t{-1}, int16_t{100}}) {
        EXPECT_EQ(eb(channel), -777);
        EXPECT_EQ(sa(channel, 12), -777);
        EXPECT_EQ(rsa(channel), 0) << "analog outputs read back 0, nothing is stored";
    }
}

TEST(BinaryOutputs, StartAtZeroAndKeepWhatSbStores) {
    device_state s;
    for (int16_t index = 0; index < binary_output_count; ++index) EXPECT_EQ(rsb(s, index), 0);
    EXPECT_EQ(sb(s, 3, 7), -777);
    EXPECT_EQ(rsb(s, 3), 7);
    EXPECT_EQ(sb(s, 0, -1), -777);
    EXPECT_EQ(rsb(s, 0), -1);
    EXPECT_EQ(sb(s, 8, 32767), -777);
    EXPECT_EQ(rsb(s, 8), 32767);
    EXPECT_EQ(rsb(s, 2), 0);
}

TEST(BinaryOutputs, IndicesOutsideTheTableStoreNothing) {
    device_state s;
    s.binary_output_table.fill(5);
    for (int16_t index : {int16_t{-1}, int16_t{9}, int16_t{32767}, int16_t{-32768}}) {
        EXPECT_EQ(sb(s, index, 42), -777);
        EXPECT_EQ(rsb(s, index), -777) << index;
    }
    for (int16_t v : s.binary_output_table) EXPECT_EQ(v, 5);
}

struct wait_case {
    double value;
    int16_t expected_wait;
    const char* meaning;
};

const wait_case wait_cases[] = {
    {250.4, 250, "fraction below a half drops"},
    {2.5, 3, "half rounds away from zero"},
    {2.4, 2, "below a half"},
    {-2.5, -3, "negative half away from zero"},
    {0.0, 0, "no wait"},
    {32767.0, 32767, "largest wait"},
    {40000.0, -25536, "beyond 16 bits keeps the low 16 bits"},
    {65536.0, 0, "low 16 bits of 65536"},
    {NAN, 0, "NaN is the integer-indefinite value, low bits 0"},
    {INFINITY, 0, "infinity likewise"},
    {1e12, 0, "beyond 32 bits likewise"},
};

TEST(AnalogOutput, ChannelZeroSetsTheWaitRoundedAndReportsTheValueUnrounded) {
    for (const wait_case& c : wait_cases) {
        device_state s;
        const double returned = sad(s, 0, c.value);
        EXPECT_EQ(s.measurement_wait_ms, c.expected_wait) << c.meaning;
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(returned) && std::isnan(rsad(s, 0))) << c.meaning;
        } else {
            EXPECT_EQ(returned, c.value) << c.meaning;
            EXPECT_EQ(rsad(s, 0), c.value) << c.meaning;
            EXPECT_EQ(rsad(s, 7), c.value) << "rsad answers whatever the channel";
        }
    }
}

TEST(AnalogOutput, RsadStartsAtZeroWhileTheWaitIs300) {
    device_state s;
    EXPECT_EQ(rsad(s, 0), 0.0);
    EXPECT_EQ(s.measurement_wait_ms, 300);
}

TEST(AnalogOutput, OtherChannelsChangeNothing) {
    device_state s;
    EXPECT_EQ(sad(s, 1, 5.0), 5.0);
    EXPECT_EQ(sad(s, -1, 9.0), 9.0);
    EXPECT_EQ(s.measurement_wait_ms, 300);
    EXPECT_EQ(rsad(s, 0), 0.0);
}

}  // namespace
}  // namespace vardelo
