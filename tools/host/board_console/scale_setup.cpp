/*
 * Carries one setting from a port name to an exit status, reporting to the user on the way.
 * set_up_scale() opens the line, hands it to a board_connection, and calls run() only after
 * start() has seen the board answer and identified its program. The conversation itself is left to
 * the session; the code here turns its results into messages and statuses. Each failure stops the
 * sequence with its own status, so no setting is sent to a program that has not given its version.
 */
#include "board_console/scale_setup.h"

namespace vardelo_host {
namespace {

std::string quoted(const std::string& name) { return "« " + name + " »"; }

}  // namespace

// Only the failures a user can act on directly get their own advice; the others show the serial
// layer's text for the failure. An absent port and an empty or missing name share one message.
port_refusal refused_open(const std::string& port, open_failure failure) {
    switch (failure) {
        case open_failure::busy:
            return {exit_status::port_busy,
                    "le port " + quoted(port) +
                        " est occupé par un autre programme (le moniteur série du logiciel Arduino, le logiciel "
                        "d'acquisition ?) : fermez-le, puis recommencez"};
        case open_failure::absent:
        case open_failure::no_name:
            return {exit_status::port_unusable,
                    "le port " + quoted(port) + " n'existe pas : la carte est-elle branchée, le nom est-il le bon ?"};
        default:
            return {exit_status::port_unusable, "le port " + quoted(port) + " ne s'ouvre pas (" +
                                                    vardelo::serial::open_failure_text(failure) + ")"};
    }
}

// status is written on both paths, why only on failure, when the result is nullptr. On success the
// open port moves into the returned line, which owns it from then on.
std::unique_ptr<board_line> open_board_line(const std::string& port, exit_status& status, std::string& why) {
    vardelo::serial::port opened;
    const open_failure failure = opened.open(port.c_str(), vardelo::serial::line_settings::working);
    if (failure == open_failure::none) {
        status = exit_status::ok;
        return std::make_unique<serial_board_line>(std::move(opened));
    }
    const port_refusal refusal = refused_open(port, failure);
    status = refusal.status;
    why = refusal.why;
    return nullptr;
}

exit_status board_connection::start() {
    io_.out(quoted(port_) + " ouvert : la carte redémarre (environ 1,5 s)...\n");
    if (!session_.wait_for_start()) {
        // The wait fails either because the device vanished or because the time ran out; gone()
        // tells them apart, since the remedy is a cable in one case and the port or program in the
        // other.
        if (session_.gone()) {
            io_.err("la carte a disparu de " + quoted(port_) +
                    " (câble débranché ?) : rebranchez-la, puis recommencez");
            return exit_status::port_unusable;
        }
        io_.err("pas de réponse de la carte sur " + quoted(port_) +
                " : est-ce le port de la carte, le câble est-il branché, le programme balance_sen0160 est-il chargé "
                "dans la carte (partie 2 du guide) ?");
        return exit_status::not_the_board_program;
    }
    const board_identity identity = session_.identify();
    // Having answered is not enough: another program may send lines back, but only the expected
    // version line fills this in.
    if (!identity.version) {
        io_.err("le programme de la carte sur " + quoted(port_) +
                " n'est pas balance_sen0160 (pas de ligne de version dans sa réponse à « aide ») : chargez "
                "balance_sen0160 dans la carte avec le logiciel Arduino (partie 2 du guide)");
        return exit_status::not_the_board_program;
    }
    io_.out("carte : balance_sen0160 version " + *identity.version + "\n");
    return exit_status::ok;
}

exit_status board_connection::run(const setup_request& request) {
    // A channel that has just started takes its zero for under a second and
    // refuses a tare meanwhile: the request waits for it.
    if (request.kind == setup_kind::tare || request.kind == setup_kind::calibrate) {
        // The wait reports nothing and has its own limit. If the channel is still taking its zero
        // afterwards, the request goes out anyway and the board's refusal is handled below.
        session_.wait_while_zeroing(request.channel);
    } else if (request.kind == setup_kind::settings) {
        // The settings answer covers the channels together, so each one is waited for in turn. A
        // zero_mode request needs no measurement and goes out at once.
        for (int channel = 0; channel < board_channel_count; ++channel) session_.wait_while_zeroing(channel);
    }
    const setup_answer answer =
        session_.run(request, [this](std::string_view line) { io_.out(std::string(line) + "\n"); });
    if (answer.verdict == answer_verdict::confirmed) return exit_status::ok;
    // An empty deciding line means that no line confirmed or refused before the answer ended or
    // its deadline passed; there is then no refusal to explain, only a lost device or a silent or
    // unexpected answer.
    if (answer.deciding_line.empty()) {
        if (session_.gone()) {
            io_.err("la carte a disparu de " + quoted(port_) + " pendant la commande (câble débranché ?)");
            return exit_status::port_unusable;
        }
        std::string command = command_line(request);
        // Safe on every request, because command_line() ends each command with "\n"; left in, it
        // would break the quoted message in two.
        command.pop_back();  // its line end
        io_.err("la carte n'a pas confirmé « " + command +
                " » : elle n'a rien répondu, ou autre chose que ce qu'attend l'outil");
        return exit_status::not_confirmed;
    }
    // Reached only with a line that decided against the request, so the advice and the status both
    // come from that same line.
    io_.err("la carte refuse : " + refusal_advice(answer.deciding_line));
    return status_of(answer.verdict);
}

exit_status board_connection::show_reading(int channel) {
    const auto answer = session_.reading(channel);
    // Only silence counts as a failure: a word such as "absent" is still an answer, shown with its
    // explanation and status ok.
    if (!answer) {
        io_.err("pas de réponse de la carte à « " + std::string(1, channel_letter(channel)) + " »");
        return exit_status::not_confirmed;
    }
    io_.out("masse lue sur la " + channel_name(channel) + " : " + reading_words(*answer) + "\n");
    return exit_status::ok;
}

port_choice board_port(const std::optional<std::string>& given, const console_output& io,
                       const std::function<std::optional<std::string>(const std::string& prompt)>* ask) {
    // A port given by name skips the probe and the prompt, so its errors appear only when it is
    // opened.
    if (given) return {*given, exit_status::ok, {}};
    const found_ports found = find_ports();
    io.out(found_ports_text(found));
    return choose_port(found, ask);
}

exit_status set_up_scale(const std::string& port, const setup_request& request, const console_output& io) {
    exit_status status = exit_status::ok;
    std::string why;
    auto line = open_board_line(port, status, why);
    if (!line) {
        io.err(why);
        return status;
    }
    board_connection board(std::move(line), port, io);
    status = board.start();
    // start() must come first: it waits out the restart caused by opening the port, during which a
    // command would be lost.
    return status == exit_status::ok ? board.run(request) : status;
}

}  // namespace vardelo_host
