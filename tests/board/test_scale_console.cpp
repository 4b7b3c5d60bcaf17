// The whole scale without hardware: the replies to the library's letters
// and to the teacher's commands, and what the commands change.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "captured_output.h"
#include "scale_console.h"

namespace {

// Modules that give `offset + grams x counts_per_gram`, one conversion per
// channel every 100 ms; an absent one gives nothing, a faulty one reads
// with its line low.
struct fake_modules {
    // Raw counts of an empty pan, different for each channel, so a reply built from the wrong
    // channel shows.
    std::array<int32_t, 3> offsets{84000, -120000, 310000};
    // Not the default factor, which is 1992 points per gram: a test that wants true grams without
    // calibrating sets this to 1992 or writes the channel's factor itself.
    float counts_per_gram = 437.5f;
    // No value means no module on the channel. Zero is a module with an empty pan, so channel 2
    // starts absent.
    std::array<std::optional<double>, 3> grams{0.0, 0.0, std::nullopt};
    // A raw value that replaces the sum of offset and load; it has an effect only while the
    // channel has a module.
    std::array<std::optional<int32_t>, 3> stuck{};
    // Takes precedence over `stuck` and `wobble`: the channel then delivers a faulty read and no
    // value.
    std::array<bool, 3> line_low{};
    // Added to the next conversions of a channel, one per conversion.
    std::array<std::vector<int32_t>, 3> wobble{};
};

// The EEPROM as the console sees it: what was saved last, and how much the
// board had said when it was saved.
struct saved_settings {
    scale_settings settings;
    // What `settings_prepare_save` works from and updates, so it has to be carried from one save
    // to the next and handed back at a restart.
    settings_memory memory{settings_never_saved, 1, 0};
    // Null until SetUp links it; a save made before that records an empty text.
    const captured_text* captured = nullptr;
    // One entry is added per save, so the growth of this vector is also how the fixture counts
    // saves.
    std::vector<std::string> said_before_save;

    saved_settings() { settings_defaults(settings); }
    // The store carries a bare pointer to this object, which must stay in place for as long as the
    // store is used.
    settings_store store() { return settings_store{save, this}; }

  private:
    // Static, because the store takes a plain function with a context pointer. The encoded record
    // is built and dropped: the call matters here for what it does to `memory`, which is then kept
    // beside the settings.
    static void save(void* context, const scale_settings& settings, settings_memory& memory) {
        auto& saved = *static_cast<saved_settings*>(context);
        uint8_t record[settings_record_size];
        settings_prepare_save(settings, memory, record);
        saved.settings = settings;
        saved.memory = memory;
        // Snapshot of the words not yet taken by the test. A confirmation found in it would have
        // been said before the setting was kept.
        saved.said_before_save.push_back(saved.captured ? saved.captured->text : "");
    }
};

// The two ways `restart` can bring the board back: with RAM lost, or with the record of the zeros
// intact.
enum class restart_kind { power_on, reset_keeping_power };

// A whole scale on a simulated clock. `type` feeds bytes through the line parser into the command
// runner, `run_conversions` feeds module values and then polls, and both write to `captured` and
// save through `eeprom`. Since a tare or calibration ends in the poll, its final words come from
// `run_conversions`, not from `type`; `measured` joins the two.
class Console : public ::testing::Test {
  protected:
    scale_state scale{};
    fake_modules modules;
    captured_text captured;
    saved_settings eeprom;
    line_buffer line{};
    // Typing does not advance it: a command runs at the time of the last conversion, and several
    // commands in a row share the same instant.
    uint32_t now_ms = 0;
    // Saves since the test began, counted apart from `said_before_save` so that a test may clear
    // that vector.
    int saves = 0;

    void SetUp() override {
        eeprom.captured = &captured;
        // The null pointer says that no zeros were kept, so the channels must take theirs from the
        // conversions that follow.
        scale_start(scale, eeprom.settings, eeprom.memory, nullptr, now_ms);
        command_line_clear(line);
        // Ten conversions bring the clock to 1000 ms exactly. Channel 2 has not yet passed its
        // second of silence, which is why some tests run one more before they rely on it being
        // absent.
        run_conversions(10);  // power-on: zeros taken on an empty scale
    }

    // The board starts again from what its EEPROM holds: after a power-on
    // (RAM random), or after a reset that kept the RAM and its record of
    // the zeros in force. Its zeros are then taken if it has to.
    void restart(restart_kind kind) {
        // Random bytes stand for RAM after a power loss. The reset overwrites them with a real
        // record, which must be made before `scale` is cleared below, as the zeros live in its
        // channels.
        uint8_t record[restart_record_size];
        for (uint8_t& byte : record) byte = static_cast<uint8_t>(std::rand());
        if (kind == restart_kind::reset_keeping_power) restart_record_keep(record, scale.channels);
        kept_zero zeros[scale_channel_count];
        // A reset is given no flag at all, the harder case: the record's own check has to tell it
        // from a power-on.
        const uint8_t flags = kind == restart_kind::power_on ? reset_flag_power_on : 0;
        const bool kept = restart_kept_ram(flags, record, zeros);
        EXPECT_EQ(kept, kind == restart_kind::reset_keeping_power);
        // Everything in RAM goes. What comes back can come only from `eeprom` and from the zeros
        // read out of the record.
        scale = scale_state{};
        scale_start(scale, eeprom.settings, eeprom.memory, kept ? zeros : nullptr, now_ms);
        // Past the second after which a channel never heard from is absent.
        run_conversions(11);
        // Drops what was said during the start, so that the next reply can be compared whole.
        captured.take();
    }

