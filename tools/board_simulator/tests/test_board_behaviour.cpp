// What the board simulator decides, driven directly: command lines and
// control commands, the serial input's feed, the restarts when the terminal
// opens, the log's lines, the EEPROM file and the wall clock, each step at a
// given simulated or wall time.
#include "board_behaviour.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace board_sim;

// With 16 cycles to a microsecond this is 16000 cycles, so a time such as 5 * ms is cycle 80000.
constexpr cycle_count ms = 1000 * cycles_per_us;  // one simulated millisecond, in cycles

// Puts the required firmware in front, so that a test can name only the options it is about. Tests
// of a missing firmware, or of --help standing alone, call parse_options directly.
parsed_options parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--firmware", "board.elf"});
    return parse_options(arguments);
}

// ---- the command line -------------------------------------------------------

TEST(BoardOptions, DefaultsAreTheUsageTexts) {
    const parsed_options parsed = parse({});
    // An ASSERT, not an EXPECT: after a usage error the settings below would mean nothing, and one
    // clear failure is better than a row of them.
    ASSERT_EQ(parsed.result, parsed_options::outcome::run);
    const options& o = parsed.settings;
    EXPECT_EQ(o.firmware, "board.elf");
    EXPECT_EQ(o.bootloader_ms, 1000u);
    EXPECT_TRUE(o.restart_on_open);
    EXPECT_TRUE(o.mcusr_cleared) << "as the Uno's bootloader leaves MCUSR";
    EXPECT_EQ(o.seed, 1u);
    // One offset for each channel, all different, so that a mix-up of channels shows. The loop
    // below runs to channel_count, so this list must grow with it.
    const int32_t offsets[] = {84000, -120000, 310000};
    for (int channel = 0; channel < channel_count; ++channel) {
        const module_settings& module = o.modules[channel];
        EXPECT_EQ(module.offset_counts, offsets[channel]);
        EXPECT_EQ(module.load_grams, 0.0);
        EXPECT_EQ(module.counts_per_gram, 1992.0);
        EXPECT_EQ(module.noise_counts, 0);
        EXPECT_EQ(module.rate, slow_rate);
        EXPECT_EQ(module.behaviour, module_behaviour::normal);
    }
}

// Options with a channel (--load, --absent, --stuck, --offset) are each given to one module, and a
// neighbour is checked for some of them to show that the value did not spread. --rate,
// --counts-per-gram and --noise name no channel and must reach every module.
TEST(BoardOptions, EachOptionReachesItsSetting) {
    const parsed_options parsed = parse({"--link",
                                         "/tmp/board",
                                         "--log",
                                         "board.log",
                                         "--eeprom",
                                         "board.eeprom",
                                         "--load",
                                         "1=250.5",
                                         "--absent",
                                         "2",
                                         "--stuck",
                                         "0=low",
                                         "--rate",
                                         "80",
                                         "--bootloader-ms",
                                         "0",
                                         "--no-restart-on-open",
                                         "--mcusr",
                                         "kept",
                                         "--counts-per-gram",
                                         "437.5",
                                         "--offset",
                                         "1=-5",
                                         "--noise",
                                         "30",
                                         "--seed",
                                         "7"});
    ASSERT_EQ(parsed.result, parsed_options::outcome::run) << parsed.why;
    const options& o = parsed.settings;
    EXPECT_EQ(o.link_path, "/tmp/board");
    EXPECT_FALSE(o.mcusr_cleared);
    EXPECT_EQ(o.log_path, "board.log");
    EXPECT_EQ(o.eeprom_path, "board.eeprom");
    EXPECT_EQ(o.modules[1].load_grams, 250.5);
    EXPECT_EQ(o.modules[0].load_grams, 0.0);
    EXPECT_EQ(o.modules[2].behaviour, module_behaviour::absent);
    EXPECT_EQ(o.modules[0].behaviour, module_behaviour::stuck_low);
    EXPECT_EQ(o.modules[1].behaviour, module_behaviour::normal);
    EXPECT_EQ(o.bootloader_ms, 0u);
    EXPECT_FALSE(o.restart_on_open);
    EXPECT_EQ(o.modules[1].offset_counts, -5);
    // Channel 0 keeps its default offset although --offset changed channel 1.
    EXPECT_EQ(o.modules[0].offset_counts, 84000);
    EXPECT_EQ(o.seed, 7u);
    for (const module_settings& module : o.modules) {
        EXPECT_EQ(module.rate, fast_rate);
        EXPECT_EQ(module.counts_per_gram, 437.5);
        EXPECT_EQ(module.noise_counts, 30);
    }
    // These need command lines of their own: a module has one behaviour at a time, and the long
    // line above already gives modules 0 and 2 theirs. The last line takes the longest wait
    // allowed, 10000 ms; the usage errors below refuse 10001.
    EXPECT_EQ(parse({"--stuck", "2=high"}).settings.modules[2].behaviour, module_behaviour::stuck_high);
    EXPECT_EQ(parse({"--data-line-low", "1"}).settings.modules[1].behaviour, module_behaviour::data_line_low);
    EXPECT_EQ(parse({"--bootloader-ms", "10000"}).settings.bootloader_ms, 10000u);
}

