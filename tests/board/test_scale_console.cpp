// The whole scale without hardware: the replies to the library's letters
// and to the teacher's commands, and what the commands change.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <string>

#include "captured_output.h"
#include "scale_console.h"

namespace {

// Modules that give `offset + grams x counts_per_gram`, one conversion per
// channel every 100 ms; an absent one gives nothing.
struct FakeModules {
    std::array<int32_t, 3> offsets{84000, -120000, 310000};
    float counts_per_gram = 437.5f;
    std::array<std::optional<double>, 3> grams{0.0, 0.0, std::nullopt};
    std::array<std::optional<int32_t>, 3> stuck{};
};

class Console : public ::testing::Test {
protected:
    Scale scale{};
    FakeModules modules;
    CapturedOutput captured;
    CommandLine line{};
    uint32_t now_ms = 0;
    int saves = 0;

    void SetUp() override {
        ScaleSettings settings;
        settings_defaults(settings);
        scale_start(scale, settings);
        command_line_clear(line);
        run_conversions(10);  // power-on: zeros taken on an empty scale
    }

    void run_conversions(int count) {
        for (int i = 0; i < count; ++i) {
            now_ms += 100;
            for (uint8_t channel = 0; channel < 3; ++channel) {
                if (!modules.grams[channel]) continue;
                const int32_t value = modules.stuck[channel].value_or(
                    modules.offsets[channel] + static_cast<int32_t>(*modules.grams[channel] * modules.counts_per_gram));
                scale_take_conversion(scale, channel, value, now_ms);
            }
        }
    }

    std::string reading(uint8_t channel) {
        scale_write_reading(scale, channel, now_ms, captured.output());
        return captured.take();
    }

    // Bytes as they come from the serial line; what the board says back.
    std::string type(const std::string& bytes) {
        for (const char c : bytes) {
            const Command command = command_line_take_byte(line, static_cast<uint8_t>(c));
            if (scale_run_command(scale, command, now_ms, captured.output())) ++saves;
        }
        return captured.take();
    }