    // Conversions of every module, then what the board does between them
    // (tares and calibrations ending); its words stay in `captured`.
    void run_conversions(int count) {
        for (int i = 0; i < count; ++i) {
            // The channels convert at the same instant, 100 ms after the previous round.
            now_ms += 100;
            for (uint8_t channel = 0; channel < 3; ++channel) {
                // An absent module delivers nothing, not even a fault: the scale has to notice the
                // silence from the clock.
                if (!modules.grams[channel]) continue;
                // Skipping the rest leaves `wobble` untouched, so its values wait for the first
                // good conversion.
                if (modules.line_low[channel]) {
                    scale_take_faulty_read(scale, channel, now_ms);
                    continue;
                }
                // The cast cuts toward zero: 12.35 g at 437.5 gives 5403.125, so 5403 counts, and
                // 84000 + 5403 = 89403. Reading the load here is sound because absent channels
                // were skipped above.
                int32_t value = modules.stuck[channel].value_or(
                    modules.offsets[channel] + static_cast<int32_t>(*modules.grams[channel] * modules.counts_per_gram));
                // A reference, since the value used must be removed from the module itself; a copy
                // would add the same wobble for ever.
                auto& wobble = modules.wobble[channel];
                if (!wobble.empty()) {
                    value += wobble.front();
                    wobble.erase(wobble.begin());
                }
                scale_take_conversion(scale, channel, value, now_ms);
            }
            const size_t before = eeprom.said_before_save.size();
            // Polled once the channels have their values for this instant. This is where a pending
            // tare or calibration ends, saves and speaks.
            scale_poll(scale, now_ms, captured.output(), eeprom.store());
            // The difference is added rather than the size, so clearing the vector between calls
            // does not upset the count.
            saves += static_cast<int>(eeprom.said_before_save.size() - before);
        }
    }

    // A tare or a calibration: the command, then the conversions it takes.
    std::string measured(const std::string& bytes) {
        // The load has to be set before this call. The opening words are taken first, then exactly
        // the conversions a measurement skips and samples, then its result. A command refused at
        // once goes through the same conversions, so a measurement started in spite of the refusal
        // would add its words to the reply.
        std::string said = type(bytes);
        run_conversions(fresh_conversions_skipped + fresh_sample_length);
        return said + captured.take();
    }

    // Asks for the reading directly, without the parser. Words still waiting in `captured` would
    // come out in front of it.
    std::string reading(uint8_t channel) {
        scale_write_reading(scale, channel, now_ms, captured.output());
        return captured.take();
    }

    // Bytes as they come from the serial line; what the board says back.
    std::string type(const std::string& bytes) {
        // The command runner is called for each byte, also for those that complete nothing. A
        // capital A is answered as soon as it arrives, other commands at their line end.
        for (const char c : bytes) {
            const parsed_command command = command_line_take_byte(line, static_cast<uint8_t>(c), now_ms);
            const size_t before = eeprom.said_before_save.size();
            scale_run_command(scale, command, now_ms, captured.output(), eeprom.store());
            saves += static_cast<int>(eeprom.said_before_save.size() - before);
        }
        return captured.take();
    }