TEST(BoardOptions, UsageErrorsSayWhat) {
    // Complete command lines with the exact text expected for each. Several stand just past a
    // limit: channel 3 where 0 to 2 exist, 10001 ms where 10000 is allowed. The last has an error
    // before --help, and the error wins because the arguments are taken in order.
    const struct {
        std::vector<std::string> arguments;
        const char* why;
    } cases[] = {
        {{}, "--firmware ELF is required (or --bootloader HEX for a blank chip)"},
        {{"--link", "x"}, "--firmware ELF is required (or --bootloader HEX for a blank chip)"},
        {{"--bootloader", "optiboot.hex", "--bootloader-ms", "500"},
         "--bootloader-ms plays a bootloader: --bootloader runs a real one"},
        {{"--mcusr", "cleared", "--bootloader", "optiboot.hex"},
         "--mcusr plays a bootloader: --bootloader runs a real one"},
        {{"--bootloader"}, "missing value after --bootloader"},
        {{"--firmware"}, "missing value after --firmware"},
        {{"--firmware", "a.elf", "--load"}, "missing value after --load"},
        {{"--firmware", "a.elf", "--load", "3=1"}, "bad option --load 3=1"},
        {{"--firmware", "a.elf", "--load", "0=1,5"}, "bad option --load 0=1,5"},
        {{"--firmware", "a.elf", "--load", "0=inf"}, "bad option --load 0=inf"},
        {{"--firmware", "a.elf", "--load", "12"}, "bad option --load 12"},
        {{"--firmware", "a.elf", "--absent", "A"}, "bad option --absent A"},
        {{"--firmware", "a.elf", "--stuck", "0=middle"}, "bad option --stuck 0=middle"},
        {{"--firmware", "a.elf", "--rate", "40"}, "bad option --rate 40"},
        {{"--firmware", "a.elf", "--bootloader-ms", "10001"}, "bad option --bootloader-ms 10001"},
        {{"--firmware", "a.elf", "--bootloader-ms", "-1"}, "bad option --bootloader-ms -1"},
        {{"--firmware", "a.elf", "--mcusr", "optiboot"}, "bad option --mcusr optiboot"},
        {{"--firmware", "a.elf", "--counts-per-gram", "0"}, "bad option --counts-per-gram 0"},
        {{"--firmware", "a.elf", "--offset", "1=2.5"}, "bad option --offset 1=2.5"},
        {{"--firmware", "a.elf", "--noise", "-3"}, "bad option --noise -3"},
        {{"--firmware", "a.elf", "--seed", ""}, "bad option --seed "},
        {{"--firmware", "a.elf", "--speed", "9600"}, "bad option --speed 9600"},
        {{"--firmware", "a.elf", "--rate", "7", "--help"}, "bad option --rate 7"},
    };
    for (const auto& c : cases) {
        // Not through parse(), whose added --firmware would hide the cases that lack one.
        const parsed_options parsed = parse_options(c.arguments);
        EXPECT_EQ(parsed.result, parsed_options::outcome::usage_error) << c.why;
        EXPECT_EQ(parsed.why, c.why);
    }
}

// A real bootloader: a blank chip unless a program is given; the reset
// flags are the chip's, left for the bootloader to handle.
TEST(BoardOptions, ABootloaderMakesTheFirmwareOptional) {
    const parsed_options blank = parse_options({"--bootloader", "optiboot.hex", "--flash-dump", "flash.bin"});
    ASSERT_EQ(blank.result, parsed_options::outcome::run) << blank.why;
    EXPECT_EQ(blank.settings.bootloader, "optiboot.hex");
    EXPECT_EQ(blank.settings.firmware, "");
    EXPECT_EQ(blank.settings.flash_dump_path, "flash.bin");
    // The default is true and no --mcusr was given, so it is --bootloader itself that turns the
    // clearing off. The second half shows the same with a firmware beside the bootloader.
    EXPECT_FALSE(blank.settings.mcusr_cleared);
    const parsed_options loaded = parse({"--bootloader", "ATmegaBOOT.hex"});
    ASSERT_EQ(loaded.result, parsed_options::outcome::run) << loaded.why;
    EXPECT_EQ(loaded.settings.firmware, "board.elf");
    EXPECT_FALSE(loaded.settings.mcusr_cleared);
}

// The mirror of the last usage error: whichever comes first, --help or a bad option, decides the
// result. The first and third lines also show that help does not ask for the missing --firmware.
TEST(BoardOptions, HelpBeforeAnyErrorIsHelp) {
    EXPECT_EQ(parse_options({"--help"}).result, parsed_options::outcome::help);
    EXPECT_EQ(parse_options({"--help", "--rate", "7"}).result, parsed_options::outcome::help);
    EXPECT_EQ(parse_options({"--load", "0=1", "--help"}).result, parsed_options::outcome::help);
}

// ---- control commands -------------------------------------------------------

