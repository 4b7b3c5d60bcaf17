// The menu a double-click shows, answered for the person, with a stand-in
// board behind the port: the entries and their numbers, the guided
// calibration in its own words, the port chosen once.
#include "menu/tool_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "console_stand_in.h"

namespace vardelo_host {
namespace {

using namespace vardelo_host::testing;

const std::string choice_prompt = "Votre choix (1 à 6) : ";
const std::string channel_prompt = "Quelle voie ? 0 (contacts 0-1), 1 (contacts 2-3) ou 2 (contacts 4-5) : ";

// Runs the whole menu with scripted answers and records what it does. Each callback given to the
// menu takes the front of its own queue, or a default when that queue is empty, so a test queues
// only the events that differ from a normal run. Set program and the queues before calling run().
class menu_fixture {
  public:
    explicit menu_fixture(std::vector<std::string> answers) : answers_(answers.begin(), answers.end()) {}

    console_program program;
    std::shared_ptr<console_record> record = std::make_shared<console_record>();
    std::vector<std::string> prompts;
    std::string out;
    std::string err;
    int checks = 0;
    int port_choices = 0;
    std::deque<std::optional<std::string>> ports_chosen;  // empty: "COM5"
    std::deque<exit_status> opens_refused;                // the next opens refused with these statuses
    std::vector<std::string> loads;                       // the ports the program was loaded on
    std::deque<exit_status> load_statuses;                // empty: ok

    exit_status run() {
        const menu_world world{
            [this](const std::string& prompt) {
                // Recorded before looking for an answer, so the prompt that meets the end of input
                // is counted too.
                prompts.push_back(prompt);
                // Running out of answers stands for the end of input. A script that is too short
                // therefore ends the menu instead of blocking the test.
                if (answers_.empty()) return std::optional<std::string>();
                std::string answer = answers_.front();
                answers_.pop_front();
                return std::optional<std::string>(answer);
            },
            {[this](std::string_view text) { out += text; }, [this](std::string_view text) { err += text; }},
            [this] {
                ++checks;
                return exit_status::ok;
            },
            [this] {
                ++port_choices;
                std::optional<std::string> port = "COM5";
                // A queued nullopt plays the search that finds no port, which is different from an
                // empty queue.
                if (!ports_chosen.empty()) {
                    port = ports_chosen.front();
                    ports_chosen.pop_front();
                }
                return port ? port_choice{port, exit_status::ok, {}}
                            : port_choice{std::nullopt, exit_status::port_unusable, "aucun port série trouvé"};
            },
            [this](const std::string& port, exit_status& status, std::string& why) -> std::unique_ptr<board_line> {
                // A refused opening returns null and reports through status and why. Each queued
                // status serves once, so the next attempt succeeds unless another is queued.
                if (!opens_refused.empty()) {
                    status = opens_refused.front();
                    opens_refused.pop_front();
                    why = "le port « " + port + " » est occupé par un autre programme";
                    return nullptr;
                }
                // Each opening gets a fresh copy of program but the same record, so commands and
                // opens add up over the whole run.
                return std::make_unique<console_stand_in>(program, record);
            },
            {},
            [this](const std::string& port) {
                loads.push_back(port);
                if (load_statuses.empty()) return exit_status::ok;
                const exit_status status = load_statuses.front();
                load_statuses.pop_front();
                return status;
            },
        };
        return run_menu(world);
    }

    // Compares whole commands: "etalonne 1 12.5" is not found by asking for "etalonne 1".
    bool sent(const std::string& command) const {
        return std::find(record->commands.begin(), record->commands.end(), command) != record->commands.end();
    }