    // Encoded with a fixed second argument, so equal settings give equal bytes and a test can show
    // that nothing at all changed. The length is given because the record may contain zero bytes.
    std::string settings_bytes() const {
        uint8_t record[settings_record_size];
        settings_encode(scale.settings, 0, record);
        return std::string(reinterpret_cast<const char*>(record), sizeof record);
    }
};

// The characters the library keeps of a reply; two or more make a number.
size_t number_characters(const std::string& reply) {
    size_t count = 0;
    // The open range keeps the minus sign, the point, the slash and the digits. "A:12.35 g" counts
    // 5 and "A:hors limites" counts 0; accented letters fall outside whether char is signed or
    // not.
    for (const char c : reply) count += (c > ',' && c < ':') ? 1 : 0;
    return count;
}

TEST_F(Console, ReadingsInGramsWithTwoDecimals) {
    // The unit is counts per hundred grams: 437.5 x 100 = 43750. Written straight into the
    // settings, so no command and no save are involved.
    scale.settings.channels[0].counts_per_hundred_grams = 43750;
    scale.settings.channels[1].counts_per_hundred_grams = 43750;
    modules.grams = {12.35, -3.2, std::nullopt};
    // Four conversions are enough for the filter to let go of the former load; after one it still
    // holds some of it.
    run_conversions(4);
    EXPECT_EQ(reading(0), "A:12.35 g\r\n");
    EXPECT_EQ(reading(1), "B:-3.20 g\r\n");
    EXPECT_EQ(type("A"), "A:12.35 g\r\n") << "the letter itself";
}

TEST_F(Console, DefaultFactorBeforeCalibration) {
    // The module now matches the default factor: 250 g give 498000 counts above the zero, read
    // back as 250.00 g with no calibration.
    modules.counts_per_gram = 1992.0f;
    modules.grams[0] = 250.0;
    run_conversions(4);
    EXPECT_EQ(reading(0), "A:250.00 g\r\n");
}

// A scale just powered: one conversion of channel 0 heard, no zero yet.
scale_state starting_scale() {
    // A scale apart from the fixture's, whose channels have taken their zeros by the time a test
    // body runs.
    scale_state starting{};
    scale_settings settings;
    settings_defaults(settings);
    scale_start(starting, settings, settings_memory{settings_never_saved, 1, 0}, nullptr, 0);
    scale_take_conversion(starting, 0, 1000, 400);
    return starting;
}

// The library would turn two or more number characters into a mass, so a channel without a valid
// measure must answer in words that hold fewer. Each fault is shown, checked, then repaired to see
// that the reading returns.
TEST_F(Console, NoMassNoNumber) {
    struct abi_case {
        const char* what;
        std::optional<int32_t> stuck;
        bool line_low;
        std::vector<int32_t> wobble;
        const char* reply;
    };
    const abi_case cases[] = {
        {"stuck high", converter_highest, false, {}, "A:hors limites\r\n"},
        {"stuck low", converter_lowest, false, {}, "A:hors limites\r\n"},
        {"data-out line stuck low", std::nullopt, true, {}, "A:defaut convertisseur\r\n"},
        {"a converter giving noise",
         std::nullopt,
         false,
         {600000, -600000, 300000, 900000, -300000},
         "A:mesure instable\r\n"},
    };
    for (const abi_case& c : cases) {
        modules.stuck[0] = c.stuck;
        modules.line_low[0] = c.line_low;
        modules.wobble[0] = c.wobble;
        // One conversion is enough to show a stuck value or a low line. The noise runs for as long
        // as its list, which leaves nothing over to disturb the repair.
        run_conversions(c.wobble.empty() ? 1 : static_cast<int>(c.wobble.size()));
        const std::string reply = reading(0);
        EXPECT_EQ(reply, c.reply) << c.what;
        EXPECT_LT(number_characters(reply), 2u) << c.what << ": the library would read a mass";
        modules.stuck[0].reset();
        modules.line_low[0] = false;
        // Six good conversions push the bad values out of the filter. The reading is 0.00 g again,
        // so the fault did not shift the zero.
        run_conversions(6);
        EXPECT_EQ(reading(0), "A:0.00 g\r\n") << c.what << ", then repaired";
    }
    const std::string absent = reading(2);
    EXPECT_EQ(absent, "C:absent\r\n");
    EXPECT_LT(number_characters(absent), 2u);

    const scale_state starting = starting_scale();
    // Asked 50 ms after the single conversion: the channel is heard, so not absent, but has no
    // zero to subtract yet.
    scale_write_reading(starting, 0, 450, captured.output());
    const std::string reply = captured.take();
    EXPECT_EQ(reply, "A:mise a zero\r\n");
    EXPECT_LT(number_characters(reply), 2u);
}

TEST_F(Console, AConverterFaultyFromPowerOnGivesNoZero) {
    scale_state scale_with_fault{};
    scale_settings settings;
    settings_defaults(settings);
    scale_start(scale_with_fault, settings, settings_memory{settings_never_saved, 1, 0}, nullptr, 0);
    // 29 faulty reads, from 100 to 2900 ms. They count as signs of life: well past the second of
    // silence, the channel is told as faulty and not as absent.
    for (uint32_t at = 100; at < 3000; at += 100) scale_take_faulty_read(scale_with_fault, 0, at);
    scale_write_reading(scale_with_fault, 0, 3000, captured.output());
    EXPECT_EQ(captured.take(), "A:defaut convertisseur\r\n");
    // No zero may come from faulty reads; the channel still waits for real conversions.
    EXPECT_EQ(scale_with_fault.channels[0].origin, zero_to_take);
}

TEST_F(Console, ModuleRemovedWhileRunning) {
    modules.grams[1].reset();
    // 600 ms of silence are enough for a channel that was heard before, less than the second
    // allowed to one never heard.
    run_conversions(6);
    EXPECT_EQ(reading(1), "B:absent\r\n");
    modules.grams[1] = 0.0;
    run_conversions(4);
    EXPECT_EQ(reading(1), "B:0.00 g\r\n") << "back, with the zero it had";
}

TEST_F(Console, TareOneChannel) {
    modules.counts_per_gram = 1992.0f;
    modules.grams[1] = 75.0;  // a beaker
    run_conversions(4);
    EXPECT_EQ(reading(1), "B:75.00 g\r\n");
    // The new zero is the raw value under the beaker: -120000 + 75 x 1992 = 29400. The 95 g put on
    // later then read as 95 - 75 = 20 g.
    EXPECT_EQ(measured("tare 1\n"),
              "tare en cours, ne touchez pas à la balance...\r\n"
              "voie 1 (contacts 2-3) : tare faite, la masse posée compte pour zéro (zéro : 29400 points)\r\n");
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(reading(1), "B:0.00 g\r\n");
    modules.grams[1] = 95.0;
    run_conversions(4);
    EXPECT_EQ(reading(1), "B:20.00 g\r\n");
}

// The beaker put down just before the command: the tare is made on what
// comes after the command, never on what the filter held.
TEST_F(Console, TareOnConversionsAfterTheCommand) {
    modules.counts_per_gram = 1992.0f;
    run_conversions(4);
    modules.grams[1] = 80.0;
    // A single conversion with the beaker, so the filter still mixes it with the empty pan. A tare
    // on that mixture would miss 39360, which is -120000 + 80 x 1992.
    run_conversions(1);
    EXPECT_NE(reading(1), "B:80.00 g\r\n") << "the filter has not caught up yet";
    EXPECT_NE(measured("tare 1\n").find("(zéro : 39360 points)"), std::string::npos);
    EXPECT_EQ(reading(1), "B:0.00 g\r\n");
}

TEST_F(Console, TareEveryChannel) {
    modules.grams = {10.0, 20.0, std::nullopt};
    run_conversions(4);
    // The absent channel is refused at once and does not stop the others, whose results come in
    // channel order: 84000 + 10 x 437.5 = 88375 and -120000 + 20 x 437.5 = -111250.
    EXPECT_EQ(measured("tare\n"),
              "voie 2 (contacts 4-5) : pas de module, tare impossible\r\n"
              "tare en cours, ne touchez pas à la balance...\r\n"
              "voie 0 (contacts 0-1) : tare faite, la masse posée compte pour zéro (zéro : 88375 points)\r\n"
              "voie 1 (contacts 2-3) : tare faite, la masse posée compte pour zéro (zéro : -111250 points)\r\n");
    EXPECT_EQ(saves, 2) << "each channel's tare saved before it is told";
    EXPECT_EQ(reading(0), "A:0.00 g\r\n");
}

TEST_F(Console, UnstableLoadRefusedSettingsKept) {
    modules.grams[0] = 500.0;
    run_conversions(5);
    // Taken with the load on but before any command, as the state both refusals must leave
    // untouched.
    const std::string before = settings_bytes();
    struct abi_case {
        const char* typed;
        const char* action;
    };
    for (const abi_case& c :
         {abi_case{"tare 0\n", "tare non faite"}, abi_case{"etalonne 0 500\n", "étalonnage non fait"}}) {
        // The known mass still swinging on its hook: about a gram either way.
        modules.wobble[0] = {0, 0, 400, -400, 400, -400, 400, -400, 400};
        // The spread reported is highest minus lowest: 400 - (-400) = 800 points.
        const std::string said = measured(c.typed);
        EXPECT_NE(said.find("voie 0 (contacts 0-1) : mesure instable, recommencez (écart de 800 points pendant la "
                            "mesure, " +
                            std::string(c.action) + ")\r\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(settings_bytes(), before) << c.typed;
    }
    EXPECT_EQ(saves, 0);
    // One wild conversion among them is left out, not a refusal.
    modules.wobble[0] = {0, 0, 0, 0, 4194303, 0, 0, 0, 0};
    // The result also shows that the refused tare left the zero at 84000: (302750 - 84000) / 500 =
    // 437.50. Had the tare been taken under the load, the mass would have changed nothing.
    EXPECT_NE(measured("etalonne 0 500\n").find("437.50 points par gramme"), std::string::npos);
}

TEST_F(Console, MeasurementsOneAtATimeAndGivenUp) {
    // `type` runs no conversions, so this tare stays pending while the next commands are refused,
    // the typed factor among them.
    EXPECT_EQ(type("tare 0\n"), "tare en cours, ne touchez pas à la balance...\r\n");
    EXPECT_EQ(type("etalonne 0 100\n"),
              "voie 0 (contacts 0-1) : une tare ou un étalonnage est déjà en cours, attendez sa fin\r\n");
    EXPECT_EQ(type("facteur 0 400\n"),
              "voie 0 (contacts 0-1) : une tare ou un étalonnage est déjà en cours, attendez sa fin\r\n");
    EXPECT_EQ(type("A"), "A:0.00 g\r\n") << "readings go on meanwhile";
    modules.grams[0].reset();  // unplugged in the middle
    // The silence makes the channel absent and the poll gives the tare up. No command is typed
    // here, so the words are taken straight from `captured`.
    run_conversions(6);
    EXPECT_EQ(captured.take(), "voie 0 (contacts 0-1) : pas de module, tare impossible\r\n");
    EXPECT_EQ(saves, 0);
}

TEST_F(Console, CalibrationWithAKnownMass) {
    modules.grams[0] = 500.0;
    run_conversions(4);
    // 500 g give 218750 counts above the zero, and 218750 / 1992 = 109.81.
    EXPECT_EQ(reading(0), "A:109.81 g\r\n") << "the default factor is for another cell";
    EXPECT_EQ(measured("etalonne 0 500\n"),
              "étalonnage en cours, ne touchez pas à la balance...\r\n"
              "voie 0 (contacts 0-1) : étalonnage fait avec 500 g : 437.50 points par gramme\r\n");
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(scale.settings.channels[0].calibrated);
    // 218750 counts for 500 g make 43750 per hundred grams, the form in which the factor is
    // stored.
    EXPECT_EQ(scale.settings.channels[0].counts_per_hundred_grams, 43750);
    EXPECT_EQ(reading(0), "A:500.00 g\r\n");
    modules.grams[0] = 12.35;
    run_conversions(4);
    EXPECT_EQ(reading(0), "A:12.35 g\r\n");
}

// The mass put down 0.15 s before the command: the factor is the known
// mass's, not that of what the filter held.
TEST_F(Console, CalibrationOnConversionsAfterTheCommand) {
    run_conversions(4);
    modules.grams[0] = 500.0;
    // The filter has seen the mass once. A factor worked out from its content would come out below
    // 437.50.
    run_conversions(1);
    EXPECT_NE(measured("etalonne 0 500\n").find(": 437.50 points par gramme"), std::string::npos);
}

TEST_F(Console, CalibrationOfACellMountedTheOtherWay) {
    // The load lowers the count: 200 g give -87500, hence a factor of -437.50, and the sign
    // cancels in the reading. The command also shows that a decimal comma is accepted.
    modules.counts_per_gram = -437.5f;
    modules.grams[1] = 200.0;
    run_conversions(4);
    EXPECT_NE(measured("etalonne 1 200,0\n")
                  .find("voie 1 (contacts 2-3) : étalonnage fait avec 200 g : -437.50 points par gramme\r\n"),
              std::string::npos);
    EXPECT_EQ(reading(1), "B:200.00 g\r\n");
}

TEST_F(Console, AFactorTypedIn) {
    modules.grams[0] = 500.0;
    run_conversions(4);
    // A typed factor needs no measurement: it is saved and confirmed at once, and the next reading
    // uses it on the value the filter already holds.
    EXPECT_EQ(type("facteur 0 437.5\n"), "voie 0 (contacts 0-1) : facteur réglé à 437.50 points par gramme\r\n");
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(scale.settings.channels[0].calibrated);
    EXPECT_EQ(reading(0), "A:500.00 g\r\n");
    const std::string before = settings_bytes();
    const char* const refused =
        "facteur refusé : de 1 à 1000000 points par gramme, négatif pour un capteur monté à l'envers\r\n";
    // 0.5 is under the lower bound and 9999999 over the upper one. Both get the same reply, while
    // a word that is no number gets its own.
    EXPECT_EQ(type("facteur 0 0.5\n"), refused);
    EXPECT_EQ(type("facteur 0 9999999\n"), refused);
    EXPECT_EQ(type("facteur 0 x\n"),
              "facteur refusé : nombre illisible ; en points par gramme, par exemple facteur 0 437.5\r\n");
    EXPECT_EQ(type("facteur 0\n"), "usage : facteur VOIE POINTS, par exemple facteur 0 437.5 (points par gramme)\r\n");
    EXPECT_EQ(settings_bytes(), before);
    EXPECT_EQ(saves, 1);
}

TEST_F(Console, RefusedCalibrationsChangeNothing) {
    modules.grams[0] = 500.0;
    // Channel 1 out of range and channel 2 absent, so one list can go through refusals due to the
    // typed mass and refusals due to the channel.
    modules.stuck[1] = converter_highest;
    run_conversions(4);
    struct abi_case {
        const char* typed;
        const char* reply;
    };
    const char* const out_of_bounds =
        "étalonnage refusé : la masse connue doit être comprise entre 0.1 g et 50000 g\r\n";
    // Values that can be read but lie outside the bounds share one reply, negative and very long
    // ones included; an unreadable word, a missing mass and an unknown channel have theirs.
    const abi_case cases[] = {
        {"etalonne 0 0\n", out_of_bounds},
        {"etalonne 0 0.05\n", out_of_bounds},
        {"etalonne 0 -500\n", out_of_bounds},
        {"etalonne 0 60000\n", out_of_bounds},
        {"etalonne 0 12345678\n", out_of_bounds},
        {"etalonne 0 cinq\n",
         "étalonnage refusé : masse illisible ; en grammes, par exemple etalonne 0 500 ou etalonne 0 12.5\r\n"},
        {"etalonne 0\n", "usage : etalonne VOIE MASSE, par exemple etalonne 0 500 (masse en grammes)\r\n"},
        {"etalonne 3 500\n", "voie inconnue : tapez 0 (contacts 0-1), 1 (contacts 2-3) ou 2 (contacts 4-5)\r\n"},
        {"etalonne 2 500\n", "voie 2 (contacts 4-5) : pas de module, étalonnage impossible\r\n"},
        {"etalonne 1 500\n", "voie 1 (contacts 2-3) : mesure hors limites, étalonnage impossible\r\n"},
    };
    const std::string before = settings_bytes();
    for (const abi_case& c : cases) {
        // Compared whole, after enough conversions for a measurement to end: a calibration that
        // started anyway would add its words here.
        EXPECT_EQ(measured(c.typed), c.reply) << c.typed;
        EXPECT_EQ(settings_bytes(), before) << c.typed;
    }
    modules.stuck[1].reset();
    // The low line is told apart from a value out of range, after a single faulty read.
    modules.line_low[1] = true;
    run_conversions(1);
    EXPECT_EQ(measured("etalonne 1 500\n"),
              "voie 1 (contacts 2-3) : défaut du convertisseur (ligne DOUT restée basse), étalonnage impossible\r\n");
    EXPECT_EQ(saves, 0);
}

TEST_F(Console, CalibrationWithoutTheMassOnTheScale) {
    const std::string before = settings_bytes();
    // The pan is still empty, so the measure is the zero itself and the change is 0 points; a
    // factor drawn from it would be 0.
    EXPECT_NE(measured("etalonne 1 500\n")
                  .find("voie 1 (contacts 2-3) : étalonnage refusé, la masse posée change trop peu la mesure (0 point "
                        "pour 500 g) : faites la tare plateau vide, posez la masse, attendez que la mesure soit "
                        "stable\r\n"),
              std::string::npos);
    // 0.2 g is above the least mass accepted, so the refusal comes from the counts: 0.2 x 437.5 =
    // 87.5, cut to 87.
    modules.grams[1] = 0.2;  // 87 counts: too few to calibrate on
    run_conversions(4);
    EXPECT_NE(measured("etalonne 1 0.2\n").find("(87 points pour 0.2 g)"), std::string::npos);
    EXPECT_EQ(settings_bytes(), before);
    EXPECT_EQ(saves, 0);
}

TEST_F(Console, NothingToTareOrCalibrateWhileTheZeroIsTaken) {
    scale_state starting = starting_scale();
    const char* typed = "tare 0\netalonne 0 10\n";
    for (const char* c = typed; *c; ++c) {
        // Goes round `type`, which would drive the fixture's own scale. `saves` does not move on
        // this path, hence the check on `said_before_save` itself.
        scale_run_command(starting, command_line_take_byte(line, static_cast<uint8_t>(*c), 450), 450, captured.output(),
                          eeprom.store());
    }
    EXPECT_TRUE(eeprom.said_before_save.empty());
    EXPECT_EQ(captured.take(),
              "voie 0 (contacts 0-1) : mise à zéro en cours, tare impossible ; réessayez dans une seconde\r\n"
              "voie 0 (contacts 0-1) : mise à zéro en cours, étalonnage impossible ; réessayez dans une seconde\r\n");
}

TEST_F(Console, ZeroAtPowerOn) {
    run_conversions(1);  // channel 2, never heard from, is absent after a second
    // The reply warns about channels that have a module but no tare, since for them the zero will
    // still be taken at power-on. The absent channel 2 is left out.
    EXPECT_EQ(type("zero fixe\n"),
              "zéro au démarrage : celui de la dernière tare, gardé à la mise hors tension (zero fixe)\r\n"
              "voie 0 (contacts 0-1) : pas de tare, zéro pris à la mise sous tension (tapez tare 0 pour le fixer)\r\n"
              "voie 1 (contacts 2-3) : pas de tare, zéro pris à la mise sous tension (tapez tare 1 pour le fixer)\r\n")
        << "no tare ever made: what the board will use";
    EXPECT_TRUE(scale.settings.zero_from_last_tare);
    EXPECT_EQ(type("zero auto\n"), "zéro au démarrage : pris sur les premières mesures, plateau vide (zero auto)\r\n");
    EXPECT_FALSE(scale.settings.zero_from_last_tare);
    // One save per change of mode; the mistyped mode below adds none.
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(type("zero toujours\n"), "usage : zero auto, ou zero fixe\r\n");
    EXPECT_EQ(saves, 2);
}

TEST_F(Console, Settings) {
    modules.grams[0] = 500.0;
    run_conversions(4);
    measured("etalonne 0 500\n");
    // The raw measure is 84000 + 500 x 437.5 = 302750. The calibration leaves the zero alone, so
    // no tare is listed, and the single save so far accounts for the one copy.
    EXPECT_EQ(type("reglages\n"),
              "voie 0 (contacts 0-1) : 500.00 g (mesure 302750 points) ; zéro 84000 points ; pas de tare ; "
              "437.50 points par gramme (étalonnée)\r\n"
              "voie 1 (contacts 2-3) : 0.00 g (mesure -120000 points) ; zéro -120000 points ; pas de tare ; "
              "1992.00 points par gramme (réglage d'usine)\r\n"
              "voie 2 (contacts 4-5) : pas de module ; zéro pas encore pris ; pas de tare ; "
              "1992.00 points par gramme (réglage d'usine)\r\n"
              "zéro au démarrage : pris sur les premières mesures, plateau vide (zero auto)\r\n"
              "EEPROM : réglages gardés en une copie (la seconde s'écrira au prochain réglage)\r\n");
}

TEST_F(Console, SettingsSayWhatTheEepromHeld) {
    const std::pair<settings_origin, const char*> cases[] = {
        {settings_from_both_copies, "EEPROM : réglages gardés en deux copies, toutes deux lisibles\r\n"},
        {settings_from_one_copy, "EEPROM : réglages gardés en une copie (la seconde s'écrira au prochain réglage)\r\n"},
        {settings_other_copy_damaged,
         "EEPROM : une des deux copies des réglages est abîmée, l'autre a servi (la copie "
         "abîmée sera récrite au prochain réglage)\r\n"},
        {settings_never_saved, "EEPROM : aucun réglage gardé, réglages d'usine\r\n"},
        {settings_copies_damaged, "EEPROM : aucune des deux copies des réglages n'est lisible, réglages d'usine\r\n"},
    };
    for (const auto& [origin, text] : cases) {
        // The origin is set by hand, so the five texts are reached without staging damaged copies.
        scale.memory.origin = origin;
        const std::string settings = type("reglages\n");
        // The EEPROM line closes the listing, so comparing the tail is enough and the channel
        // lines may change freely.
        EXPECT_EQ(settings.substr(settings.size() - std::strlen(text)), text);
    }
}

TEST_F(Console, PointsInTheSingularBelowTwo) {
    // French keeps the singular for amounts below two in size, so 0 and -1 take "point" and -2
    // takes "points".
    const std::pair<int32_t, const char*> cases[] = {{-2, "zéro -2 points ; tare -2 points ;"},
                                                     {-1, "zéro -1 point ; tare -1 point ;"},
                                                     {0, "zéro 0 point ; tare 0 point ;"},
                                                     {1, "zéro 1 point ; tare 1 point ;"},
                                                     {2, "zéro 2 points ; tare 2 points ;"}};
    for (const auto& [zero, text] : cases) {
        // The zero in force belongs to the channel and the last tare to the settings. They are set
        // separately here because the listing prints them separately.
        channel_set_zero(scale.channels[2], zero, zero_from_tare);
        scale.settings.channels[2].tared = true;
        scale.settings.channels[2].tare_zero = zero;
        EXPECT_NE(type("reglages\n").find(text), std::string::npos) << text;
    }
}

TEST_F(Console, HelpNamesEveryCommandAndTheVersion) {
    const std::string help = type("aide\n");
    // Cut at the first carriage return: the opening line is compared exactly, the rest by the
    // words it must contain.
    EXPECT_EQ(help.substr(0, help.find('\r')),
              "balance_sen0160 version " BOARD_PROGRAM_VERSION ", pour le pilote vardelo_arduino_SEN0160");
    for (const char* word : {"tare ", "tare 0", "etalonne 0 500", "facteur 0 437.5", "zero auto", "zero fixe",
                             "reglages", "aide", "A, B ou C"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
    EXPECT_EQ(type("?\n"), help);
    EXPECT_EQ(type("help\n"), help);
}

TEST_F(Console, EveryLineIsAnswered) {
    const char* const unknown = "commande inconnue : tapez aide pour la liste des commandes\r\n";
    const char* const capitals =
        "commande inconnue : les commandes s'écrivent en minuscules (un A, B ou C majuscule demande une masse) ; "
        "tapez aide\r\n";
    struct abi_case {
        const char* typed;
        std::string reply;
    };
    // A line holding nothing printable gets no reply. In "Aide" the capital A asks for a reading
    // as soon as it comes, and the line is still refused at its end; "REGLES" holds none of the
    // three letters, so it gets the refusal alone.
    const abi_case cases[] = {
        {"bonjour\n", unknown},
        {"\x01\x7F\xFF\n", ""},
        {"Tare 0\n", capitals},
        {"REGLES\n", capitals},
        {"Aide\n", std::string("A:0.00 g\r\n") + capitals},
        {"\r\n", ""},
    };
    for (const abi_case& c : cases) EXPECT_EQ(type(c.typed), c.reply) << c.typed;
    EXPECT_EQ(saves, 0);
}

// A confirmation on the line is a setting already kept: a host that reads
// it and opens the port again at once (a restart) finds it in the EEPROM.
TEST_F(Console, SavedBeforeTheConfirmation) {
    modules.grams[0] = 500.0;
    run_conversions(4);
    struct save_case {
        const char* typed;
        const char* confirmation;
    };
    // The order matters: the calibration needs the 500 g to stand above the zero, and the tare
    // makes that same load the zero.
    const save_case cases[] = {
        {"etalonne 0 500\n", "étalonnage fait"}, {"facteur 0 437.5\n", "facteur réglé"}, {"tare 0\n", "tare faite"},
        {"zero fixe\n", "zéro au démarrage"},    {"zero auto\n", "zéro au démarrage"},
    };
    for (const save_case& c : cases) {
        // Emptied so that entry 0 is the save of this command and the count below must be exactly
        // one.
        eeprom.said_before_save.clear();
        const std::string said = measured(c.typed);
        // Stops the test here when no save was made, since entry 0 is read next.
        ASSERT_EQ(eeprom.said_before_save.size(), 1u) << c.typed;
        EXPECT_EQ(eeprom.said_before_save[0].find(c.confirmation), std::string::npos) << c.typed;
        EXPECT_NE(said.find(c.confirmation), std::string::npos) << c.typed << said;
    }
}

// The teacher's tare, then the monitor closed and the acquisition software
// started: each opening of the port restarts the board, whatever the zero
// mode; the beaker tared stays tared. A power-on in zero auto takes a new
// zero, as a kitchen scale does.
TEST_F(Console, TheZeroInForceThroughRestarts) {
    modules.counts_per_gram = 1992.0f;
    for (const char* mode : {"zero auto\n", "zero fixe\n"}) {
        type(mode);
        modules.grams[1] = 80.0;  // a beaker
        run_conversions(4);
        measured("tare 1\n");
        // Changed before the restart, so a zero taken afresh would show as 0.00 g instead of 25.50
        // g.
        modules.grams[1] = 105.5;  // 25.5 g of water poured in
        restart(restart_kind::reset_keeping_power);
        EXPECT_EQ(reading(1), "B:25.50 g\r\n") << mode;
        // The second restart writes its record from zeros that were themselves restored, which
        // shows that they went back into the channels.
        restart(restart_kind::reset_keeping_power);
        EXPECT_EQ(reading(1), "B:25.50 g\r\n") << mode << ", twice";
        modules.grams[1] = 0.0;
        restart(restart_kind::reset_keeping_power);
        // The zero is still the beaker's, so an empty pan reads minus 80 g.
        EXPECT_EQ(reading(1), "B:-80.00 g\r\n") << mode << ": the beaker taken off";
    }
    // Powered with a load on: zero auto takes it as its zero...
    type("zero auto\n");
    modules.grams[1] = 80.0;
    restart(restart_kind::power_on);
    EXPECT_EQ(reading(1), "B:0.00 g\r\n");
    // ...and keeps that zero through the next restarts.
    modules.grams[1] = 90.0;
    restart(restart_kind::reset_keeping_power);
    // -120000 + 90 x 1992 = 59280, less the zero 39360, leaves 19920 counts, or 10 g.
    EXPECT_EQ(reading(1), "B:10.00 g\r\n");
    EXPECT_NE(type("reglages\n")
                  .find("voie 1 (contacts 2-3) : 10.00 g (mesure 59280 points) ; zéro 39360 points ; "
                        "tare 39360 points ;"),
              std::string::npos)
        << "the tare made on the beaker is kept for zero fixe";
}

// Tare on an empty pan, an 80 g beaker put on, a restart, zero fixe typed,
// then a restart with the beaker and 25 g: the last tare gives 105 g, at
// a restart and at a power-on alike.
TEST_F(Console, ZeroFixeKeepsTheLastTare) {
    modules.counts_per_gram = 1992.0f;
    // Fixes the tare of channel 0 at 84000. It is saved even in zero auto, which lets `zero fixe`
    // use it later.
    measured("tare 0\n");
    modules.grams[0] = 80.0;
    restart(restart_kind::reset_keeping_power);
    // Channel 0 has a tare and is not mentioned; channel 1 has none and is.
    EXPECT_EQ(type("zero fixe\n"),
              "zéro au démarrage : celui de la dernière tare, gardé à la mise hors tension (zero fixe)\r\n"
              "voie 1 (contacts 2-3) : pas de tare, zéro pris à la mise sous tension (tapez tare 1 pour le fixer)\r\n");
    modules.grams[0] = 105.0;
    restart(restart_kind::reset_keeping_power);
    EXPECT_EQ(reading(0), "A:105.00 g\r\n");
    restart(restart_kind::power_on);
    // RAM is gone, so the zero comes from the tare in the EEPROM: (293160 - 84000) / 1992 = 105.
    EXPECT_EQ(reading(0), "A:105.00 g\r\n") << "across a power cut";
    // A tare made since (on the beaker) is the new one.
    modules.grams[0] = 80.0;
    run_conversions(4);
    measured("tare 0\n");
    modules.grams[0] = 105.0;
    restart(restart_kind::power_on);
    // The later tare replaced the first: its zero is 84000 + 80 x 1992 = 243360, which leaves 25 g
    // of the 105.
    EXPECT_EQ(reading(0), "A:25.00 g\r\n");
    // In zero auto, the power-on takes the load on as its zero.
    type("zero auto\n");
    restart(restart_kind::power_on);
    // The tare is still saved, but zero auto does not use it at a power-on: the 105 g become the
    // zero.
    EXPECT_EQ(reading(0), "A:0.00 g\r\n");
}

// zero fixe saved while channel 2 had no module: the module plugged in
// later takes its zero from its first conversions, never shows its raw
// offset as a mass, and reglages says it has no tare of its own.
TEST_F(Console, AModuleThatAppearsAfterZeroFixe) {
    run_conversions(1);
    // Tares channels 0 and 1; channel 2 has no module and gets none, the state the rest of the
    // test depends on.
    measured("tare\n");
    EXPECT_EQ(type("zero fixe\n"),
              "zéro au démarrage : celui de la dernière tare, gardé à la mise hors tension (zero fixe)\r\n")
        << "every channel with a module has its tare";
    for (const restart_kind kind : {restart_kind::power_on, restart_kind::reset_keeping_power}) {
        modules.grams[2] = 0.0;  // plugged in
        restart(kind);
        // With a zero of 0 the bare offset would show as a mass: 310000 / 1992 = 155.62 g.
        EXPECT_EQ(reading(2), "C:0.00 g\r\n");
        EXPECT_NE(type("reglages\n")
                      .find("voie 2 (contacts 4-5) : 0.00 g (mesure 310000 points) ; zéro 310000 points "
                            "; pas de tare ; "),
                  std::string::npos);
        // Unplugged again, so that the next way of restarting also begins with the module absent
        // beforehand.
        modules.grams[2].reset();
    }
    // Plugged in while the board runs: the same.
    run_conversions(10);
    modules.grams[2] = 0.0;
    // Long enough for the channel to be heard again, take its zero and settle.
    run_conversions(10);
    EXPECT_EQ(reading(2), "C:0.00 g\r\n");
}

TEST_F(Console, SettingsTellTheZeroAndTheTare) {
    measured("tare 0\n");
    modules.grams[0] = 10.0;
    restart(restart_kind::power_on);  // zero auto: 10 g taken as the zero
    const std::string settings = type("reglages\n");
    // The two values part here: the power-on took 84000 + 10 x 437.5 = 88375 as the zero, while
    // the saved tare stays at 84000.
    EXPECT_NE(settings.find("voie 0 (contacts 0-1) : 0.00 g (mesure 88375 points) ; zéro 88375 points ; tare 84000 "
                            "points ; 1992.00 points par gramme (réglage d'usine)\r\n"),
              std::string::npos)
        << settings;
    EXPECT_NE(settings.find("voie 1 (contacts 2-3) : 0.00 g (mesure -120000 points) ; zéro -120000 points ; pas de "
                            "tare ; "),
              std::string::npos)
        << settings;
    EXPECT_NE(settings.find("voie 2 (contacts 4-5) : pas de module ; zéro pas encore pris ; pas de tare ; "),
              std::string::npos)
        << settings;
}

TEST_F(Console, ACommandWithoutItsLineEnd) {
    EXPECT_EQ(type("reglage"), "");
    // Moves the clock without any conversion or byte: silence alone has to end the line.
    now_ms += line_end_pause_ms;
    // Stands in for the line end. The word lacks its last letter and is still answered with the
    // listing of `reglages`.
    const parsed_command command = command_line_idle(line, now_ms);
    scale_run_command(scale, command, now_ms, captured.output(), eeprom.store());
    const std::string said = captured.take();
    // The prefix is 24 bytes long, without accents. With the EEPROM line, which comes last, it
    // shows both ends of the listing.
    EXPECT_EQ(said.substr(0, 24), "voie 0 (contacts 0-1) : ") << said;
    EXPECT_NE(said.find("\r\nEEPROM : "), std::string::npos) << "the settings, whole";
}

}  // namespace