TEST(BoardControl, CommandsAndTheirArguments) {
    // Fields a command does not use are expected at zero or empty, so a value put in the wrong
    // field fails as well. "wild 2" names no value and gets wild_conversion_value. In "send  two
    // blanks" only the first blank separates; the second belongs to the bytes. The doubled
    // backslashes are C++'s: the parser itself reads \x41 and makes an A of it.
    const struct {
        const char* line;
        control_verb verb;
        int channel;
        double grams;
        long count;
        const char* bytes;
    } cases[] = {
        {"quit", control_verb::quit, 0, 0, 0, ""},
        {"noise 25", control_verb::noise, 0, 0, 25, ""},
        {"noise 0", control_verb::noise, 0, 0, 0, ""},
        {"send A", control_verb::send, 0, 0, 0, "A"},
        {"send tare 0\\r\\n", control_verb::send, 0, 0, 0, "tare 0\r\n"},
        {"send  two blanks", control_verb::send, 0, 0, 0, " two blanks"},
        {"send \\x41\\t\\\\", control_verb::send, 0, 0, 0, "A\t\\"},
        {"load 2 500.25", control_verb::load, 2, 500.25, 0, ""},
        {"load 0 -3", control_verb::load, 0, -3, 0, ""},
        {"absent 1", control_verb::absent, 1, 0, 0, ""},
        {"present 2", control_verb::present, 2, 0, 0, ""},
        {"normal 0", control_verb::normal, 0, 0, 0, ""},
        {"data-line-low 1", control_verb::data_line_low, 1, 0, 0, ""},
        {"wild 2", control_verb::wild, 2, 0, wild_conversion_value, ""},
        {"wild 0 -8388608", control_verb::wild, 0, 0, -8388608, ""},
        {"wild 1 8388607", control_verb::wild, 1, 0, 8388607, ""},
        {"stuck 1 high", control_verb::stuck, 1, 0, 0, ""},
        {"stuck 1 low", control_verb::stuck, 1, 0, 0, ""},
        {"send-during-read 2 B", control_verb::send_during_read, 2, 0, 0, "B"},
        {"send-during-read 0 A B\\n", control_verb::send_during_read, 0, 0, 0, "A B\n"},
        {"reset", control_verb::reset_button, 0, 0, 0, ""},
        {"power off", control_verb::power_off, 0, 0, 0, ""},
        {"power on", control_verb::power_on, 0, 0, 0, ""},
        {"weak-write 3", control_verb::weak_write, 0, 0, 3, ""},
        {"cut-power-at-write 64", control_verb::cut_power_at_write, 0, 0, 64, ""},
    };
    for (const auto& c : cases) {
        const parsed_control parsed = parse_control(c.line);
        // Must stop the test on a refusal, since the next line dereferences the command.
        ASSERT_TRUE(parsed.command) << c.line << ": " << parsed.why;
        const control_command& command = *parsed.command;
        EXPECT_EQ(command.verb, c.verb) << c.line;
        EXPECT_EQ(command.channel, c.channel) << c.line;
        EXPECT_EQ(command.grams, c.grams) << c.line;
        EXPECT_EQ(command.count, c.count) << c.line;
        EXPECT_EQ(command.bytes, c.bytes) << c.line;
    }
    // The table has no column for the side a converter is stuck at, so both sides are checked
    // here.
    EXPECT_EQ(parse_control("stuck 1 high").command->stuck_at, module_behaviour::stuck_high);
    EXPECT_EQ(parse_control("stuck 1 low").command->stuck_at, module_behaviour::stuck_low);
}

TEST(BoardControl, RefusalsSayWhy) {
    // The text tells how far the parser came. For the channel commands, a second word that is no
    // channel from 0 to 2 gives "unknown command or bad channel", as "load 3 1" does; with a good
    // channel but a wrong rest or verb it is "unknown command", as for "absent 1 2" and "tare 0".
    // A value that is there but unusable gets a text of its own: 8388608 is one more than 24 bits
    // can hold.
    const struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"   ", "empty command"},
        {"quit now", "unknown command or bad channel"},
        {"noise", "unknown command or bad channel"},
        {"noise -1", "bad count"},
        {"noise lots", "bad count"},
        {"send", "unknown command or bad channel"},
        {"send \\q", "bad escape"},
        {"send \\x4", "bad escape"},
        {"load 3 1", "unknown command or bad channel"},
        {"load A 1", "unknown command or bad channel"},
        {"load 0 1,5", "bad mass"},
        {"load 0 nan", "bad mass"},
        {"load 0", "unknown command"},
        {"absent 1 2", "unknown command"},
        {"wild 0 8388608", "bad value"},
        {"wild 0 -8388609", "bad value"},
        {"wild 0 big", "bad value"},
        {"stuck 0 middle", "unknown command"},
        {"stuck 0", "unknown command"},
        {"send-during-read 1", "unknown command"},
        {"send-during-read 1 \\z", "bad escape"},
        {"tare 0", "unknown command"},
        {"reset now", "unknown command or bad channel"},
        {"power", "unknown command or bad channel"},
        {"power up", "unknown command or bad channel"},
        {"power on off", "unknown command or bad channel"},
        {"weak-write", "unknown command or bad channel"},
        {"weak-write 0", "bad count of page writes"},
        {"cut-power-at-write -2", "bad count of page writes"},
        {"cut-power-at-write x", "bad count of page writes"},
    };
    for (const auto& c : cases) {
        const parsed_control parsed = parse_control(c.line);
        EXPECT_FALSE(parsed.command) << c.line;
        EXPECT_EQ(parsed.why, c.why) << c.line;
    }
}

// Presence and fault share one field, so each command has to respect what is there: "present" and
// "normal" both lead to normal, but the first only from absent and the second only from a fault.
// "stuck" works from absent too, and so puts a module back.
TEST(BoardControl, BehaviourChangesOnlyWhereTheModuleAllows) {
    using B = module_behaviour;
    const struct {
        const char* line;
        B current;
        // Empty means that the command leaves the behaviour alone. That is not the same as naming
        // the current one: "absent" on an absent module still answers absent.
        std::optional<B> after;
    } cases[] = {
        {"absent 0", B::normal, B::absent},
        {"absent 0", B::absent, B::absent},
        {"present 0", B::absent, B::normal},
        {"present 0", B::stuck_high, std::nullopt},  // a module there keeps its fault
        {"normal 0", B::stuck_low, B::normal},
        {"normal 0", B::data_line_low, B::normal},
        {"normal 0", B::absent, std::nullopt},  // a missing module stays missing
        {"data-line-low 0", B::normal, B::data_line_low},
        {"data-line-low 0", B::absent, std::nullopt},
        {"stuck 0 high", B::absent, B::stuck_high},
        {"stuck 0 low", B::normal, B::stuck_low},
        {"load 0 5", B::absent, std::nullopt},
        {"wild 0", B::normal, std::nullopt},
        {"noise 3", B::normal, std::nullopt},
    };
    for (const auto& c : cases) {
        // The command is dereferenced unchecked, so each line in the table has to be one that
        // parse_control accepts.
        EXPECT_EQ(behaviour_after(*parse_control(c.line).command, c.current), c.after) << c.line;
    }
}