    std::string settings_bytes() const {
        uint8_t record[settings_record_size];
        settings_encode(scale.settings, record);
        return std::string(reinterpret_cast<const char*>(record), sizeof record);
    }
};

// The characters the library keeps of a reply; two or more make a number.
size_t number_characters(const std::string& reply) {
    size_t count = 0;
    for (const char c : reply) count += (c > ',' && c < ':') ? 1 : 0;
    return count;
}

TEST_F(Console, ReadingsInGramsWithTwoDecimals) {
    scale.settings.channels[0].counts_per_gram = 437.5f;
    scale.settings.channels[1].counts_per_gram = 437.5f;
    modules.grams = {12.35, -3.2, std::nullopt};
    run_conversions(4);
    EXPECT_EQ(reading(0), "A:12.35 g\r\n");
    EXPECT_EQ(reading(1), "B:-3.20 g\r\n");
    EXPECT_EQ(type("A"), "A:12.35 g\r\n") << "the letter itself";
}

TEST_F(Console, DefaultFactorBeforeCalibration) {
    modules.counts_per_gram = default_counts_per_gram;
    modules.grams[0] = 250.0;
    run_conversions(4);
    EXPECT_EQ(reading(0), "A:250.00 g\r\n");
}

TEST_F(Console, NoMassNoNumber) {
    struct Case {
        const char* what;
        std::optional<int32_t> stuck;
        const char* reply;
    };
    const Case cases[] = {
        {"stuck high", converter_highest, "A:hors limites\r\n"},
        {"stuck low", converter_lowest, "A:hors limites\r\n"},
    };
    for (const Case& c : cases) {
        modules.stuck[0] = c.stuck;
        run_conversions(1);
        const std::string reply = reading(0);
        EXPECT_EQ(reply, c.reply) << c.what;
        EXPECT_LT(number_characters(reply), 2u) << c.what << ": the library would read a mass";
    }
    const std::string absent = reading(2);
    EXPECT_EQ(absent, "C:absent\r\n");
    EXPECT_LT(number_characters(absent), 2u);

    Scale starting{};
    ScaleSettings settings;
    settings_defaults(settings);
    scale_start(starting, settings);
    scale_take_conversion(starting, 0, 1000, 400);
    scale_write_reading(starting, 0, 450, captured.output());
    const std::string reply = captured.take();
    EXPECT_EQ(reply, "A:mise a zero\r\n");
    EXPECT_LT(number_characters(reply), 2u);
}

TEST_F(Console, ModuleRemovedWhileRunning) {
    modules.grams[1].reset();
    run_conversions(6);
    EXPECT_EQ(reading(1), "B:absent\r\n");
    modules.grams[1] = 0.0;
    run_conversions(2);
    EXPECT_EQ(reading(1), "B:0.00 g\r\n") << "back, with the zero it had";
}

TEST_F(Console, TareOneChannel) {
    modules.counts_per_gram = default_counts_per_gram;
    modules.grams[1] = 75.0;  // a beaker
    run_conversions(4);
    EXPECT_EQ(reading(1), "B:75.00 g\r\n");
    EXPECT_EQ(type("tare 1\n"),
              "voie 1 (contacts 2-3) : tare faite, la masse posée compte pour zéro (zéro : 29400 points)\r\n");
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(reading(1), "B:0.00 g\r\n");
    modules.grams[1] = 95.0;
    run_conversions(4);
    EXPECT_EQ(reading(1), "B:20.00 g\r\n");
}

TEST_F(Console, TareEveryChannel) {
    modules.grams = {10.0, 20.0, std::nullopt};
    run_conversions(4);
    EXPECT_EQ(type("tare\n"),
              "voie 0 (contacts 0-1) : tare faite, la masse posée compte pour zéro (zéro : 88375 points)\r\n"
              "voie 1 (contacts 2-3) : tare faite, la masse posée compte pour zéro (zéro : -111250 points)\r\n"
              "voie 2 (contacts 4-5) : pas de module, tare impossible\r\n");
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(reading(0), "A:0.00 g\r\n");
}

TEST_F(Console, CalibrationWithAKnownMass) {
    modules.grams[0] = 500.0;
    run_conversions(4);
    EXPECT_EQ(reading(0), "A:109.81 g\r\n") << "the default factor is for another cell";
    EXPECT_EQ(type("etalonne 0 500\n"),
              "voie 0 (contacts 0-1) : étalonnage fait avec 500 g : 437.50 points par gramme\r\n");
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(scale.settings.channels[0].calibrated);
    EXPECT_EQ(reading(0), "A:500.00 g\r\n");
    modules.grams[0] = 12.35;
    run_conversions(4);
    EXPECT_EQ(reading(0), "A:12.35 g\r\n");
}

TEST_F(Console, CalibrationOfACellMountedTheOtherWay) {
    modules.counts_per_gram = -437.5f;
    modules.grams[1] = 200.0;
    run_conversions(4);
    EXPECT_EQ(type("etalonne 1 200,0\n"),
              "voie 1 (contacts 2-3) : étalonnage fait avec 200 g : -437.50 points par gramme\r\n");
    EXPECT_EQ(reading(1), "B:200.00 g\r\n");
}

TEST_F(Console, RefusedCalibrationsChangeNothing) {
    modules.grams[0] = 500.0;
    modules.stuck[1] = converter_highest;
    run_conversions(4);
    struct Case {
        const char* typed;
        const char* reply;
    };
    const char* const out_of_bounds =
        "étalonnage refusé : la masse connue doit être comprise entre 0.1 g et 50000 g\r\n";
    const Case cases[] = {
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
    for (const Case& c : cases) {
        EXPECT_EQ(type(c.typed), c.reply) << c.typed;
        EXPECT_EQ(settings_bytes(), before) << c.typed;
    }
    EXPECT_EQ(saves, 0);
}

TEST_F(Console, CalibrationWithoutTheMassOnTheScale) {
    const std::string before = settings_bytes();
    EXPECT_EQ(type("etalonne 1 500\n"),
              "voie 1 (contacts 2-3) : étalonnage refusé, la masse posée change trop peu la mesure (0 point pour "
              "500 g) : faites la tare plateau vide, posez la masse, attendez que la mesure soit stable\r\n");
    modules.grams[1] = 0.2;  // 87 counts: too few to calibrate on
    run_conversions(4);
    EXPECT_EQ(type("etalonne 1 0.2\n"),
              "voie 1 (contacts 2-3) : étalonnage refusé, la masse posée change trop peu la mesure (87 points pour "
              "0.2 g) : faites la tare plateau vide, posez la masse, attendez que la mesure soit stable\r\n");
    EXPECT_EQ(settings_bytes(), before);
    EXPECT_EQ(saves, 0);
}

TEST_F(Console, NothingToTareOrCalibrateWhileTheZeroIsTaken) {
    Scale starting{};
    ScaleSettings settings;
    settings_defaults(settings);
    scale_start(starting, settings);
    scale_take_conversion(starting, 0, 1000, 400);
    const char* typed = "tare 0\netalonne 0 10\n";
    for (const char* c = typed; *c; ++c) {
        EXPECT_FALSE(scale_run_command(starting, command_line_take_byte(line, static_cast<uint8_t>(*c)), 450,
                                       captured.output()));
    }
    EXPECT_EQ(captured.take(),
              "voie 0 (contacts 0-1) : mise à zéro en cours, tare impossible ; réessayez dans une seconde\r\n"
              "voie 0 (contacts 0-1) : mise à zéro en cours, étalonnage impossible ; réessayez dans une seconde\r\n");
}

TEST_F(Console, ZeroAtPowerOn) {
    EXPECT_EQ(type("zero fixe\n"),
              "zéro au démarrage : celui de la dernière tare, gardé à la mise hors tension (zero fixe)\r\n");
    EXPECT_TRUE(scale.settings.zero_from_last_tare);
    EXPECT_EQ(type("zero auto\n"), "zéro au démarrage : pris sur les premières mesures, plateau vide (zero auto)\r\n");
    EXPECT_FALSE(scale.settings.zero_from_last_tare);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(type("zero toujours\n"), "usage : zero auto, ou zero fixe\r\n");
    EXPECT_EQ(saves, 2);
}

TEST_F(Console, Settings) {
    modules.grams[0] = 500.0;
    run_conversions(4);
    type("etalonne 0 500\n");
    EXPECT_EQ(type("reglages\n"),
              "voie 0 (contacts 0-1) : 500.00 g (mesure 302750 points) ; zéro 84000 points ; "
              "437.50 points par gramme (étalonnée)\r\n"
              "voie 1 (contacts 2-3) : 0.00 g (mesure -120000 points) ; zéro -120000 points ; "
              "1992.00 points par gramme (réglage d'usine)\r\n"
              "voie 2 (contacts 4-5) : pas de module ; zéro 0 point ; 1992.00 points par gramme (réglage d'usine)\r\n"
              "zéro au démarrage : pris sur les premières mesures, plateau vide (zero auto)\r\n");
}

TEST_F(Console, PointsInTheSingularBelowTwo) {
    const std::pair<int32_t, const char*> cases[] = {
        {-2, "zéro -2 points ;"}, {-1, "zéro -1 point ;"}, {0, "zéro 0 point ;"}, {1, "zéro 1 point ;"},
        {2, "zéro 2 points ;"}};
    for (const auto& [zero, text] : cases) {
        scale.settings.channels[2].zero = zero;
        EXPECT_NE(type("reglages\n").find(text), std::string::npos) << text;
    }
}

TEST_F(Console, HelpNamesEveryCommand) {
    const std::string help = type("aide\n");
    for (const char* word : {"tare ", "tare 0", "etalonne 0 500", "zero auto", "zero fixe", "reglages", "aide",
                             "A, B ou C"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
    EXPECT_EQ(type("?\n"), help);
}

TEST_F(Console, UnknownInputIsIgnoredQuietly) {
    EXPECT_EQ(type("bonjour\n\x01\x7F\xFF\nTare 0\n\r\n"), "");
    EXPECT_EQ(saves, 0);
}

}  // namespace