  private:
    std::deque<std::string> answers_;
};

TEST(ToolMenu, ShowsItsEntriesNumberedAndQuits) {
    menu_fixture menu({"6"});
    EXPECT_EQ(menu.run(), exit_status::ok);
    EXPECT_EQ(menu.out,
              "\nQue voulez-vous faire ?\n"
              "  1. Charger le programme de la carte\n"
              "  2. Vérifier la balance\n"
              "  3. Tarer une voie\n"
              "  4. Étalonner une voie\n"
              "  5. Réglages\n"
              "  6. Quitter\n");
    EXPECT_EQ(menu.prompts, (std::vector<std::string>{choice_prompt}));
    EXPECT_EQ(menu.record->opens, 0) << "no port opened for nothing";
}

TEST(ToolMenu, AWrongChoiceIsAskedAgainAndTheEndOfInputQuits) {
    menu_fixture menu({"9", "vérifier", "2"});
    EXPECT_EQ(menu.run(), exit_status::ok);
    // Four prompts: after "9", after "vérifier" and after the check of "2" the menu asks again,
    // and the fourth time finds no answer left and quits with ok.
    EXPECT_EQ(std::count(menu.prompts.begin(), menu.prompts.end(), choice_prompt), 4);
    EXPECT_NE(menu.out.find("Tapez un numéro de 1 à 6.\n"), std::string::npos);
    EXPECT_EQ(menu.checks, 1) << "2 checks the scale through the driver";
}

// The calibration as a teacher is guided through it: the plate cleared and
// tared, the known mass put on and typed, then the reading shown.
TEST(ToolMenu, TheGuidedCalibrationTaresCalibratesAndShowsTheReading) {
    menu_fixture menu({"4", "1", "", "500", "6"});
    // Builds the answer's letter from the channel, 'A' + 1 being 'B', and gives 500.00 g to
    // channel 1 only, so the reading shown at the end proves which channel was used.
    menu.program.letter_answer = [](int channel) {
        return std::string(1, static_cast<char>('A' + channel)) + (channel == 1 ? ":500.00 g" : ":0.00 g");
    };
    EXPECT_EQ(menu.run(), exit_status::ok);
    EXPECT_EQ(menu.prompts, (std::vector<std::string>{
                                choice_prompt,
                                channel_prompt,
                                "Retirez tout de la voie 1 (contacts 2-3), puis appuyez sur Entrée",
                                "Posez la masse étalon puis tapez sa masse en grammes : ",
                                choice_prompt,
                            }));
    // The whole sequence is fixed, so a repeated or skipped command fails. "A" and "aide" appear
    // once, in keeping with the single opening, and the closing "C", "B" come after the
    // calibration command.
    EXPECT_EQ(menu.record->commands,
              (std::vector<std::string>{"A", "aide", "C", "B", "tare 1", "C", "B", "etalonne 1 500", "C", "B"}));
    EXPECT_EQ(menu.record->opens, 1) << "one opening, one restart, for the whole calibration";
    const auto tared = menu.out.find("tare faite");
    const auto calibrated = menu.out.find("étalonnage fait avec 500 g");
    const auto shown = menu.out.find("masse lue sur la voie 1 (contacts 2-3) : 500.00 g\n");
    // npos is the largest value, so a text that was not found cannot pass as an earlier one.
    // Checking shown against npos then covers all three searches.
    EXPECT_TRUE(tared < calibrated && calibrated < shown && shown != std::string::npos) << menu.out;
    EXPECT_EQ(menu.err, "");
}

TEST(ToolMenu, AMassThatIsNoNumberIsAskedAgain) {
    // The invalid mass is followed directly by a valid one: only the mass is asked again, not the
    // channel or the tare.
    menu_fixture menu({"4", "1", "", "cinq cents", "12,5", "6"});
    menu.run();
    EXPECT_NE(menu.out.find("Tapez la masse en grammes, par exemple 500 ou 12.5.\n"), std::string::npos);
    EXPECT_TRUE(menu.sent("etalonne 1 12.5")) << "the comma sent as a point";
    EXPECT_FALSE(menu.sent("etalonne 1 cinq cents"));
}

TEST(ToolMenu, ARefusedTareEndsTheCalibration) {
    menu_fixture menu({"4", "1", "", "6"});
    menu.program.line_answer = [](const std::string& line) {
        // Only the tare is refused; the other lines, "aide" among them, keep their normal answers
        // so that the connection starts.
        if (line.starts_with("tare"))
            return std::vector<timed_line>{{milliseconds(1), "voie 1 (contacts 2-3) : pas de module, tare impossible"}};
        return console_program::balance_answer(line);
    };
    menu.run();
    // The known mass is not asked for after a refused tare, which is why the script goes straight
    // from Enter to "6".
    EXPECT_EQ(
        std::count(menu.prompts.begin(), menu.prompts.end(), "Posez la masse étalon puis tapez sa masse en grammes : "),
        0);
    EXPECT_TRUE(menu.sent("tare 1"));
    EXPECT_FALSE(std::any_of(menu.record->commands.begin(), menu.record->commands.end(),
                             [](const std::string& command) { return command.starts_with("etalonne"); }));
    EXPECT_NE(menu.err.find("la carte refuse : aucun module ne répond sur cette voie"), std::string::npos) << menu.err;
}

TEST(ToolMenu, TheTareIsOfTheChannelAskedForAndThePortIsChosenOnce) {
    menu_fixture menu({"3", "0", "", "3", "2", "", "6"});
    menu.run();
    // The port is remembered between the two tares, while the connection is opened anew for each.
    EXPECT_EQ(menu.port_choices, 1);
    EXPECT_EQ(menu.record->opens, 2) << "each action opens the port, the board restarting";
    EXPECT_TRUE(menu.sent("tare 0"));
    EXPECT_TRUE(menu.sent("tare 2"));
    EXPECT_NE(std::find(menu.prompts.begin(), menu.prompts.end(),
                        "Laissez sur la voie 2 (contacts 4-5) ce qui doit compter pour zéro (rien, ou le récipient "
                        "vide), puis appuyez sur Entrée"),
              menu.prompts.end());
}

TEST(ToolMenu, APortThatFailsIsChosenAgainNextTime) {
    const struct {
        const char* meaning;
        bool refused_open;
        bool other_program;
    } cases[] = {
        {"a busy port", true, false},
        {"a port without the board program", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        // The first attempt has no Enter in its script because it fails before that prompt. The
        // second goes through with "3", "0" and Enter.
        menu_fixture menu({"3", "0", "3", "0", "", "6"});
        if (c.refused_open) menu.opens_refused.push_back(exit_status::port_busy);
        if (c.other_program) {
            // Each opening copies the program: the first one's help is left out.
            menu.program.line_answer = [first = std::make_shared<bool>(true)](const std::string& line) {
                // The flag sits behind a shared_ptr so that the copies of the program share it. A
                // plain bool would be true again in the second opening's copy, and that attempt
                // would fail too.
                if (line == "aide" && *first) {
                    *first = false;
                    return std::vector<timed_line>{};
                }
                return console_program::balance_answer(line);
            };
        }
        menu.run();
        // Two choices instead of one: a port that failed is forgotten, whether it did not open or
        // the wrong program answered.
        EXPECT_EQ(menu.port_choices, 2);
        EXPECT_FALSE(menu.err.empty());
        EXPECT_TRUE(menu.sent("tare 0")) << "the second time works";
    }
}

TEST(ToolMenu, NoPortFoundIsSaidAndTheMenuGoesOn) {
    menu_fixture menu({"5", "6"});
    menu.ports_chosen.push_back(std::nullopt);
    EXPECT_EQ(menu.run(), exit_status::ok);
    // The refusal's text is compared whole, and the "6" left in the script is then taken by the
    // menu's next prompt.
    EXPECT_EQ(menu.err, "aucun port série trouvé");
    EXPECT_EQ(menu.record->opens, 0);
}

TEST(ToolMenu, SettingsThenTheZeroMode) {
    menu_fixture menu({"5", "plus tard", "fixe", "6"});
    menu.run();
    EXPECT_TRUE(menu.sent("reglages"));
    EXPECT_NE(menu.out.find("Tapez auto, fixe, ou seulement Entrée.\n"), std::string::npos);
    // Looks at the last command but one, because one more command is sent after the change of
    // mode. "plus tard" was asked again and sent nothing in its place.
    EXPECT_EQ(menu.record->commands.end()[-2], "zero fixe");
    EXPECT_NE(menu.out.find("(zero fixe)\n"), std::string::npos) << "the board's confirmation shown";
}

// Loading the board program comes first, on the port chosen once for the
// menu's run; a port where no board answers is asked again next time.
TEST(ToolMenu, TheProgramIsLoadedOnThePortChosenThenTheScaleIsSetUp) {
    menu_fixture menu({"1", "3", "0", "", "6"});
    EXPECT_EQ(menu.run(), exit_status::ok);
    EXPECT_EQ(menu.loads, std::vector<std::string>{"COM5"});
    EXPECT_EQ(menu.port_choices, 1) << "the loaded board's port serves the tare";
    EXPECT_TRUE(menu.sent("tare 0"));

    // Neither failure shows a board on that port, so the second load has to ask for it again.
    for (const exit_status failure : {exit_status::no_bootloader, exit_status::port_busy}) {
        menu_fixture again({"1", "1", "6"});
        again.load_statuses.push_back(failure);
        again.run();
        EXPECT_EQ(again.loads.size(), 2u);
        EXPECT_EQ(again.port_choices, 2) << "asked again after " << status_code(failure);
    }
    menu_fixture kept({"1", "1", "6"});
    // To read back something different, a board must have answered, so the port is kept and one
    // choice serves both loads.
    kept.load_statuses.push_back(exit_status::read_back_differs);
    kept.run();
    EXPECT_EQ(kept.port_choices, 1) << "a board that answered keeps its port for the next attempt";
}

TEST(ToolMenu, SettingsKeptWithEnter) {
    menu_fixture menu({"5", "", "6"});
    menu.run();
    // An empty answer leaves the zero mode alone: neither of the two commands goes out.
    EXPECT_FALSE(menu.sent("zero fixe") || menu.sent("zero auto"));
}

}  // namespace
}  // namespace vardelo_host