TEST(BoardLog, LinesAndTexts) {
    // 16 * 1234567 cycles at 16 to the microsecond are 1234567 us. The 15 cycles below are less
    // than one microsecond and give 0.
    EXPECT_EQ(log_line_text({16 * 1234567, "board running"}), "1234567 us board running\n");
    EXPECT_EQ(log_line_text({15, "start"}), "0 us start\n") << "microseconds rounded down";
    // A received byte is shown twice, as two upper-case hex digits and as quoted text, where what
    // cannot be printed is escaped. So 0xE9 is readable in the log without knowing the character
    // set.
    EXPECT_EQ(rx_text('A'), "rx 0x41 \"A\"");
    EXPECT_EQ(rx_text('\r'), "rx 0x0D \"\\r\"");
    EXPECT_EQ(rx_text(0xE9), "rx 0xE9 \"\\xE9\"");
    EXPECT_EQ(rx_text(0xF0, true), "rx 0xF0 \"\\xF0\" framing error");
    EXPECT_EQ(control_text("load 0 5", ""), "control load 0 5: ok");
    EXPECT_EQ(control_text("load 0 x", "bad mass"), "control load 0 x: error: bad mass");
}

// ---- the board's serial input -------------------------------------------------

TEST(BoardInputFeed, OneCharacterEachCharacterTimeWhileTheReceiverHasRoom) {
    input_feed feed;
    // The answer of queue_input is an order to the caller: true means start the feed's timer.
    // Answering true while the feed runs would set a second timer, and the bytes would come at
    // twice the line's speed.
    EXPECT_TRUE(queue_input(feed, "AB")) << "the first bytes start the feed";
    EXPECT_FALSE(queue_input(feed, "C")) << "a running feed takes more without a second timer";
    EXPECT_FALSE(queue_input(feed, ""));

    cycle_count when = character_cycles;
    feed_step step = take_feed_step(feed, when);
    EXPECT_EQ(step.byte, 'A');
    EXPECT_EQ(step.next, when + character_cycles);

    // The board's buffer full: the byte waits, a character time at a time.
    receiver_full_changed(feed, 1);
    // While the receiver is full a step hands over no byte but still names a next time. The timer
    // must go on, or nothing would try 'B' again once there is room.
    when = step.next;
    step = take_feed_step(feed, when);
    EXPECT_FALSE(step.byte);
    EXPECT_EQ(step.next, when + character_cycles);
    // The signals come with their new level. Room going to 0 says nothing new and must not release
    // the byte; only the level 1 below does.
    receiver_room_changed(feed, 0);
    step = take_feed_step(feed, step.next);
    EXPECT_FALSE(step.byte) << "no room said, still full";
    receiver_room_changed(feed, 1);
    step = take_feed_step(feed, step.next);
    EXPECT_EQ(step.byte, 'B');
    // The other way out of the wait: full rises and falls again with no new room signal after it,
    // and 'C' comes on the next step.
    receiver_full_changed(feed, 1);
    receiver_full_changed(feed, 0);
    step = take_feed_step(feed, step.next);
    EXPECT_EQ(step.byte, 'C');

    // Empty: the next step stops the feed, and new bytes start it again.
    EXPECT_TRUE(feed.feeding);
    // The step that gave 'C' emptied the queue but left the feed running, so the line stays taken
    // for that character's time. Only this step, which finds nothing, answers with a next time of
    // 0, for no further timer, and clears feeding.
    step = take_feed_step(feed, step.next);
    EXPECT_FALSE(step.byte);
    EXPECT_EQ(step.next, 0u);
    EXPECT_FALSE(feed.feeding);
    EXPECT_TRUE(queue_input(feed, "D"));
}

TEST(BoardInputFeed, ACharacterTimeIsTenBitsAt9600Baud) {
    // Ten bits at 9600 baud take 1041.67 us, or 16666.67 cycles, and the fraction is dropped.
    EXPECT_EQ(character_cycles, 16666u);  // 1041.67 us at 16 MHz
    input_feed feed;
    queue_input(feed, std::string(960, 'x'));
    cycle_count when = character_cycles;
    std::size_t fed = 0;
    for (feed_step step = take_feed_step(feed, when); step.byte; step = take_feed_step(feed, when)) {
        // Leaves before when moves on, so when keeps the time of the 960th byte: 960 * 16666 =
        // 15999360 cycles, 640 short of a full second and well within the 16000 allowed below.
        if (++fed == 960) break;
        when = step.next;
    }
    EXPECT_EQ(fed, 960u);
    EXPECT_NEAR(static_cast<double>(when), board_frequency, board_frequency / 1000.0) << "960 characters in a second";
}

