// The channels the scale declares and the operations that do not measure.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "device/catalogue.h"

namespace vardelo {
namespace {

// Pins down what the device layer answers to calls that take no measurement. Names, titles and the
// unsupported kinds are plain functions, so their expected answers are compared directly. The
// binary outputs and the wait live in a device_state, which a test builds afresh before it writes
// and reads back through the same object, so nothing carries over from one test to the next. The
// answer -777 does not prove that nothing happened: a binary output write returns it even when the
// value is stored, so the tests rely on the read back.
struct name_case {
    const char* (*name_of)(int16_t);
    const char* operation;
    int16_t channel;
    const char* expected;
};

// Each bounded name is tried at its last valid channel, just past it and below zero, because a
// signed channel needs both limits checked. The answer outside the range is an empty text, not a
// null pointer. A \x escape takes in every hexadecimal digit after it; \xE9 ends here because "l"
// is not one.
const name_case name_cases[] = {
    {decigram_channel_name, "decigram_channel_name", 0, "masse (dg) contacts 0-1"},
    {decigram_channel_name, "decigram_channel_name", 1, "masse (dg) contacts 2-3"},
    {decigram_channel_name, "decigram_channel_name", 2, "masse (dg) contacts 4-5"},
    {decigram_channel_name, "decigram_channel_name", 3, ""},
    {decigram_channel_name, "decigram_channel_name", -1, ""},
    {gram_channel_name, "gram_channel_name", 0, "masse (g) contacts 0-1"},
    {gram_channel_name, "gram_channel_name", 1, "masse (g) contacts 2-3"},
    {gram_channel_name, "gram_channel_name", 2, "masse (g) contacts 4-5"},
    {gram_channel_name, "gram_channel_name", 3, ""},
    {gram_channel_name, "gram_channel_name", -32768, ""},
    {wait_setting_name, "wait_setting_name", 0, "d\xE9lai/mesure (s)"},
    {wait_setting_name, "wait_setting_name", 1, ""},
    {wait_setting_name, "wait_setting_name", -1, ""},
    {binary_input_name, "binary_input_name", 0, ""},
    {integer_output_name, "integer_output_name", 0, ""},
    {binary_output_name, "binary_output_name", 0, ""},
    {binary_output_name, "binary_output_name", 8, ""},
};

// Wrapping the result in std::string compares characters rather than addresses. The operation name
// is stored beside the pointer because a function pointer cannot print its own name in a failure
// message.
TEST(Catalogue, ChannelNamesAreFixedWindows1252Texts) {
    for (const name_case& c : name_cases) {
        EXPECT_EQ(std::string(c.name_of(c.channel)), c.expected) << c.operation << "(" << c.channel << ")";
    }
}

// The 16 bytes prove the encoding: in UTF-8 the accented letter would take two bytes and make 17.
// The cast is needed where char is signed, since the byte would then read as -23 and never equal
// 0xE9.
TEST(Catalogue, WaitNameHoldsTheSingleByteEAcute) {
    const std::string name = wait_setting_name(0);
    ASSERT_EQ(name.size(), 16u);
    EXPECT_EQ(static_cast<unsigned char>(name[1]), 0xE9);
}

TEST(Catalogue, TitleAndDetailDifferForTheCallerPopsVariants) {
    EXPECT_STREQ(device_title(), "Arduino+SEN0160");
    EXPECT_STREQ(device_detail(), "balance Arduino+DFRobot SEN0160(9600 bauds) par Ostrevin, le 6 avril 2015");
    EXPECT_STREQ(caller_pops_title(), "titre dll");
    EXPECT_STREQ(caller_pops_detail(), "d\xE9tail de la dll fictive");
}

TEST(Catalogue, KindsTheScaleLacksAnswerNotAvailable) {
    for (int16_t channel : {int16_t{0}, int16_t{1}, int16_t{-1}, int16_t{100}}) {
        EXPECT_EQ(read_binary_input(channel), -777);
        EXPECT_EQ(write_integer_output(channel, 12), -777);
        // Follows a write of 12 to the same channel, so a 0 here shows that the value was dropped.
        EXPECT_EQ(read_back_integer_output(channel), 0) << "analog outputs read back 0, nothing is stored";
    }
}

TEST(BinaryOutputs, StartAtZeroAndKeepWhatIsWritten) {
    device_state s;
    for (int16_t index = 0; index < binary_output_count; ++index) EXPECT_EQ(read_back_binary_output(s, index), 0);
    // The returned -777 is the same for a stored and a refused write; the next line is what shows
    // that 7 was kept.
    EXPECT_EQ(write_binary_output(s, 3, 7), -777);
    EXPECT_EQ(read_back_binary_output(s, 3), 7);
    EXPECT_EQ(write_binary_output(s, 0, -1), -777);
    EXPECT_EQ(read_back_binary_output(s, 0), -1);
    EXPECT_EQ(write_binary_output(s, 8, 32767), -777);
    EXPECT_EQ(read_back_binary_output(s, 8), 32767);
    // Output 2 was never written, so a 0 here shows that the write to its neighbour 3 stayed in
    // its own slot.
    EXPECT_EQ(read_back_binary_output(s, 2), 0);
}

TEST(BinaryOutputs, IndicesOutsideTheTableStoreNothing) {
    device_state s;
    // Filled with 5 rather than left at 0, so that a stray write of 42 or a slot reset to 0 would
    // both show in the final loop.
    s.binary_output_table.fill(5);
    // 9 is the first index past the table, whose last slot is 8; the two extremes catch an index
    // that is checked on one side only.
    for (int16_t index : {int16_t{-1}, int16_t{9}, int16_t{32767}, int16_t{-32768}}) {
        EXPECT_EQ(write_binary_output(s, index, 42), -777);
        EXPECT_EQ(read_back_binary_output(s, index), -777) << index;
    }
    for (int16_t v : s.binary_output_table) EXPECT_EQ(v, 5);
}

struct wait_case {
    double value;
    int16_t expected_wait;
    const char* meaning;
};

// The wait is rounded, converted to 32 bits and then cut to its low 16 bits, without clamping. So
// 40000 becomes 40000 - 65536 = -25536, a negative wait. What does not fit 32 bits becomes
// 0x80000000, whose low 16 bits are 0.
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
        // The return value and the read back carry the number as given, while the wait is rounded:
        // 2.5 sets a wait of 3 but is reported as 2.5.
        const double returned = write_analog_output(s, 0, c.value);
        EXPECT_EQ(s.measurement_wait_ms, c.expected_wait) << c.meaning;
        // NaN compares unequal to itself, so the equality checks below would fail on a correct
        // answer.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(returned) && std::isnan(read_back_analog_output(s, 0))) << c.meaning;
        } else {
            EXPECT_EQ(returned, c.value) << c.meaning;
            EXPECT_EQ(read_back_analog_output(s, 0), c.value) << c.meaning;
            EXPECT_EQ(read_back_analog_output(s, 7), c.value) << "rsad answers whatever the channel";
        }
    }
}

// The read back is the last value written, not the wait in force, so the two disagree until
// channel 0 is first written.
TEST(AnalogOutput, ReadBackStartsAtZeroWhileTheWaitIs300) {
    device_state s;
    EXPECT_EQ(read_back_analog_output(s, 0), 0.0);
    EXPECT_EQ(s.measurement_wait_ms, 300);
}

// The value is echoed for any channel, so the return alone cannot tell whether it was taken; the
// untouched wait and read back do.
TEST(AnalogOutput, OtherChannelsChangeNothing) {
    device_state s;
    EXPECT_EQ(write_analog_output(s, 1, 5.0), 5.0);
    EXPECT_EQ(write_analog_output(s, -1, 9.0), 9.0);
    EXPECT_EQ(s.measurement_wait_ms, 300);
    EXPECT_EQ(read_back_analog_output(s, 0), 0.0);
}

}  // namespace
}  // namespace vardelo
