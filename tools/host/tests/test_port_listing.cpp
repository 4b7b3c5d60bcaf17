// Which port the tool takes for the board, from those the probe rule found.
#include "board_console/port_listing.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace vardelo_host {
namespace {

// Stands in for someone at the keyboard: each question is recorded, then answered with the next
// scripted answer. Once the answers run out it returns nullopt, the same as ended input, so a
// repeated question still comes to an end. ask captures this, so the struct must be filled in
// place: the ask of a copy would still write to the first object.
struct scripted_person {
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> prompts;
    std::function<std::optional<std::string>(const std::string&)> ask = [this](const std::string& prompt) {
        prompts.push_back(prompt);
        if (answers.empty()) return std::optional<std::string>();
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    };
};

TEST(PortListing, NobodyToAskTakesTheOnlyPort) {
    const struct {
        // Free ports first, then the ports held by another program. With {{"COM4"}, {"COM3"}} the
        // busy COM3 does not make the choice ambiguous, so COM4 is taken.
        found_ports found;
        std::optional<std::string> port;
        exit_status status;
        const char* why_part;
    } cases[] = {
        {{{"COM3"}, {}}, "COM3", exit_status::ok, ""},
        {{{"COM3", "COM7"}, {}}, std::nullopt, exit_status::usage, "plusieurs ports série : COM3, COM7 ; dites lequel"},
        {{{}, {"COM3"}}, std::nullopt, exit_status::port_busy, "occupé par un autre programme"},
        {{{}, {}}, std::nullopt, exit_status::port_unusable, "aucun port série trouvé : branchez la carte"},
        {{{"COM4"}, {"COM3"}}, "COM4", exit_status::ok, ""},
    };
    for (const auto& c : cases) {
        const port_choice choice = choose_port(c.found, nullptr);
        EXPECT_EQ(choice.port, c.port);
        EXPECT_EQ(choice.status, c.status);
        EXPECT_NE(choice.why.find(c.why_part), std::string::npos) << choice.why;
    }
}

TEST(PortListing, APersonIsOfferedTheOnlyPortAndMayTypeAnother) {
    const struct {
        std::vector<std::string> listed;
        // Used up in order: with COM3 and COM7 listed, Enter alone names no port, so the question
        // comes again and "COM7" settles it.
        std::deque<std::optional<std::string>> answers;
        const char* prompt;
        std::optional<std::string> port;
        const char* meaning;
    } cases[] = {
        {{"/dev/ttyACM0"}, {""}, "Port de la balance [/dev/ttyACM0] : ", "/dev/ttyACM0", "Enter takes the one offered"},
        {{"/dev/ttyACM0"},
         {"  /dev/ttyUSB3 "},
         "Port de la balance [/dev/ttyACM0] : ",
         "/dev/ttyUSB3",
         "another name, less its blanks"},
        {{"COM3", "COM7"}, {"", "COM7"}, "Port de la balance (COM3, COM7) : ", "COM7", "several: asked until named"},
        {{"COM3"}, {std::nullopt}, "Port de la balance [COM3] : ", std::nullopt, "the input ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        scripted_person person;
        person.answers = c.answers;
        const port_choice choice = choose_port({c.listed, {}}, &person.ask);
        EXPECT_EQ(choice.port, c.port);
        // Ends the test if nothing was asked, since front() on an empty vector is undefined. Only
        // the first prompt is compared.
        ASSERT_FALSE(person.prompts.empty());
        EXPECT_EQ(person.prompts.front(), c.prompt);
    }
}

// A busy port does not count as found: with COM3 alone and busy, the text first says that no free
// port was found, then gives COM3 a line of its own.
TEST(PortListing, TheFoundPortsAreSaid) {
    EXPECT_EQ(found_ports_text({{"COM3", "COM7"}, {}}), "ports série trouvés : COM3 COM7\n");
    EXPECT_EQ(found_ports_text({{}, {"COM3"}}),
              "aucun port série libre trouvé\nport COM3 occupé par un autre programme (le moniteur série du logiciel "
              "Arduino, le logiciel d'acquisition ?)\n");
}

}  // namespace
}  // namespace vardelo_host