// The line's pace is the sender's: the bytes queued last set it, with the
// speed they were sent at (0: the board's own).
TEST(BoardInputFeed, TheBytesComeAtTheSpeedTheyWereSentAt) {
    input_feed feed;
    // Ten bits at 115200 baud: 86.8 us * 16 = 1388.9 cycles, rounded.
    const cycle_count at_115200 = 1389;  // 86.8 us
    EXPECT_TRUE(queue_input(feed, "0 ", at_115200, 115200));
    EXPECT_EQ(feed.sender_baud, 115200);
    feed_step step = take_feed_step(feed, 0);
    EXPECT_EQ(step.byte, '0');
    EXPECT_EQ(step.next, at_115200);
    restart_state state = restart_setting(options{});
    EXPECT_FALSE(terminal_input(state, feed, "A", character_cycles, 9600)) << "the feed runs";
    EXPECT_EQ(feed.sender_baud, 9600);
    // The blank still waiting was queued at the fast speed, yet the step after it now takes the
    // slow time: from 1389 to 1389 + 16666 = 18055. The pace belongs to the whole feed, not to
    // each byte.
    EXPECT_EQ(take_feed_step(feed, step.next).next, step.next + character_cycles);
}

// ---- restarts when the terminal opens ------------------------------------------

restart_state restarting(std::uint32_t bootloader_ms) {
    options o;
    o.bootloader_ms = bootloader_ms;
    return restart_setting(o);
}

TEST(BoardRestart, AnOpenHoldsTheBoardInResetForTheBootloadersWait) {
    restart_state state = restarting(1000);
    input_feed feed;
    EXPECT_FALSE(restart_due(state));
    // An empty answer means there is nothing to log yet. The open is only noted; restart_due tells
    // the caller to call begin_restart, which does the reset and returns the lines.
    EXPECT_FALSE(port_opened(state)) << "logged when the restart begins";
    EXPECT_TRUE(restart_due(state));

    // Nine bytes that begin_restart drops without counting them: the release below reports only
    // the five sent during the hold.
    queue_input(feed, "left over");
    const cycle_count opened = 5 * ms;
    EXPECT_EQ(begin_restart(state, feed, opened), std::vector<std::string>{"port opened: board reset for 1000 ms"});
    EXPECT_FALSE(restart_due(state));
    EXPECT_TRUE(state.held_in_reset);
    EXPECT_TRUE(feed.bytes.empty()) << "what waited for the board is gone with the reset";
    EXPECT_FALSE(feed.feeding);

    // Time moves to the next timer, or to the release when that comes first.
    EXPECT_EQ(hold_step(state, opened, ms), ms);
    // At 999 ms and one cycle there are 15999 cycles left of the hold, fewer than the 16000 to the
    // next timer, so the release sets the step.
    EXPECT_EQ(hold_step(state, opened + 999 * ms + 1, ms), ms - 1);
    // The hold is over and the difference is 0, but a step of 0 would leave the simulated time
    // standing still.
    EXPECT_EQ(hold_step(state, opened + 1000 * ms, ms), 1u) << "at least a cycle";

    // Input during the hold is counted and not queued: 3 bytes here and 2 in the next line make
    // the 5 reported at the release. False also keeps the caller from starting a feed timer for a
    // board in reset.
    EXPECT_FALSE(terminal_input(state, feed, "ABC"));
    EXPECT_FALSE(terminal_input(state, feed, "\r\n"));
    EXPECT_TRUE(feed.bytes.empty());
    // One cycle before the end nothing happens yet; the release falls exactly on opened + 1000 ms.
    EXPECT_TRUE(release_if_due(state, opened + 1000 * ms - 1).empty());
    EXPECT_EQ(release_if_due(state, opened + 1000 * ms),
              (std::vector<std::string>{"rx lost during reset: 5 bytes", "board running"}));
    EXPECT_FALSE(state.held_in_reset);
    EXPECT_TRUE(release_if_due(state, opened + 2000 * ms).empty()) << "released once";

    EXPECT_TRUE(terminal_input(state, feed, "A"));
    EXPECT_EQ(feed.bytes.size(), 1u);
}

TEST(BoardRestart, OpensCloseTogetherMakeOneResetHeldFromTheLast) {
    restart_state state = restarting(250);
    input_feed feed;
    port_opened(state);
    port_opened(state);
    // Two opens before the restart began give two log lines but a single hold, from 10 ms to 260
    // ms.
    EXPECT_EQ(begin_restart(state, feed, 10 * ms), std::vector<std::string>(2, "port opened: board reset for 250 ms"));

    // Another open during the wait starts it again.
    EXPECT_TRUE(release_if_due(state, 100 * ms).empty());
    port_opened(state);
    ASSERT_TRUE(restart_due(state));
    // The hold now runs from 100 ms to 350 ms. Had the first open's end been kept, the check at
    // 260 ms would release the board too early.
    EXPECT_EQ(begin_restart(state, feed, 100 * ms).size(), 1u);
    EXPECT_TRUE(release_if_due(state, 260 * ms).empty()) << "the first open's wait no longer counts";
    EXPECT_EQ(release_if_due(state, 350 * ms), std::vector<std::string>{"board running"}) << "nothing lost, not said";
}

TEST(BoardRestart, WithoutRestartsAnOpenIsOnlyLogged) {
    options o;
    o.restart_on_open = false;
    restart_state state = restart_setting(o);
    input_feed feed;
    // With no restart to come, begin_restart will never log this open, so port_opened returns the
    // text itself.
    EXPECT_EQ(port_opened(state), "port opened");
    EXPECT_FALSE(restart_due(state));
    // True shows that the board was not held: the byte went into the feed, which has to be
    // started.
    EXPECT_TRUE(terminal_input(state, feed, "A"));
}

// A wait of 0 still goes through the whole hold, so the caller needs no special case. The
// one-cycle minimum of hold_step moves the time on, and the release is found at 7 ms and one
// cycle.
TEST(BoardRestart, NoWaitReleasesAtOnce) {
    restart_state state = restarting(0);
    input_feed feed;
    port_opened(state);
    EXPECT_EQ(begin_restart(state, feed, 7 * ms), std::vector<std::string>{"port opened: board reset for 0 ms"});
    EXPECT_EQ(hold_step(state, 7 * ms, ms), 1u);
    EXPECT_EQ(release_if_due(state, 7 * ms + 1), std::vector<std::string>{"board running"});
}

TEST(BoardRestart, TheResetButtonRestartsAsAnOpenDoes) {
    restart_state state = restarting(1000);
    input_feed feed;
    // As with port_opened, nothing is logged at the press; the line comes from begin_restart.
    EXPECT_FALSE(reset_button(state));
    EXPECT_TRUE(restart_due(state));
    port_opened(state);
    // The port's line comes before the button's, in the order in which they happened here. Both
    // share one hold, which ends at 3 + 1000 = 1003 ms.
    EXPECT_EQ(begin_restart(state, feed, 3 * ms), (std::vector<std::string>{"port opened: board reset for 1000 ms",
                                                                            "reset button: board reset for 1000 ms"}))
        << "pressed while the port opened: one reset";
    EXPECT_FALSE(restart_due(state));
    EXPECT_EQ(release_if_due(state, 1003 * ms), std::vector<std::string>{"board running"});
}

// The power cut: the board neither restarts nor takes input until the
// power comes back; what came meanwhile is said lost at the power-on.
// A real bootloader waits by itself: an open holds the chip only for its
// start-up delay, then the bootloader runs.
TEST(BoardRestart, WithABootloaderTheResetHoldsOnlyTheStartUpDelay) {
    options o;
    // bootloader_ms stays at its default of 1000, yet the hold is 65 ms: a named bootloader takes
    // the place of the played wait.
    o.bootloader = "optiboot.hex";
    restart_state state = restart_setting(o);
    input_feed feed;
    port_opened(state);
    EXPECT_EQ(begin_restart(state, feed, 0), std::vector<std::string>{"port opened: board reset for 65 ms"});
    EXPECT_TRUE(release_if_due(state, 64 * ms).empty());
    EXPECT_EQ(release_if_due(state, 65 * ms), std::vector<std::string>{"board running"});
}

// A program gone wild: with a bootloader the chip hangs until its next reset
// or power cut; without one the simulation ends.
TEST(BoardRestart, ACrashedProgramHangsTheChipUntilTheNextReset) {
    restart_state state = restart_setting(options{});
    // The second argument says whether the chip has a bootloader. With false there is no text and
    // no hang, which leaves the end of the run to the caller.
    EXPECT_FALSE(program_stopped(state, false, "crashed"));
    EXPECT_FALSE(state.hung);
    EXPECT_EQ(program_stopped(state, true, "crashed"), "board program crashed: the chip hangs until its next reset");
    EXPECT_TRUE(state.hung);
    input_feed feed;
    port_opened(state);
    ASSERT_TRUE(restart_due(state)) << "an open resets a hung chip";
    // It is begin_restart that clears the hang, not the open itself, which only asks for the
    // restart.
    begin_restart(state, feed, 0);
    EXPECT_FALSE(state.hung);
    // Hung once more, so that the check after power_off shows the cut clearing the flag and not
    // the restart before it.
    program_stopped(state, true, "done");
    power_off(state, feed);
    EXPECT_FALSE(state.hung) << "nor does a power cut leave it hung";
}

TEST(BoardPower, OffThenOn) {
    restart_state state = restarting(1000);
    input_feed feed;
    queue_input(feed, "AB");
    // An open still waiting for its restart when the power goes. It must not survive the cut, or
    // the board would be reset after power-on for an open that is long past.
    port_opened(state);
    EXPECT_EQ(power_off(state, feed), std::vector<std::string>{"power off"});
    EXPECT_FALSE(state.powered);
    EXPECT_FALSE(restart_due(state)) << "an open before the cut is gone with it";
    EXPECT_TRUE(feed.bytes.empty());
    EXPECT_FALSE(feed.feeding);
    // Said at once, as without restarts: no reset will follow that could log it, and restart_due
    // stays false below.
    EXPECT_EQ(port_opened(state), "port opened (board powered off)");
    EXPECT_EQ(reset_button(state), "reset button (board powered off)");
    EXPECT_FALSE(restart_due(state));
    // Five bytes, counted as lost and not queued. With the "AB" that waited at the cut they make
    // the 7 reported at power-on.
    EXPECT_FALSE(terminal_input(state, feed, "tare\n"));
    EXPECT_TRUE(feed.bytes.empty());
    EXPECT_EQ(power_on(state),
              (std::vector<std::string>{"rx lost while powered off: 7 bytes", "power on: RAM holds random bytes"}))
        << "the two bytes waiting at the cut and the five sent after it";
    EXPECT_TRUE(state.powered);
    EXPECT_FALSE(state.held_in_reset) << "the program starts at once";
    // The first power_on reported the count and set it back, so the same bytes are not told twice.
    EXPECT_EQ(power_on(state), std::vector<std::string>{"power on: RAM holds random bytes"})
        << "nothing lost, not said";
    EXPECT_TRUE(terminal_input(state, feed, "A"));
}

TEST(BoardPower, ACutWhileHeldInResetEndsTheReset) {
    restart_state state = restarting(1000);
    input_feed feed;
    port_opened(state);
    begin_restart(state, feed, 0);
    // Three bytes lost to the reset, which the release would have reported had the power stayed
    // on.
    terminal_input(state, feed, "ABC");
    power_off(state, feed);
    EXPECT_FALSE(state.held_in_reset);
    power_on(state);
    // The hold would have ended at 1000 ms, so at 2000 ms a reset left over from before the cut
    // would surely show.
    EXPECT_TRUE(release_if_due(state, 2000 * ms).empty()) << "no reset left to end, nor its lost bytes to tell";
}

TEST(BoardWatchdog, TheProgramStartsAgainAtOnceAndTheLineIsDropped) {
    input_feed feed;
    // Unlike an open, a watchdog reset has no hold: it needs no restart_state, and both lines come
    // from this one call. The line about lost bytes appears only when some were waiting.
    EXPECT_EQ(watchdog_reset(feed), std::vector<std::string>{"watchdog reset"});
    queue_input(feed, "ABC");
    EXPECT_EQ(watchdog_reset(feed), (std::vector<std::string>{"watchdog reset", "rx lost during reset: 3 bytes"}));
    EXPECT_FALSE(feed.feeding) << "the reset cleared the feed's timer: the next bytes start it again";
    EXPECT_TRUE(queue_input(feed, "A"));
}

// MCUSR as the program finds it: the chip's flags, kept from reset to reset
// until the program clears them (the old Nano bootloader), or cleared by
// the Uno's bootloader before the program starts.
TEST(BoardResetFlags, AsTheChipAndTheBootloaderLeaveThem) {
    // The expected values show the rule: power-on leaves only its own flag 0x01, so 0x0A becomes
    // 0x01, while the other causes add theirs to what is there: 0x01 with 0x02 gives 0x03, and
    // 0x02 with 0x08 gives 0x0A.
    const struct {
        std::uint8_t before;
        reset_cause cause;
        std::uint8_t kept;
    } cases[] = {
        {0x00, reset_cause::power_on, 0x01},   {0x0A, reset_cause::power_on, 0x01},
        {0x00, reset_cause::reset_line, 0x02}, {0x01, reset_cause::reset_line, 0x03},
        {0x00, reset_cause::watchdog, 0x08},   {0x02, reset_cause::watchdog, 0x0A},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mcusr_at_start(c.before, c.cause, false), c.kept) << int(c.before) << " " << int(c.cause);
        // The same cases with a bootloader that clears the register: the program finds 0 whatever
        // the cause.
        EXPECT_EQ(mcusr_at_start(c.before, c.cause, true), 0) << int(c.before) << " " << int(c.cause);
    }
    // A write can only clear flags: the result is the old value and the written one taken together
    // bit by bit, as in 0x03 & 0xFE = 0x02.
    EXPECT_EQ(mcusr_after_write(0x0B, 0x00), 0x00) << "cleared by writing 0";
    EXPECT_EQ(mcusr_after_write(0x03, 0xFE), 0x02) << "one flag cleared";
    EXPECT_EQ(mcusr_after_write(0x00, 0xFF), 0x00) << "never set by writing 1";
    EXPECT_EQ(mcusr_text(0x0A), "MCUSR 0x0A");
}

// ---- the board's serial output ------------------------------------------------

TEST(BoardOutput, ALineIsLoggedAtItsLineEndStampedWithItsFirstByte) {
    tx_line line;
    const std::string reply = "A:12.35 g\r\n";
    std::optional<log_entry> entry;
    for (size_t i = 0; i < reply.size(); ++i) {
        // Looks at the answer to the byte before, so the '\r' is covered too: it does not end the
        // line, only the '\n' does. The answer to the last byte is checked after the loop.
        EXPECT_FALSE(entry) << "logged before its end";
        entry = add_tx_byte(line, static_cast<std::uint8_t>(reply[i]), (100 + i) * ms);
    }
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->at, 100 * ms);
    // Eleven bytes a millisecond apart, from 100 ms to 110 ms. The entry carries the first time as
    // its stamp and the last one in its text.
    EXPECT_EQ(entry->text, "tx \"A:12.35 g\\r\\n\" last 110000 us");
    EXPECT_FALSE(flush_tx(line)) << "nothing left";
}

TEST(BoardOutput, ALongLineIsCutAndTheRestFlushed) {
    tx_line line;
    std::optional<log_entry> entry;
    // The bytes come one cycle apart, so "last 15 us" below means that the final one fell between
    // cycles 240 and 255. No line end is sent: the length alone makes the entry.
    for (size_t i = 0; i < longest_tx_line; ++i) entry = add_tx_byte(line, '7', i);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text, "tx \"" + std::string(longest_tx_line, '7') + "\" last 15 us");
    // Starts a new line with a stamp of its own, 48 us, which the flush must report rather than
    // that of the line cut before.
    EXPECT_FALSE(add_tx_byte(line, 'a', 48 * cycles_per_us));
    EXPECT_FALSE(add_tx_byte(line, 0xE9, 50 * cycles_per_us));
    entry = flush_tx(line);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->at, 48 * cycles_per_us);
    EXPECT_EQ(entry->text, "tx \"a\\xE9\" last 50 us");
}

// ---- the EEPROM file ------------------------------------------------------------

TEST(BoardEeprom, FileRules) {
    const std::vector<std::uint8_t> blank(eeprom_size, 0xFF);
    EXPECT_EQ(eeprom_at_start(std::nullopt), blank) << "no file: blank";
    EXPECT_EQ(eeprom_at_start(std::string()), blank) << "an empty file: blank";

    // The length 3 is needed: without it the string would end before the zero byte, and a zero
    // read from the file could not be told from the blank 0xFF.
    auto shorter = eeprom_at_start(std::string("\x01\x02\x00", 3));
    ASSERT_TRUE(shorter);
    EXPECT_EQ((*shorter)[0], 1);
    EXPECT_EQ((*shorter)[1], 2);
    EXPECT_EQ((*shorter)[2], 0);
    EXPECT_EQ((*shorter)[3], 0xFF) << "the rest blank";
    EXPECT_EQ((*shorter)[eeprom_size - 1], 0xFF);

    const auto whole = eeprom_at_start(std::string(eeprom_size, '\x5A'));
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, std::vector<std::uint8_t>(eeprom_size, 0x5A));
    // One byte too many is refused as a whole, not cut to size; the empty answer leaves the caller
    // to deal with it.
    EXPECT_FALSE(eeprom_at_start(std::string(eeprom_size + 1, '\0'))) << "longer than the EEPROM";

    std::vector<std::uint8_t> now = blank;
    EXPECT_FALSE(eeprom_changed(blank, now.data()));
    // The very last byte, so that a comparison stopping short of eeprom_size fails here.
    now[eeprom_size - 1] = 0;
    EXPECT_TRUE(eeprom_changed(blank, now.data()));
}

// ---- the converters ----------------------------------------------------------------

TEST(BoardConverter, StuckConvertersGiveTheirLimitWhateverTheLoad) {
    EXPECT_EQ(stuck_value(module_behaviour::stuck_high), 8388607);
    EXPECT_EQ(stuck_value(module_behaviour::stuck_low), -8388608);
    // For these behaviours no fixed value is given, which is how a caller can tell that the
    // conversion does not come from a stuck converter.
    for (const auto working : {module_behaviour::normal, module_behaviour::data_line_low, module_behaviour::absent}) {
        EXPECT_FALSE(stuck_value(working));
    }
}

TEST(BoardConverter, OffsetPlusLoadTimesCountsPerGramRoundedPlusNoiseWithinTheLimits) {
    // The noise is handed in as a number and not drawn, so each result is exact. The last two rows
    // show the order: 4000 * 1992 + 420600 = 8388600, and with 10 more 8388610, cut to 8388607.
    // The limit therefore comes after the noise; 10 less gives 8388590, untouched.
    const struct {
        double load_grams;
        double counts_per_gram;
        int32_t offset;
        int32_t noise;
        int32_t value;
    } cases[] = {
        {0, 1992, 84000, 0, 84000},
        {12.35, 1992, 84000, 0, 84000 + 24601},  // 24601.2 counts
        {0.5, 1992, -120000, 0, -120000 + 996},
        {0.00025, 1992, 0, 0, 0},  // 0.498 counts
        {0.25, 2, 0, 0, 1},        // half a count rounds away from zero
        {-0.25, 2, 0, 0, -1},
        {250, 1992, 310000, -7, 310000 + 498000 - 7},
        {10000, 1992, 84000, 0, 8388607},  // beyond the converter's range
        {-10000, 1992, 84000, 0, -8388608},
        {4000, 1992, 420600, 10, 8388607},  // the noise does not pass the limit
        {4000, 1992, 420600, -10, 8388590},
    };
    for (const auto& c : cases) {
        // A fresh object for each case: noise_counts stays 0 here, since loaded_value takes the
        // noise as its own argument.
        module_settings settings;
        settings.load_grams = c.load_grams;
        settings.counts_per_gram = c.counts_per_gram;
        settings.offset_counts = c.offset;
        EXPECT_EQ(loaded_value(settings, c.noise), c.value) << c.load_grams << " g";
    }
}

// ---- keeping to the wall clock ----------------------------------------------------

TEST(BoardWallClock, AheadWaitsSlightlyBehindGoesOnFarBehindStartsAgain) {
    // Ties cycle 160 ms to the wall time of 5 s; every due time below is reckoned from this pair.
    wall_anchor anchor{5'000'000'000, 160 * ms};
    // 10 simulated ms after the anchor are due 10 ms of wall time after it.
    EXPECT_EQ(wall_wait(anchor, 170 * ms, 5'004'000'000), 5'010'000'000);
    // Due at this very nanosecond: no wait. Being late by up to largest_lag_ns gives no wait
    // either and leaves the anchor alone, so the simulation can make up the time.
    EXPECT_FALSE(wall_wait(anchor, 170 * ms, 5'010'000'000));
    EXPECT_FALSE(wall_wait(anchor, 170 * ms, 5'010'000'000 + largest_lag_ns)) << "catching up";
    EXPECT_EQ(anchor.cycle, 160 * ms);

    // One nanosecond past the allowed lag. The anchor moves to the present cycle and wall time, so
    // the lag is forgotten and not run off in a burst.
    EXPECT_FALSE(wall_wait(anchor, 170 * ms, 5'010'000'001 + largest_lag_ns));
    EXPECT_EQ(anchor.cycle, 170 * ms) << "too far behind: the lost time is given up";
    EXPECT_EQ(anchor.wall_ns, 5'010'000'001 + largest_lag_ns);
    // One simulated millisecond after the new anchor is due 1000000 ns after it, so the waiting
    // works again from there.
    EXPECT_EQ(wall_wait(anchor, 171 * ms, anchor.wall_ns), anchor.wall_ns + 1'000'000);

    // A long run keeps its nanoseconds exact.
    wall_anchor start{0, 0};
    // An hour is 57600000000 cycles, and multiplying that by 10^9 before dividing by the frequency
    // would overflow 64 bits. The extra cycle is 62.5 ns and shows in the result as 62, rounded
    // down.
    EXPECT_EQ(wall_wait(start, 3600 * 1000 * ms + 1, 0), 3'600'000'000'062);
}

}  // namespace
