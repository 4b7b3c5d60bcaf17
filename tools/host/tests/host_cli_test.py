#!/usr/bin/env python3
"""Command-line tests of vardelo-host, one case per run: host_cli_test.py CASE OPTIONS.

Runs the built tool as a user would and checks its exit status, its
standard output and its standard error. Every run of the tool happens with
no controlling terminal and no DISPLAY, so a driver's port question is
answered with nothing, except in the cases that give the tool a terminal on
purpose (pseudo-terminal, Linux only). Meant to run inside
tests/support/hermetic.sh: a driver's port probe then finds no device of
the machine. For Windows builds each run goes through wine_run.sh, and the
tool's output, written for a pipe, is Windows-1252.
"""
import argparse
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from journal_lines import JournalLines, of_kind  # noqa: E402
from pty_host import PipedHost, PtyHost, prompt_shown  # noqa: E402

# A bound so that a broken run fails instead of hanging; nothing is timed.
RUN_BOUND_S = 180

# The journal's lines, made and read through the library's own contract
# (tests/support/journal_lines.py over tools/journal_lines): never written
# or parsed here. Set in main().
LINES = None


def no_link_line():
    return LINES.line("no_link_reading", 0)


def no_name_line():
    return LINES.line("no_port_name")


READING_ERROR_TEXT = ("-777.77 : erreur de lecture, la balance n'a pas répondu "
                      "(port choisi au lancement, câble, programme de la carte ?)")

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def check_equal(actual, expected, what):
    return check(actual == expected, f"{what}:\n--- expected\n{expected!r}\n--- got\n{actual!r}")


class Tool:
    def __init__(self, args):
        self.args = args
        self.windows = args.platform == "windows"
        self.encoding = "cp1252" if self.windows else "utf-8"
        self.work = tempfile.mkdtemp(prefix="vardelo-host-test.", dir=args.work_dir)

    def env(self, extra=None):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.update(extra or {})
        return env

    def command(self, tool_args):
        prefix = [self.args.wine_run] if self.windows else []
        return prefix + [self.args.host] + tool_args

    def path_for_tool(self, path):
        """A path as the tool's platform writes it (Wine maps / on drive Z:)."""
        return "Z:" + path.replace("/", "\\") if self.windows else path

    def run(self, tool_args, cwd=None, extra_env=None):
        completed = subprocess.run(self.command(tool_args), cwd=cwd or self.work, env=self.env(extra_env),
                                   stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True,
                                   timeout=RUN_BOUND_S)
        out = completed.stdout.decode(self.encoding).replace("\r\n", "\n")
        err = completed.stderr.decode(self.encoding).replace("\r\n", "\n")
        return completed.returncode, out, err

    def library_dir_and_name(self, path):
        return os.path.dirname(path), os.path.basename(path)

    def call_log(self):
        path = os.path.join(self.work, "calls.log")
        return path, {"VARDELO_STAND_IN_CALL_LOG": self.path_for_tool(path)}


def read_calls(path):
    """The stand-in's log: one line per export call, and "unloaded"."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="latin-1") as log:
        return [line.rstrip("\n") for line in log]


def export_calls(path):
    return [call for call in read_calls(path) if call != "unloaded"]


# ---- cases without a driver call ------------------------------------------

def case_help(tool):
    for option in ("--help", "-h"):
        status, out, err = tool.run([option])
        check_equal(status, 0, f"{option}: exit status")
        check(out.startswith("utilisation : vardelo-host [OPTIONS] [BIBLIOTHÈQUE]\n"), f"{option}: usage on stdout: {out!r}")
        check("--read" in out and "--count" in out and "--wait" in out, f"{option}: every option described")
        check_equal(err, "", f"{option}: stderr")


def case_version(tool):
    status, out, err = tool.run(["--version"])
    check_equal(status, 0, "exit status")
    check_equal(out, f"vardelo-host {tool.args.version}\n", "stdout")
    check_equal(err, "", "stderr")


def case_bad_options(tool):
    library_dir, library = tool.library_dir_and_name(tool.args.stand_in)
    log_path, log_env = tool.call_log()
    cases = [
        (["a.so", "b.so"], "un seul fichier de bibliothèque à la fois (reçu aussi « b.so »)"),
        (["--bogus", library], "option inconnue : --bogus"),
        (["--read", "--count", "0", library], "nombre de lectures incorrect pour --count : « 0 » (attendu : un entier positif)"),
        (["--wait", "-5", library], "délai incorrect pour --wait : « -5 » (attendu : des millisecondes, de 0 à 32767)"),
        (["--list", "--read", library], "--list et --read ne vont pas ensemble"),
    ]
    for tool_args, message in cases:
        status, out, err = tool.run(tool_args, cwd=library_dir, extra_env=log_env)
        check_equal(status, 2, f"{tool_args}: exit status")
        check_equal(out, "", f"{tool_args}: stdout")
        check_equal(err, f"vardelo-host : {message}\nPour l'aide : vardelo-host --help\n", f"{tool_args}: stderr")
    check_equal(read_calls(log_path), [], "a bad command line loads nothing")


def expect_unusable(tool, tool_args, cwd, expected_err, extra_env=None):
    status, out, err = tool.run(tool_args, cwd=cwd, extra_env=extra_env)
    check_equal(status, 1, "exit status")
    check_equal(out, "", "stdout")
    if isinstance(expected_err, str):
        check_equal(err, expected_err, "stderr")
    else:
        check(expected_err.fullmatch(err) is not None, f"stderr {err!r} does not match {expected_err.pattern!r}")


def case_missing_file(tool):
    name = "absent-driver.dll" if tool.windows else "absent-driver.so"
    expect_unusable(tool, [name], tool.work, f"vardelo-host : {name} : fichier introuvable\n")


def case_not_a_library(tool):
    name = "not-a-driver.dll" if tool.windows else "not-a-driver.so"
    with open(os.path.join(tool.work, name), "w") as fake:
        fake.write("ceci n'est pas une bibliothèque\n" * 40)
    expect_unusable(tool, ["--read", name], tool.work,
                    re.compile(re.escape(f"vardelo-host : {name} : ce n'est pas une bibliothèque ") + r"[^\n]+\n"))


def case_missing_export(tool):
    library_dir, library = tool.library_dir_and_name(tool.args.stand_in_without_stdnsb)
    log_path, log_env = tool.call_log()
    expect_unusable(tool, ["--read", "--count", "1", library], library_dir,
                    f"vardelo-host : {library} : pas un pilote de cette interface, il manque l'export stdnsb\n",
                    extra_env=log_env)
    check_equal(export_calls(log_path), [], "no export called before every name is found")


# ---- the stand-in driver ---------------------------------------------------

STAND_IN_LISTING = """titre : pilote d'essai
détail : détail d'essai, sans balance
voies offertes au logiciel d'acquisition :
  ea 0    masse (dg) essai          mesure en nombre entier
  ead 0   masse (g) essai           mesure en nombre décimal
  ead 3   force (N) capteur “B”     mesure en nombre décimal
  eb 1    porte                     mesure tout ou rien (0 ou 1)
  sad 0   délai/mesure (s)          délai d'attente, en millisecondes
  sb 63   lampe €                   commande tout ou rien (0 ou 1)
"""


def case_stand_in_listing(tool):
    library_dir, library = tool.library_dir_and_name(tool.args.stand_in)
    log_path, log_env = tool.call_log()
    status, out, err = tool.run(["--wait", "250", library], cwd=library_dir, extra_env=log_env)
    check_equal(status, 0, "exit status")
    check_equal(out, f"bibliothèque : {library}\n" + STAND_IN_LISTING +
                "délai d'attente fixé à 250 ms (sortie sad 0, relue : 250)\n", "stdout")
    check_equal(err, "", "stderr")
    calls = read_calls(log_path)
    check(calls[:1] == ["stdtitre"], f"the title is asked first: {calls[:3]}")
    check("stdsad 0 250" in calls and calls.index("stdsad 0 250") < calls.index("stdrsad 0"),
          f"sad(0, 250) then rsad(0): {calls[-3:]}")
    check(not any(call.startswith("stdead") for call in calls), "a listing reads no mass")


def case_stand_in_reading(tool):
    library_dir, library = tool.library_dir_and_name(tool.args.stand_in)
    log_path, log_env = tool.call_log()
    log_env["VARDELO_STAND_IN_READINGS"] = "12.35,-777.77,-3.5,2"
    status, out, err = tool.run(["--read", "--count", "4", library], cwd=library_dir, extra_env=log_env)
    check_equal(status, 0, "exit status")
    check_equal(out, f"bibliothèque : {library}\n" + STAND_IN_LISTING +
                "lecture 1 sur 4 : ead 0 = 12.35 g (ea 0 = 124 dg)\n"
                f"lecture 2 sur 4 : ead 3 = {READING_ERROR_TEXT}\n"
                "lecture 3 sur 4 : ead 0 = -3.5 g (ea 0 = -35 dg)\n"
                "lecture 4 sur 4 : ead 3 = 2 N\n", "stdout")
    check_equal(err, "", "stderr")
    reads = [call for call in read_calls(log_path) if call.startswith(("stdead", "stdea"))]
    check_equal(reads, ["stdead 0", "stdea 0", "stdead 3", "stdead 0", "stdea 0", "stdead 3"],
                "ead of each channel in turn, ea where it is declared")


# ---- the real library, with no port ---------------------------------------

DRIVER_LISTING = """titre : Arduino+SEN0160
détail : balance Arduino+DFRobot SEN0160(9600 bauds) par Ostrevin, le 6 avril 2015
voies offertes au logiciel d'acquisition :
  ea 0    masse (dg) contacts 0-1   mesure en nombre entier
  ea 1    masse (dg) contacts 2-3   mesure en nombre entier
  ea 2    masse (dg) contacts 4-5   mesure en nombre entier
  ead 0   masse (g) contacts 0-1    mesure en nombre décimal
  ead 1   masse (g) contacts 2-3    mesure en nombre décimal
  ead 2   masse (g) contacts 4-5    mesure en nombre décimal
  sad 0   délai/mesure (s)          délai d'attente, en millisecondes
"""


def case_driver_listing(tool):
    library_dir, library = tool.library_dir_and_name(tool.args.driver)
    status, out, err = tool.run(["--wait", "500", library], cwd=library_dir)
    check_equal(status, 0, "exit status")
    check_equal(out, f"bibliothèque : {library}\n" + DRIVER_LISTING +
                "délai d'attente fixé à 500 ms (sortie sad 0, relue : 500)\n", "stdout")
    check_equal(err, "", "stderr")


def case_driver_reading_without_port(tool):
    """No display and no terminal: the real library cannot ask for the port.
    The run keeps the journal in a file named by --journal: the explanation
    follows from it, the tool stops after it (no port can open later), and
    the file tells who wrote it, in one line at the load."""
    library_dir, library = tool.library_dir_and_name(tool.args.driver)
    journal = os.path.join(tool.work, "journal.txt")
    status, out, err = tool.run(["--read", "1", "--count", "3", "--journal", tool.path_for_tool(journal), library],
                                cwd=library_dir)
    check_equal(status, 3, "exit status: no reading succeeded")
    with open(journal, "rb") as file:
        raw = file.read().decode("utf-8")
    line_end = "\r\n" if tool.windows else "\n"
    check(raw.endswith(line_end) and raw.count(line_end) == raw.count("\n"),
          f"every line ends with {line_end!r} (Notepad on Windows): {raw[-80:]!r}")
    lines = LINES.read(journal)
    if tool.windows:
        # Wine without a display cannot make the question's window.
        check(("question_ended", "window_impossible") in lines, "the journal says the window could not be made")
        explanation = ("aucun port ouvert : la question du port n'a pas pu aboutir (fenêtre impossible à créer) ; "
                       "lancez l'outil depuis un terminal ou une session graphique")
    else:
        check(("question_ended", "nobody_to_ask") in lines, "the journal says nobody could be asked")
        explanation = ("aucun port ouvert : la question du port n'a pu être posée à personne (ni affichage "
                       "graphique ni terminal) ; lancez l'outil depuis un terminal ou une session graphique")
        # The private /dev holds no serial device: every candidate is absent.
        check_equal([line for line in lines if line[0] in ("port_listed", "port_not_listed", "candidates_absent")],
                    [("candidates_absent", "63", "/dev/ttyS0-20, /dev/ttyUSB0-20, /dev/ttyACM0-20")],
                    "the absent candidates of the probe, in one line")
    check(not any(why == "absent" for _, why in of_kind(lines, "port_not_listed")), "no line per absent candidate")
    bits = "64" if not tool.windows or is_64_bit_windows_program(tool.args.driver) else "32"
    head = lines[0] if lines else ("nothing",)
    check(head[:3] == ("library_loaded", tool.args.version, bits) and len(head) > 3 and library in head[3],
          f"the head line names the library's file and build: {head!r}")
    host = tool.path_for_tool(tool.args.host) if tool.windows else os.path.realpath(tool.args.host)
    check(head[4:5] == (host,), f"the head line names the host {host}: {head!r}")
    check_equal(out, f"bibliothèque : {library}\n" + DRIVER_LISTING +
                f"lecture 1 sur 3 : ead 1 = -777.77 : {explanation}\n", "stdout")
    check_equal(err, "vardelo-host : aucun port ouvert : lecture arrêtée, relancez l'outil pour choisir le port "
                "de la balance\n", "stderr")


def case_driver_refuses_a_channel_once(tool):
    """A host asking a channel the scale does not have, again and again: one
    refusal line in the journal, and every reading still explained."""
    library_dir, library = tool.library_dir_and_name(tool.args.driver)
    journal = os.path.join(tool.work, "journal.txt")
    status, out, err = tool.run(["--read", "7", "--count", "3", library], cwd=library_dir,
                                extra_env={"VARDELO_JOURNAL": tool.path_for_tool(journal)})
    check_equal(status, 3, "exit status: no reading succeeded")
    refused = ("-777.77 : le pilote n'a pas de voie 7 (ses voies : 0, 1, 2) : il rend -777.77 sans "
               "interroger la balance")
    check(out.endswith("".join(f"lecture {n} sur 3 : ead 7 = {refused}\n" for n in (1, 2, 3))),
          f"each reading explained: {out[-400:]!r}")
    refusals = of_kind(LINES.read(journal), "channel_refused")
    check_equal(len(refusals), 1, f"one refusal line for the load: {refusals!r}")


def case_unwritable_journal(tool):
    """A journal named where it cannot be kept (a folder that does not exist,
    a FIFO): the tool says so, keeps its own, and still explains; a FIFO
    with no reader holds nothing."""
    library_dir, library = tool.library_dir_and_name(tool.args.driver)
    places = [os.path.join(tool.work, "Bureau déplacé", "journal.txt")]
    if not tool.windows:
        places.append(os.path.join(tool.work, "journal.fifo"))
        os.mkfifo(places[-1])
    for place in places:
        for how in ("variable", "option"):
            named = tool.path_for_tool(place)
            tool_args = ["--read", "0", "--count", "1", library]
            extra_env = {}
            if how == "option":
                tool_args = ["--journal", named] + tool_args
            else:
                extra_env["VARDELO_JOURNAL"] = named
            status, out, err = tool.run(tool_args, cwd=library_dir, extra_env=extra_env)
            what = f"{how} {place}"
            check_equal(status, 3, f"{what}: exit status")
            check(err.startswith(f"vardelo-host : le journal « {named} » ne peut pas être tenu : "),
                  f"{what}: the tool says the journal cannot be kept: {err!r}")
            check("aucun port ouvert : la question du port n'a" in out,
                  f"{what}: still explained from the tool's own journal: {out[-300:]!r}")
            check(not os.path.exists(os.path.dirname(places[0])), f"{what}: no folder made")


# ---- the journal, with the stand-in ---------------------------------------

GENERIC_EXPLANATION = ("erreur de lecture, la balance n'a pas répondu "
                       "(port choisi au lancement, câble, programme de la carte ?)")


def read_journal(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as journal:
        return [line.rstrip("\n") for line in journal]


def journal_script(tool, groups):
    """A script for the stand-in: the load's lines, then one group per ead call."""
    path = os.path.join(tool.work, "journal-script.txt")
    with open(path, "w", encoding="utf-8") as script:
        script.write("\n---\n".join("\n".join(group) for group in groups) + "\n")
    return {"VARDELO_STAND_IN_JOURNAL_SCRIPT": tool.path_for_tool(path)}


def private_temporary_folder(tool):
    """A TMPDIR of the run's own (Linux), to see that the tool's journal goes."""
    folder = os.path.join(tool.work, "tmp")
    os.makedirs(folder, exist_ok=True)
    return folder, ({} if tool.windows else {"TMPDIR": folder})


def case_stand_in_journal_explains(tool):
    """Each failed reading is explained from the lines of its own exchange;
    the tool names a journal of its own before the first call and removes it."""
    library_dir, library = tool.library_dir_and_name(tool.args.stand_in)
    env = journal_script(tool, [
        LINES.build(("library_loaded", "1.0.0", 32, "stand_in", "host", 1), ("port_listed", "COM3"),
                    ("question_answered", "COM3"), ("port_opening", "COM3", "opened", "9600 bauds")),
        LINES.build(("command_sent", 0, 300), ("reply_received", "C:7\\r\\n", 5, "300.0", "304.2"),
                    ("unusable_reply_reading", "C:7\\r\\n", "too_few_number_characters")),
        LINES.build(("channel_refused", 7)),
        LINES.build(("command_sent", 0, 300), ("reply_received", "B:12,35 g\\r\\n", 11, "300.0", "311.5"),
                    ("reading_given", "1235")),
        LINES.build(("command_sent", 0, 300), ("no_reply_reading", 500)),
    ])
    env["VARDELO_STAND_IN_READINGS"] = "-777.77,-777.77,1235,-777.77"
    temporary, temporary_env = private_temporary_folder(tool)
    env.update(temporary_env)
    status, out, err = tool.run(["--read", "0,7", "--count", "4", library], cwd=library_dir, extra_env=env)
    check_equal(status, 0, "exit status: one reading succeeded")
    check_equal(out, f"bibliothèque : {library}\n" + STAND_IN_LISTING +
                "lecture 1 sur 4 : ead 0 = -777.77 : la réponse « C:7 » de la balance n'a pas de masse d'au moins "
                "deux chiffres : la carte doit envoyer la masse avec au moins deux chiffres, "
                "comme « A:7.00 g »\n"
                "lecture 2 sur 4 : ead 7 = -777.77 : le pilote n'a pas de voie 7 (ses voies : 0, 3) : "
                "il rend -777.77 sans interroger la balance\n"
                "lecture 3 sur 4 : ead 0 = 1235 g (ea 0 = 12350 dg)\n"
                "  attention : la balance a répondu « B:12,35 g », avec une virgule ; le pilote ne garde "
                "que les chiffres et lit 1235 au lieu de 12.35 : le programme de la carte doit écrire un point "
                "(12.35)\n"
                "lecture 4 sur 4 : ead 7 = -777.77 : pas encore de réponse de la balance à « A » sur « COM3 » dans "
                "le délai d'attente : une carte qui redémarre ou qui répond trop tard se verra à la lecture "
                "suivante\n", "stdout")
    check_equal(err, "vardelo-host : attention : la voie ead 7 n'est pas déclarée par ce pilote\n", "stderr")
    if not tool.windows:
        check_equal(os.listdir(temporary), [], "the tool's own journal is removed at the end")


def case_stand_in_cancelled_question(tool):
    """A cancelled question leaves no port to read: the first reading says
    why and what to do, and the tool stops (it asked a dead link for ever)."""
    library_dir, library = tool.library_dir_and_name(tool.args.stand_in)
    env = journal_script(tool, [
        LINES.build(("port_listed", "COM3"), ("port_listed", "COM4"),
                    ("question_asked", "window", "disponibles : |COM3|COM4"), ("question_cancelled",),
                    ("no_port_name",)),
        [no_link_line()],
        [no_link_line()],
    ])
    env["VARDELO_STAND_IN_READINGS"] = "-777.77"
    status, out, err = tool.run(["--read", "0", "--count", "5", library], cwd=library_dir, extra_env=env)
    check_equal(status, 3, "exit status: no reading succeeded")
    explanation = ("aucun port ouvert : la question du port a été annulée (Échap, fenêtre fermée, Ctrl-D ou case "
                   "vide) ; ports trouvés au lancement : COM3 COM4 ; relancez et choisissez le port de la balance")
    check_equal(out, f"bibliothèque : {library}\n" + STAND_IN_LISTING +
                f"lecture 1 sur 5 : ead 0 = -777.77 : {explanation}\n", "stdout")
    check_equal(err, "vardelo-host : aucun port ouvert : lecture arrêtée, relancez l'outil pour choisir le port "
                "de la balance\n", "stderr")


def case_stand_in_user_journal(tool):
    """VARDELO_JOURNAL set by the user: the tool reads only what this run
    adds, and leaves the file as the driver made it."""
    library_dir, library = tool.library_dir_and_name(tool.args.stand_in)
    journal = os.path.join(tool.work, "mon-journal.txt")
    earlier = ["2025-03-13 09:00:00.000 " + LINES.line("question_cancelled"),
               "2025-03-13 09:00:01.000 " + LINES.line("unusable_reply_reading", "A:1\\r\\n",
                                                       "too_few_number_characters")]
    with open(journal, "w", encoding="utf-8") as file:
        file.write("\n".join(earlier) + "\n")
    this_run = LINES.build(("question_ended", "nobody_to_ask"), ("no_port_name",), ("no_link_reading", 0))
    env = journal_script(tool, [this_run[:2], this_run[2:]])
    env.update({"VARDELO_STAND_IN_READINGS": "-777.77", "VARDELO_JOURNAL": tool.path_for_tool(journal)})
    status, out, err = tool.run(["--read", "0", "--count", "1", library], cwd=library_dir, extra_env=env)
    check_equal(status, 3, "exit status")
    check(out.endswith("lecture 1 sur 1 : ead 0 = -777.77 : aucun port ouvert : la question du port n'a pu être "
                       "posée à personne (ni affichage graphique ni terminal) ; lancez l'outil depuis un terminal "
                       "ou une session graphique\n"), f"explained from this run's lines only: {out[-300:]!r}")
    lines = read_journal(journal)
    check_equal(lines[:2], earlier, "the earlier lines are still there")
    check_equal([line[24:] for line in lines[2:]], this_run, "this run's lines were appended to the user's journal")


def case_no_argument_reads_beside_the_tool(tool):
    """Started with nothing (a double-click), the tool loads the driver of
    its own folder, whatever the current folder, and reads; it waits for no
    Enter when the console is not its own. On Linux with no terminal (a file
    manager's double-click) nobody sees it or can stop it: it stops by
    itself after six readings, and says so."""
    folder = os.path.join(tool.work, "dossier de l'outil")
    os.makedirs(folder)
    host = os.path.join(folder, os.path.basename(tool.args.host))
    shutil.copy2(tool.args.host, host)
    driver_name = "vardelo_arduino_SEN0160." + ("dll" if tool.windows else "so")
    shutil.copy2(tool.args.stand_in, os.path.join(folder, driver_name))
    elsewhere = os.path.join(tool.work, "ailleurs")
    os.makedirs(elsewhere)
    command = ([tool.args.wine_run] if tool.windows else []) + [host]
    process = subprocess.Popen(command, cwd=elsewhere, env=tool.env({"VARDELO_STAND_IN_READINGS": "5,6"}),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    if tool.windows:
        out = b""
        deadline = time.monotonic() + RUN_BOUND_S
        while b"lecture 2 : " not in out and time.monotonic() < deadline:
            ready, _, _ = select.select([process.stdout], [], [], 1.0)
            if ready:
                data = os.read(process.stdout.fileno(), 65536)
                if not data:
                    break
                out += data
        os.killpg(process.pid, signal.SIGINT)
        rest, err = process.communicate(timeout=RUN_BOUND_S)
    else:
        out = b""
        rest, err = process.communicate(timeout=RUN_BOUND_S)
    text = (out + rest).decode(tool.encoding).replace("\r\n", "\n")
    err = err.decode(tool.encoding).replace("\r\n", "\n")
    expected_path = tool.path_for_tool(os.path.join(folder, driver_name))
    check(text.startswith(f"bibliothèque : {expected_path}\ntitre : pilote d'essai\n"),
          f"the driver beside the tool is loaded: {text[:200]!r}")
    check("Entrée" not in text, "no wait for Enter in a console that is not the tool's own")
    if tool.windows:
        check("lecture 1 : ead 0 = 5 g (ea 0 = 50 dg)\nlecture 2 : ead 3 = 6 N\n" in text,
              f"reads every declared channel until stopped: {text!r}")
        check_equal(err, "", "stderr")
    else:
        # The stand-in gives 5, then 6 for ever.
        check(text.endswith("lecture 1 sur 6 : ead 0 = 5 g (ea 0 = 50 dg)\n" + "".join(
                  f"lecture {n} sur 6 : " + ("ead 0 = 6 g (ea 0 = 60 dg)" if n % 2 else "ead 3 = 6 N") + "\n"
                  for n in range(2, 7))),
              f"six readings of every declared channel, then the end: {text!r}")
        check_equal(process.returncode, 0, "exit status")
        check_equal(err, "vardelo-host : sans terminal, la lecture s'arrête après 6 lectures (--count N pour un "
                    "autre nombre)\n", "stderr")


# ---- runs with a terminal (Linux) -----------------------------------------

class TerminalRun:
    """The tool in a new session whose controlling terminal is a fresh pty;
    stdout goes to the pty too (live display) or to a pipe (plain lines)."""

    def __init__(self, command, cwd, env, stdout_on_terminal, columns=None, carriage_return_kept=False):
        self.master, slave = os.openpty()
        if carriage_return_kept:
            # Enter as a console gets it (CR), not turned into LF by the line discipline.
            import termios
            attributes = termios.tcgetattr(slave)
            attributes[0] &= ~termios.ICRNL
            termios.tcsetattr(slave, termios.TCSANOW, attributes)
        if columns is not None:
            import fcntl
            import struct
            import termios
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        out_read, out_write = os.pipe()
        err_read, err_write = os.pipe()
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                import fcntl
                import termios
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                os.dup2(slave, 0)
                os.dup2(slave if stdout_on_terminal else out_write, 1)
                os.dup2(err_write, 2)
                os.chdir(cwd)
                os.execve(command[0], command, env)
            finally:
                os._exit(127)
        os.close(slave)
        os.close(out_write)
        os.close(err_write)
        self.streams = {self.master: bytearray(), out_read: bytearray(), err_read: bytearray()}
        self.out_fd, self.err_fd = out_read, err_read
        self.open_fds = set(self.streams)

    def terminal_text(self):
        return self.streams[self.master].decode("utf-8", "replace")

    def pump(self, until, what):
        """Reads all streams until until() holds or every stream is closed;
        fails after RUN_BOUND_S."""
        deadline = time.monotonic() + RUN_BOUND_S
        while not until():
            if not self.open_fds:
                return check(until(), f"{what}: every stream closed first; terminal: {self.terminal_text()!r}")
            if time.monotonic() > deadline:
                failures.append(f"gave up waiting for {what}; terminal so far: {self.terminal_text()!r}")
                return False
            ready, _, _ = select.select(list(self.open_fds), [], [], 1.0)
            for fd in ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:  # EIO: no process holds the pty's other side any more
                    data = b""
                if data:
                    self.streams[fd] += data
                else:
                    self.open_fds.discard(fd)
        return True

    def type(self, data):
        os.write(self.master, data)

    def finish(self):
        """Reads until the tool has closed every stream, then reaps it."""
        if not self.pump(lambda: not self.open_fds, "the tool to end"):
            os.kill(self.pid, signal.SIGKILL)
        _, status = os.waitpid(self.pid, 0)
        os.close(self.master)
        return (os.waitstatus_to_exitcode(status), self.terminal_text(),
                self.streams[self.out_fd].decode("utf-8"), self.streams[self.err_fd].decode("utf-8"))


PORT_QUESTION_TITLE = "Choix du port de communication pour Arduino+SEN0160"


def scale_port(tool):
    """The name the simulated scale's port has for the tool."""
    return "COM5" if tool.windows else "/dev/ttyUSB0"


def answer_window_question(keys, run_bound):
    """Under Wine on the private Xvfb: finds the port question's window,
    gives it the keyboard focus and types into it (xdotool, through XTEST,
    as a keyboard would). keys: text to type, or None for Escape."""
    title = PORT_QUESTION_TITLE.replace("+", "\\+")  # xdotool reads a regular expression
    deadline = time.monotonic() + run_bound
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], capture_output=True,
                               text=True).stdout.split()
        if found:
            subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], capture_output=True)
            if keys is None:
                subprocess.run(["xdotool", "key", "Escape"], capture_output=True)
            else:
                subprocess.run(["xdotool", "type", "--delay", "20", keys], capture_output=True)
                subprocess.run(["xdotool", "key", "Return"], capture_output=True)
            return True
        time.sleep(0.1)
    failures.append("the port question's window never showed")
    return False


def simulated_scale_run(tool, simulator_args, tool_args, answer=True, board_program=False):
    """The real library reads the scale simulator through the tool, and the
    port question is answered with the scale's port, or cancelled (answer
    False): on Linux the simulator's pty is /dev/ttyUSB0 and the question
    comes on the tool's terminal; under Wine it is COM5 and the question is
    the library's window on the private Xvfb. Returns the tool's status,
    terminal (Linux), the readings it printed, its stderr, and the letters
    the simulated board received. board_program: the board program itself on
    the simulated Uno instead of the scale simulator."""
    if os.environ.get("VARDELO_HERMETIC") != "1":
        failures.append("this case maps the simulator's pty as a serial port and must run inside hermetic.sh")
        return None
    library_dir, library = tool.library_dir_and_name(tool.args.driver)
    sim_log = os.path.join(tool.work, "simulator.log")
    link = [] if tool.windows else ["--link", "/dev/ttyUSB0"]
    program = ([tool.args.board_simulator, "--firmware", tool.args.firmware] if board_program
               else [tool.args.simulator])
    simulator = subprocess.Popen(program + ["--log", sim_log] + link + simulator_args,
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    terminal = ""
    try:
        pty = simulator.stdout.readline().decode().strip()
        check(pty.startswith("/dev/pts/"), "the simulator names its pty")
        if tool.windows:
            env = dict(os.environ, VARDELO_WINE_COM=f"COM5={pty}")
            process = subprocess.Popen(tool.command(tool_args + [library]), cwd=library_dir, env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       start_new_session=True)
            answer_window_question("COM5" if answer else None, RUN_BOUND_S)
            out, err = process.communicate(timeout=RUN_BOUND_S)
            status = process.returncode
            out = out.decode(tool.encoding).replace("\r\n", "\n")
            err = err.decode(tool.encoding).replace("\r\n", "\n")
        else:
            run = TerminalRun([tool.args.host] + tool_args + [library], library_dir, tool.env(),
                              stdout_on_terminal=False)
            if run.pump(lambda: prompt_shown(bytes(run.streams[run.master])), "the port question"):
                run.type(b"/dev/ttyUSB0\n" if answer else b"\x04")
            status, terminal, out, err = run.finish()
    finally:
        simulator.stdin.write(b"quit\n")
        simulator.stdin.close()
        simulator.wait(timeout=RUN_BOUND_S)
    with open(sim_log, encoding="latin-1") as log:
        commands = re.findall(r' rx 0x[0-9A-Fa-f]{2} "(.)"', log.read())
    listing = f"bibliothèque : {library}\n" + DRIVER_LISTING
    check(out.startswith(listing), f"the listing first: {out[:300]!r}")
    return status, terminal, out[len(listing):] if out.startswith(listing) else out, err, commands


def case_simulator_reading(tool):
    """The real library reads three masses from the scale simulator."""
    result = simulated_scale_run(tool, ["--mass", "A=12.35", "--mass", "B=-3.5", "--mass", "C=100"],
                                 ["--read", "--count", "3"])
    if result is None:
        return
    status, terminal, readings, err, commands = result
    check_equal(status, 0, "exit status")
    if not tool.windows:
        check(PORT_QUESTION_TITLE in terminal, f"question on the terminal: {terminal!r}")
    check_equal(readings, "lecture 1 sur 3 : ead 0 = 12.35 g (ea 0 = 124 dg)\n"
                          "lecture 2 sur 3 : ead 1 = -3.5 g (ea 1 = -35 dg)\n"
                          "lecture 3 sur 3 : ead 2 = 100 g (ea 2 = 1000 dg)\n", "readings")
    check_equal(err, "", "stderr")
    check_equal(commands, ["A", "B", "C"], "one fresh exchange per reading, never served from the cache")


def case_simulator_board_words(tool):
    """The board program's own words for a channel with no mass to give are
    told as the user guide tells them, with the thing to check."""
    result = simulated_scale_run(tool, ["--reply", "A=A:mise a zero\\r\\n", "--reply", "B=B:absent\\r\\n",
                                        "--reply", "C=C:hors limites\\r\\n"], ["--read", "--count", "3"])
    if result is None:
        return
    status, _, readings, err, commands = result
    check_equal(status, 3, "exit status: no reading succeeded")
    check_equal(readings,
                "lecture 1 sur 3 : ead 0 = -777.77 : la carte répond « A:mise a zero » : la carte vient de "
                "démarrer (chaque ouverture du port la redémarre) et fait ses premières mesures, moins d'une "
                "seconde : la lecture suivante sera bonne\n"
                "lecture 2 sur 3 : ead 1 = -777.77 : la carte répond « B:absent » : aucun module ne répond "
                "sur cette voie : vérifiez ses fils DOUT, SCK, VCC et GND\n"
                "lecture 3 sur 3 : ead 2 = -777.77 : la carte répond « C:hors limites » : le convertisseur "
                "est au bout de sa mesure : fils du capteur (E+, E-, A+, A-) mal branchés, ou capteur surchargé\n",
                "readings")
    check_equal(commands, ["A", "B", "C"], "each reading asked the board")
    check_equal(err, "vardelo-host : aucune lecture n'a réussi\n", "stderr")


def case_board_program_words(tool):
    """The board program itself, on the simulated Uno, with a module whose
    data-out line stays low on channel 0, none on channel 1 and a converter
    at the end of its range on channel 2: the tool tells its words as the
    guide does."""
    result = simulated_scale_run(tool, ["--data-line-low", "0", "--absent", "1", "--stuck", "2=high"],
                                 ["--read", "0,1,2", "--count", "6"], board_program=True)
    if result is None:
        return
    status, _, readings, err, commands = result
    check_equal(status, 3, "exit status: no reading succeeded")
    # The first readings may meet the board starting up (its port opened at load).
    check(readings.endswith(
        "lecture 4 sur 6 : ead 0 = -777.77 : la carte répond « A:defaut convertisseur » : la ligne DOUT du "
        "module reste à l'état bas : DOUT touche GND, ou le fil SCK est coupé ou mal enfoncé ; débranchez la carte et "
        "vérifiez ces deux fils\n"
        "lecture 5 sur 6 : ead 1 = -777.77 : la carte répond « B:absent » : aucun module ne répond sur cette "
        "voie : vérifiez ses fils DOUT, SCK, VCC et GND\n"
        "lecture 6 sur 6 : ead 2 = -777.77 : la carte répond « C:hors limites » : le convertisseur est au "
        "bout de sa mesure : fils du capteur (E+, E-, A+, A-) mal branchés, ou capteur surchargé\n"),
        f"the board program's words, each explained: {readings!r}")
    check_equal(commands[-3:], ["A", "B", "C"], "each reading asked the board")


def case_simulator_faults(tool):
    """Every other way the library has to give -777.77, each through the
    real library, its journal and the tool's explanation: a silent board, a
    one-digit reply, a board that never stops. A silent board's first
    reading is no reply yet (a late board's would look the same): the second
    says it did not answer twice and what to check."""
    port = scale_port(tool)
    cases = [
        (["--mode", "silent"],
         [f"pas encore de réponse de la balance à « A » sur « {port} » dans le délai d'attente : une carte qui "
          "redémarre ou qui répond trop tard se verra à la lecture suivante",
          f"la balance n'a rien répondu à « A » sur « {port} » dans le délai d'attente, deux fois de suite : est-ce "
          "le port de la carte"],
         "a silent board"),
        (["--mode", "single-digit"], ["la réponse « 7 » de la balance n'a pas de masse d'au moins deux chiffres"],
         "a one-digit reply"),
        (["--mode", "endless"], ["la balance envoie sans s'arrêter, sans finir sa ligne : son programme doit répondre "
                                 "une seule ligne à chaque lettre reçue"], "a board that never stops"),
    ]
    for simulator_args, explanations, what in cases:
        count = len(explanations)
        result = simulated_scale_run(tool, simulator_args, ["--read", "0", "--count", str(count)])
        if result is None:
            return
        status, _, readings, _, commands = result
        check_equal(status, 3, f"{what}: exit status, no reading succeeded")
        lines = readings.splitlines()
        check(len(lines) == count and all(line.startswith(f"lecture {n} sur {count} : ead 0 = -777.77 : " + text)
                                          for n, (line, text) in enumerate(zip(lines, explanations), start=1)),
              f"{what}: explained as {explanations!r}: {readings!r}")
        check_equal(commands, ["A"] * count, f"{what}: each reading asked the board")


def case_simulator_late_board(tool):
    """A board answering 900 ms after the letter, past the wait and the
    library's 500 ms of grace: the first reading finds nothing; from the
    second on, the late reply thrown away before the command shows a board
    that answers too late, and the tool says to lengthen the wait."""
    result = simulated_scale_run(tool, ["--mode", "late:900"], ["--read", "0", "--count", "3"])
    if result is None:
        return
    status, _, readings, err, commands = result
    check_equal(status, 3, "exit status: no reading succeeded")
    lines = readings.splitlines()
    port = scale_port(tool)
    check(len(lines) == 3 and f"pas encore de réponse de la balance à « A » sur « {port} »" in lines[0],
          f"the first reading: no reply yet: {readings!r}")
    for line in lines[1:]:
        check(f"la balance répond trop tard sur « {port} » : sa réponse arrive après la fin du délai d'attente, et le "
              "pilote ne la prend pas ; allongez le délai (--wait 1000" in line,
              f"then a board that answers too late: {line!r}")
    check_equal(commands, ["A", "A", "A"], "each reading asked the board")


def case_simulator_cancelled_question(tool):
    """The real library's port question cancelled (Ctrl-D on the terminal,
    Escape in the Windows window): the tool says what to do, and stops
    instead of asking a link that is not there for ever."""
    result = simulated_scale_run(tool, [], ["--read", "0,1,2"], answer=False)
    if result is None:
        return
    status, _, readings, err, commands = result
    listed = "Com5" if tool.windows else "/dev/ttyUSB0"  # as the probe names it
    check_equal(status, 3, "exit status: no reading succeeded")
    check_equal(readings, f"lecture 1 : ead 0 = -777.77 : aucun port ouvert : la question du port a été annulée "
                          f"(Échap, fenêtre fermée, Ctrl-D ou case vide) ; ports trouvés au lancement : "
                          f"{listed} ; relancez et choisissez le port de la balance\n", "readings")
    check_equal(err, "vardelo-host : aucun port ouvert : lecture arrêtée, relancez l'outil pour choisir le port "
                "de la balance\n", "stderr")
    check_equal(commands, [], "nothing was sent to the scale")


UNASKED = ("contient plusieurs nombres : la carte envoie sans qu'on le lui demande (ou pour toutes les voies à la "
           "fois) ; le programme de la carte balance_sen0160 est-il chargé (vardelo-host --reglages le dit) ?")


def case_simulator_streaming_board(tool):
    """A board printing its readings unasked, "Reading: 12.35 g" again and
    again (the usual first load-cell sketch): no reading, and the tool asks
    whether the board runs balance_sen0160."""
    result = simulated_scale_run(tool, ["--mode", "stream"], ["--read", "0,1", "--count", "2"])
    if result is None:
        return
    status, _, readings, err, _ = result
    check_equal(status, 3, "exit status: no reading succeeded")
    lines = readings.splitlines()
    # The stream is caught anywhere in a line: mostly inside one as the
    # command goes out (the rest of that line comes first), else between two
    # (then several numbers come). The reply is shown, each line quoted
    # without its line end, cut short.
    several = (r"la réponse (« [^»]* » puis )*« [^»]*… » " + re.escape(UNASKED), "« Reading: 12.35 g » puis")
    on_its_way = (re.escape("la balance envoyait déjà une ligne quand le pilote lui a posé sa question sur ")
                  + r"« [^»]+ » \(la réponse (« [^»]* » puis )*« [^»]*( … |… | )»"
                  + re.escape(" commence par sa fin) : elle envoie sans qu'on le lui demande, ou répond trop tard"),
                  "« Reading: 12.35 g »")
    def told(n, line):
        for pattern, shown_line in (several, on_its_way):
            match = re.match(r"lecture (\d) sur 2 : ead (\d) = -777\.77 : " + pattern, line)
            if match and match.groups()[:2] == (str(n), str(n - 1)) and shown_line in line:
                return True
        return False
    check(len(lines) == 2 and all(told(n, line) for n, line in zip((1, 2), lines)),
          f"each reading: a board that sends unasked: {readings!r}")


def case_simulator_several_numbers(tool):
    """A reply holding several numbers (every channel at once, or two
    readings in one line) is no reading, and the tool asks whether the board
    runs balance_sen0160; a decimal comma keeps its own explanation: the
    board must send a point."""
    cases = [
        (["--mode", "all-channels"], "0", "A",
         f"la réponse « A:12.35 g » puis « B:250.00 g » puis « C:0.50 g » {UNASKED}", "every channel at once"),
        (["--mode", "two-numbers"], "0", "A",
         f"la réponse « one reading: 12.3 | average: 12.35 » {UNASKED}", "two numbers in one line"),
        (["--reply", "B=B:12,35 g\\r\\n"], "1", "B",
         "la balance a répondu « B:12,35 g », avec une virgule : le pilote y voit deux nombres et rend "
         "-777.77 ; le programme de la carte doit écrire un point (12.35)", "a decimal comma"),
    ]
    for simulator_args, channel, letter, explanation, what in cases:
        result = simulated_scale_run(tool, simulator_args, ["--read", channel, "--count", "1"])
        if result is None:
            return
        status, _, readings, _, commands = result
        check_equal(status, 3, f"{what}: exit status, no reading succeeded")
        check_equal(readings, f"lecture 1 sur 1 : ead {channel} = -777.77 : {explanation}\n", what)
        check_equal(commands, [letter], f"{what}: the reading asked the board")


# ---- the board program's console, spoken by the tool (no driver) ----------

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "board_simulator"))
from simulated_board import SimulatedBoard  # noqa: E402

RESTART_LINE = "« {port} » ouvert : la carte redémarre (environ 1,5 s)...\n"
BOARD_VERSION_LINE = "carte : balance_sen0160 version 2.1\n"


class ConsoleBoard:
    """The board program on the simulated Uno, restarting at each opening of
    its port as an Uno does, on /dev/ttyUSB0 (Linux) or COM5 (Wine); the
    tool talks to its console. blank: an Uno fresh from the shop, optiboot
    alone in its flash, waiting for the board program."""

    def __init__(self, tool, board_args=(), blank=False):
        self.tool = tool
        firmware = None if blank else tool.args.firmware
        if blank:
            board_args = ["--bootloader", tool.args.optiboot] + list(board_args)
        self.board = SimulatedBoard(tool.args.board_simulator, firmware, board_args,
                                    log_dir=os.path.join(tool.work, "board"),
                                    link=None if tool.windows else "/dev/ttyUSB0", restart_on_open=True)
        self.port = scale_port(tool)
        self.taken = 0  # commands already looked at

    def env(self):
        return {"VARDELO_WINE_COM": f"COM5={self.board.pty}"} if self.tool.windows else {}

    def run(self, tool_args):
        return self.tool.run(tool_args, extra_env=self.env())

    def commands(self):
        """The letters and lines the board's program took since the last look,
        from its log."""
        self.board.refresh()
        received = "".join(chr(int(m.group(1), 16)) for _, text in self.board.events
                           for m in [re.match(r'rx 0x([0-9A-Fa-f]{2}) ', text)] if m)
        found = []
        line = ""
        for c in received:
            if c in "ABC":
                found.append(c)
            elif c == "\n":
                found.append(line)
                line = ""
            else:
                line += c
        new, self.taken = found[self.taken:], len(found)
        return new

    def stop(self):
        check_equal(self.board.stop(), 0, "the board simulator's exit status")


def check_console_run(board, result, status, lines, command, what):
    """The tool's status, its stdout (the restart, the version, then the
    board's own lines), and the command in the board's log."""
    got_status, out, err = result
    check_equal(got_status, status, f"{what}: exit status")
    expected = RESTART_LINE.format(port=board.port) + BOARD_VERSION_LINE + "".join(line + "\n" for line in lines)
    check_equal(out, expected, f"{what}: stdout")
    commands = board.commands()
    check(command in commands, f"{what}: the board took {command!r}: {commands!r}")
    return err


def case_board_setup_commands(tool):
    """--tare, --zero, --etalonne and --reglages on the board program, each
    opening of the port restarting the board: the tool waits for it, checks
    its program, and prints its answer; the board confirms, status 0."""
    board = ConsoleBoard(tool, ["--load", "0=80", "--absent", "2"])
    try:
        resets = len(board.board.resets())
        err = check_console_run(board, board.run(["--port", board.port, "--tare", "0"]), 0,
                                ["tare en cours, ne touchez pas à la balance...",
                                 "voie 0 (contacts 0-1) : tare faite, la masse posée compte pour zéro "
                                 "(zéro : 243360 points)"], "tare 0", "a tare")
        check_equal(err, "", "a tare: stderr")
        check(len(board.board.resets()) > resets, "the opening restarted the board")
        # The zero of the last tare kept from now on (channel 1, never tared,
        # is told so), then the known mass put on: the calibration finds it
        # above that zero.
        err = check_console_run(board, board.run(["--port", board.port, "--zero", "fixe"]), 0,
                                ["zéro au démarrage : celui de la dernière tare, gardé à la mise hors tension "
                                 "(zero fixe)",
                                 "voie 1 (contacts 2-3) : pas de tare, zéro pris à la mise sous tension (tapez tare 1 "
                                 "pour le fixer)"], "zero fixe", "zero fixe")
        check_equal(err, "", "zero fixe: stderr")
        board.board.set_load(0, 580)
        err = check_console_run(board, board.run(["--port", board.port, "--etalonne", "0", "500"]), 0,
                                ["étalonnage en cours, ne touchez pas à la balance...",
                                 "voie 0 (contacts 0-1) : étalonnage fait avec 500 g : 1992.00 points par gramme"],
                                "etalonne 0 500", "a calibration")
        check_equal(err, "", "a calibration: stderr")
        status, out, err = board.run(["--port", board.port, "--reglages"])
        check_equal(status, 0, "settings: exit status")
        check("voie 0 (contacts 0-1) : 500.00 g (mesure 1239360 points) ; zéro 243360 points ; tare 243360 points ; "
              "1992.00 points par gramme (étalonnée)\n" in out, f"settings: the calibrated channel: {out!r}")
        check("voie 2 (contacts 4-5) : pas de module ; zéro pas encore pris ; pas de tare" in out,
              f"settings: the empty channel: {out!r}")
        check(out.startswith(RESTART_LINE.format(port=board.port) + BOARD_VERSION_LINE), f"settings: {out[:200]!r}")
        check_equal(board.commands()[-2:], ["reglages", "C"], "settings: the command, then the letter marking its end")
        check_console_run(board, board.run(["--port", board.port, "--zero", "auto"]), 0,
                          ["zéro au démarrage : pris sur les premières mesures, plateau vide (zero auto)"],
                          "zero auto", "zero auto")
    finally:
        board.stop()


def case_board_setup_refusals(tool):
    """What the board refuses, each with its own status and the guide's
    words: a moving load, no module, a mass that changes nothing; then a
    port holding another program (the scale simulator, whose answer to
    « aide » has no version line), and a port that does not exist."""
    board = ConsoleBoard(tool, ["--absent", "1"])
    try:
        cases = [
            (["--tare", "1"], 5, ["voie 1 (contacts 2-3) : pas de module, tare impossible"],
             "la carte refuse : aucun module ne répond sur cette voie", "tare 1", "no module"),
            (["--etalonne", "0", "500"], 6,
             ["étalonnage en cours, ne touchez pas à la balance...",
              "voie 0 (contacts 0-1) : étalonnage refusé, la masse posée change trop peu la mesure (0 point pour "
              "500 g) : faites la tare plateau vide, posez la masse, attendez que la mesure soit stable"],
             "la carte refuse : la masse posée ne change presque pas la mesure", "etalonne 0 500",
             "a mass that changes nothing"),
        ]
        for tool_args, status, lines, err_part, command, what in cases:
            err = check_console_run(board, board.run(["--port", board.port] + tool_args), status, lines, command, what)
            check(err.startswith("vardelo-host : " + err_part), f"{what}: stderr {err!r}")
        # A load that moves: conversions thousands of counts apart.
        board.board.control("noise 5000")
        status, out, err = board.run(["--port", board.port, "--tare", "0"])
        check_equal(status, 4, "a moving load: exit status")
        check("voie 0 (contacts 0-1) : mesure instable, recommencez (écart de " in out, f"a moving load: {out!r}")
        check(err.startswith("vardelo-host : la carte refuse : la charge bougeait pendant la mesure : attendez "
                             "qu'elle soit immobile"), f"a moving load: stderr {err!r}")
        check("tare 0" in board.commands(), "a moving load: the board took the tare")
    finally:
        board.stop()
    sim_log = os.path.join(tool.work, "scale.log")
    link = [] if tool.windows else ["--link", "/dev/ttyUSB0"]
    scale = subprocess.Popen([tool.args.simulator, "--log", sim_log] + link, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE)
    try:
        pty = scale.stdout.readline().decode().strip()
        env = {"VARDELO_WINE_COM": f"COM5={pty}"} if tool.windows else {}
        status, out, err = tool.run(["--port", scale_port(tool), "--reglages"], extra_env=env)
        check_equal(status, 7, "another program: exit status")
        check_equal(out, RESTART_LINE.format(port=scale_port(tool)), "another program: stdout")
        check_equal(err, f"vardelo-host : le programme de la carte sur « {scale_port(tool)} » n'est pas "
                    "balance_sen0160 (pas de ligne de version dans sa réponse à « aide ») : chargez balance_sen0160 "
                    "dans la carte avec le logiciel Arduino (partie 2 du guide)\n", "another program: stderr")
    finally:
        scale.stdin.write(b"quit\n")
        scale.stdin.close()
        scale.wait(timeout=RUN_BOUND_S)
    with open(sim_log, encoding="latin-1") as log:
        check(' rx 0x61 "a"' in log.read(), "the other program was asked « aide »")
    missing = "COM9" if tool.windows else "/dev/ttyUSB9"
    status, out, err = tool.run(["--port", missing, "--tare", "0"])
    check_equal(status, 9, "a port that does not exist: exit status")
    check_equal(err, f"vardelo-host : le port « {missing} » n'existe pas : la carte est-elle branchée, le nom est-il "
                "le bon ?\n", "a port that does not exist: stderr")


def case_board_setup_busy_port(tool):
    """A port another program holds (here the test, with flock as the
    library's serial layer takes it): the tool says it is busy, in those
    words, with a status of its own. Linux only (tests/CMakeLists.txt): Wine
    does not enforce share modes on serial devices."""
    import fcntl
    board = ConsoleBoard(tool)
    try:
        holder = os.open(board.port, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        try:
            status, out, err = board.run(["--port", board.port, "--reglages"])
            check_equal(status, 8, "exit status")
            check_equal(out, "", "stdout")
            check_equal(err, f"vardelo-host : le port « {board.port} » est occupé par un autre programme (le moniteur "
                        "série du logiciel Arduino, le logiciel d'acquisition ?) : fermez-le, puis recommencez\n",
                        "stderr")
            # Without --port the probe's rule sees it busy too.
            status, out, err = board.run(["--reglages"])
            check_equal(status, 8, "without --port: exit status")
            check(f"port {board.port} occupé par un autre programme" in out, f"without --port: stdout {out!r}")
        finally:
            os.close(holder)
        check_equal(board.commands(), [], "nothing reached the board")
    finally:
        board.stop()


def case_board_setup_finds_the_port(tool):
    """Without --port the tool lists the ports by the library's probe rule
    and takes the only one when nobody can answer; at a terminal it offers
    it, and Enter takes it."""
    board = ConsoleBoard(tool)
    listed = "Com5" if tool.windows else "/dev/ttyUSB0"  # as the probe names it
    try:
        status, out, err = board.run(["--zero", "fixe"])
        check_equal(status, 0, "nobody to ask: exit status")
        check_equal(out, f"ports série trouvés : {listed}\n" + RESTART_LINE.format(port=listed) + BOARD_VERSION_LINE +
                    "zéro au démarrage : celui de la dernière tare, gardé à la mise hors tension (zero fixe)\n" +
                    "".join(f"voie {n} (contacts {2 * n}-{2 * n + 1}) : pas de tare, zéro pris à la mise sous tension "
                            f"(tapez tare {n} pour le fixer)\n" for n in range(3)),
                    "nobody to ask: stdout")
        check_equal(err, "", "nobody to ask: stderr")
        check("zero fixe" in board.commands(), "nobody to ask: the board took the command")
        if tool.windows:
            return
        host = PtyHost([tool.args.host, "--zero", "auto"], env=tool.env())
        deadline = time.monotonic() + RUN_BOUND_S
        prompt = f"Port de la balance [{listed}] : ".encode()
        while prompt not in host.seen:
            if not host.read_chunk(deadline):
                break
        if check(prompt in host.seen, f"the port offered at the terminal: {host.seen!r}"):
            host.write("\n")
        text = host.read_to_end(deadline).decode("utf-8").replace("\r\n", "\n")
        check_equal(host.wait(), 0, "at a terminal: exit status")
        check(text.endswith("(zero auto)\n"), f"at a terminal: the board confirms: {text!r}")
        check("zero auto" in board.commands(), "at a terminal: the board took the command")
    finally:
        board.stop()


def tool_folder_with_program(tool):
    """The tool, its driver and balance_sen0160.hex in a folder of their own,
    as the Linux package holds them."""
    folder = os.path.join(tool.work, "dossier de l'outil")
    os.makedirs(folder, exist_ok=True)
    for path in (tool.args.host, tool.args.driver):
        shutil.copy2(path, folder)
    shutil.copy2(tool.args.firmware_hex, os.path.join(folder, "balance_sen0160.hex"))
    return os.path.join(folder, os.path.basename(tool.args.host))


class MenuConversation:
    """A teacher at the menu: waits for each text the tool shows, in order,
    and types the answers (a terminal's line end on Linux, a console's under
    Wine). A text that never comes is a failure, and ends the conversation."""

    def __init__(self, tool, host):
        self.tool = tool
        self.host = host
        self.deadline = time.monotonic() + RUN_BOUND_S
        self.position = 0  # in what the tool wrote: where the next text is looked for
        self.line_end = "\r\n" if tool.windows else "\n"

    def reach(self, text):
        # A terminal ends each line with CR LF.
        wanted = (text if self.tool.windows else text.replace("\n", "\r\n")).encode(self.tool.encoding)
        while self.host.seen.find(wanted, self.position) < 0:
            if not self.host.read_chunk(self.deadline):
                failures.append(f"the menu ended before {text!r}: "
                                f"{self.host.seen[self.position:].decode(self.tool.encoding)!r}")
                return False
        self.position = self.host.seen.find(wanted, self.position) + len(wanted)
        return True

    def answer(self, text, typed):
        if not self.reach(text):
            return False
        self.host.write(typed + self.line_end)
        return True

    def quit(self, at_the_menu):
        """Quitter, when the conversation reached the menu again; then the
        tool's end, exit status 0, and all it wrote, with LF line ends."""
        if at_the_menu:
            self.answer("Votre choix (1 à 6) : ", "6")
        self.host.read_to_end(self.deadline)
        check_equal(self.host.wait(), 0, "the menu's exit status after Quitter")
        return self.host.seen.decode(self.tool.encoding).replace("\r\n", "\n")


def case_board_menu_loads_the_program(tool):
    """A bare Uno and the menu's first entry: the program beside the tool is
    loaded through the board's bootloader, the board answers with its
    version, and the next entry, a tare, reaches the new program on the
    port chosen once. On Linux at a terminal, under Wine on pipes."""
    board = ConsoleBoard(tool, blank=True)
    listed = "Com5" if tool.windows else "/dev/ttyUSB0"
    program = tool_folder_with_program(tool)
    if tool.windows:
        host = PipedHost([tool.args.wine_run, program, "--menu"], env=tool.env(board.env()))
    else:
        host = PtyHost([program], env=tool.env())
    menu = MenuConversation(tool, host)
    reach, answer = menu.reach, menu.answer
    ended = False
    try:
        ok = (answer("Votre choix (1 à 6) : ", "1") and answer(f"Port de la balance [{listed}] : ", "")
              and reach("programme : balance_sen0160.hex, à côté de l'outil (")
              and reach("chargeur trouvé : Uno (optiboot), microcontrôleur ATmega328P\n")
              and reach("carte : balance_sen0160 version 2.1\n")
              and answer("Votre choix (1 à 6) : ", "3")
              and answer("Quelle voie ? 0 (contacts 0-1), 1 (contacts 2-3) ou 2 (contacts 4-5) : ", "0")
              and answer("Laissez sur la voie 0 (contacts 0-1) ce qui doit compter pour zéro (rien, ou le récipient "
                         "vide), puis appuyez sur Entrée", "")
              and reach("voie 0 (contacts 0-1) : tare faite"))
        transcript = menu.quit(ok)
        ended = True
        check(transcript.count(f"Port de la balance [{listed}] : ") == 1, f"the port asked once: {transcript!r}")
        writes = board.board.page_writes()
        check(writes and writes == [page * 128 for page in range(len(writes))] and len(writes) > 100,
              f"the program written page by page: {writes[:4]}, {len(writes)} pages")
        check("tare 0" in board.commands(), "the tare reached the new program")
    finally:
        if not ended:
            host.kill()
        board.stop()


def case_board_menu_calibration(tool):
    """The menu a double-click shows, answered as a teacher would, through
    the guided calibration of channel 1: the plate cleared, the tare, the
    known mass put on and typed, the calibration, the reading. On Linux the
    tool runs on a terminal with no argument, beside its driver; under Wine
    on pipes with --menu. On Linux "Vérifier la balance" then reads through
    the driver, which asks for its port on the terminal."""
    board = ConsoleBoard(tool, ["--load", "1=35"])
    listed = "Com5" if tool.windows else "/dev/ttyUSB0"
    if tool.windows:
        host = PipedHost(tool.command(["--menu", tool.args.driver]), env=tool.env(board.env()))
    else:
        folder = os.path.join(tool.work, "dossier de l'outil")
        os.makedirs(folder)
        shutil.copy2(tool.args.host, folder)
        shutil.copy2(tool.args.driver, folder)
        host = PtyHost([os.path.join(folder, os.path.basename(tool.args.host))], env=tool.env())
    menu = MenuConversation(tool, host)
    reach, answer = menu.reach, menu.answer
    ended = False
    try:
        ok = (answer("Votre choix (1 à 6) : ", "4")
              and answer("Quelle voie ? 0 (contacts 0-1), 1 (contacts 2-3) ou 2 (contacts 4-5) : ", "1")
              and answer(f"Port de la balance [{listed}] : ", "")
              and reach("Retirez tout de la voie 1 (contacts 2-3), puis appuyez sur Entrée"))
        if ok:
            board.board.set_load(1, 0)
            host.write(menu.line_end)
            ok = reach("tare faite") and reach("Posez la masse étalon puis tapez sa masse en grammes : ")
        if ok:
            board.board.set_load(1, 500)
            host.write("500" + menu.line_end)
            ok = reach("masse lue sur la voie 1 (contacts 2-3) : 500.00 g\n")
        if ok and not tool.windows:
            ok = answer("Votre choix (1 à 6) : ", "2") and answer("Port : ", listed) and reach("lecture 6 sur 6")
        transcript = menu.quit(ok)
        ended = True
        for part in ["Que voulez-vous faire ?\n  1. Charger le programme de la carte\n  2. Vérifier la balance\n"
                     "  3. Tarer une voie\n  4. Étalonner une voie\n  5. Réglages\n  6. Quitter\n",
                     "tare en cours, ne touchez pas à la balance...\n"
                     "voie 1 (contacts 2-3) : tare faite, la masse posée compte pour zéro (zéro : -120000 points)\n"
                     "Posez la masse étalon puis tapez sa masse en grammes : ",
                     "étalonnage en cours, ne touchez pas à la balance...\n"
                     "voie 1 (contacts 2-3) : étalonnage fait avec 500 g : 1992.00 points par gramme\n"
                     "masse lue sur la voie 1 (contacts 2-3) : 500.00 g\n"]:
            check(part in transcript, f"the menu shows {part!r}: {transcript!r}")
        if not tool.windows:
            # At a terminal the readings are the live table.
            check(re.search(r"lecture 6 sur 6 \(Ctrl-C pour arrêter\)\n\x1b\[2K  ead 0  \S+ g .*\n\x1b\[2K  ead 1  "
                            r"\S+ g .*\n\x1b\[2K> ead 2  \S+ g .*\n(.*\n)*Que voulez-vous faire", transcript) is not None,
                  f"the check read the channels through the driver, then the menu came back: {transcript!r}")
        commands = board.commands()
        check("tare 1" in commands and "etalonne 1 500" in commands
              and commands.index("tare 1") < commands.index("etalonne 1 500"),
              f"the tare, then the calibration, on the board: {commands!r}")
        check("B" in commands[commands.index("etalonne 1 500"):] if "etalonne 1 500" in commands else False,
              f"the reading asked after the calibration: {commands!r}")
    finally:
        if not ended:
            host.kill()
        board.stop()


# ---- the guide's examples of the tool on the board's console --------------

# In the guide, each example is the code block after a marker line
# "<!-- vardelo-host, carte simulée : NAME -->": "$ ./vardelo-host ARGS" then
# what the terminal shows. Each is run on the simulated board (Linux, on
# /dev/ttyUSB0, a terminal as the tool's own): the board's options, then
# the answers typed at the prompts, each after a load is put on if one is
# given. A run ends where its example does.
GUIDE_MARKER = re.compile(r"^<!-- vardelo-host, carte simulée : (.+) -->$")
GUIDE_EXAMPLES = {
    "chargement": {"board": ["--absent", "1", "--absent", "2"], "steps": [], "blank": True},
    "tare": {"board": ["--load", "0=80", "--absent", "1", "--absent", "2"], "steps": []},
    "refus": {"board": ["--absent", "1", "--absent", "2"], "steps": []},
    "étalonnage guidé": {
        "board": ["--absent", "1", "--absent", "2", "--counts-per-gram", "437.5"],
        "steps": [("Votre choix (1 à 6) : ", "4", None),
                  ("Quelle voie ? 0 (contacts 0-1), 1 (contacts 2-3) ou 2 (contacts 4-5) : ", "0", None),
                  ("Port de la balance [/dev/ttyUSB0] : ", "", None),
                  ("Retirez tout de la voie 0 (contacts 0-1), puis appuyez sur Entrée", "", 0),
                  ("Posez la masse étalon puis tapez sa masse en grammes : ", "500", 500)],
    },
}


def guide_blocks(path):
    """{name: text} of the guide's examples of the tool."""
    with open(path, encoding="utf-8") as guide:
        lines = guide.read().split("\n")
    blocks = {}
    for i, line in enumerate(lines):
        marker = GUIDE_MARKER.match(line)
        if marker and i + 1 < len(lines) and lines[i + 1].startswith("```"):
            end = lines.index("```", i + 2)
            blocks[marker.group(1)] = "\n".join(lines[i + 2:end]) + "\n"
    return blocks


def terminal_screen(text):
    """What a terminal shows of text written to it: the lines a frame drawn
    in place replaced (cursor up, erase line, carriage return) as they end,
    the cursor's showing and hiding left out."""
    lines, row, column = [""], 0, 0
    for piece in re.split(r"(\x1b\[[0-9;?]*[A-Za-z]|\r|\n)", text):
        if piece == "\n":
            row += 1
            column = 0
            if row == len(lines):
                lines.append("")
        elif piece == "\r":
            column = 0
        elif piece.startswith("\x1b["):
            if piece.endswith("A"):
                row = max(0, row - int(piece[2:-1] or "1"))
            elif piece == "\x1b[2K":
                lines[row] = ""
        elif piece:
            lines[row] = lines[row][:column] + piece + lines[row][column + len(piece):]
            column += len(piece)
    return "\n".join(lines)


def guide_run(tool, example, command_line):
    """The terminal's text of the example's run: the command, then what the
    tool showed (stdout and stderr in order, as a teacher sees them)."""
    board = ConsoleBoard(tool, example["board"], blank=example.get("blank", False))
    try:
        arguments = command_line.split()[1:]
        # A load takes the program beside the tool, as in the package.
        program = tool_folder_with_program(tool) if example.get("blank") else tool.args.host
        host = PtyHost([program] + arguments, env=tool.env())
        deadline = time.monotonic() + RUN_BOUND_S
        position = 0
        for prompt, typed, load in example["steps"]:
            wanted = prompt.replace("\n", "\r\n").encode("utf-8")
            while host.seen.find(wanted, position) < 0 and host.read_chunk(deadline):
                pass
            position = host.seen.find(wanted, position) + len(wanted)
            if load is not None:
                board.board.set_load(0, load)
            host.write(typed + "\n")
        if example["steps"]:
            # The menu comes back after the last step: the run ends there.
            again = "\nQue voulez-vous faire ?".replace("\n", "\r\n").encode("utf-8")
            while host.seen.find(again, position) < 0 and host.read_chunk(deadline):
                pass
            shown = host.seen[:host.seen.find(again, position)]
            host.kill()
        else:
            shown = host.read_to_end(deadline)
            host.wait()
        return "$ " + command_line + "\n" + terminal_screen(shown.decode("utf-8").replace("\r\n", "\n"))
    finally:
        board.stop()


def case_guide_console_examples(tool):
    """The guide's examples of the tool on the board's console are those of
    a real run (VARDELO_GUIDE_PRINT=1 prints the runs instead)."""
    blocks = guide_blocks(tool.args.guide)
    check_equal(sorted(blocks), sorted(GUIDE_EXAMPLES), "the guide's examples of the tool")
    for name, example in GUIDE_EXAMPLES.items():
        block = blocks.get(name, "$ ./vardelo-host\n")
        shown = guide_run(tool, example, block.split("\n", 1)[0][2:])
        if os.environ.get("VARDELO_GUIDE_PRINT") == "1":
            print(f"<!-- vardelo-host, carte simulée : {name} -->\n```text\n{shown}```\n")
        check_equal(shown, block, f"the guide's example « {name} »")


def case_live_display_and_ctrl_c(tool):
    """With stdout on a terminal the table is redrawn in place; Ctrl-C ends
    the reading with the cursor shown again and the library unloaded."""
    library_dir, library = tool.library_dir_and_name(tool.args.stand_in)
    log_path, log_env = tool.call_log()
    log_env.update({"VARDELO_STAND_IN_READINGS": "5,6,7", "TERM": "xterm"})
    run = TerminalRun([tool.args.host, "--read", "0", library], library_dir, tool.env(log_env),
                      stdout_on_terminal=True)
    if run.pump(lambda: "lecture 2 (Ctrl-C pour arrêter)" in run.terminal_text(), "the second reading"):
        run.type(b"\x03")
    status, terminal, _, err = run.finish()
    check_equal(status, 130, "exit status after Ctrl-C")
    check_equal(err, "", "stderr")
    check("\x1b[?25l" in terminal, "the cursor is hidden during the live display")
    check(terminal.rstrip().endswith("arrêt demandé"), f"ends with a word on the stop: {terminal[-80:]!r}")
    check("\x1b[?25h" in terminal[terminal.rfind("lecture 2"):], "the cursor is shown again after the last reading")
    check("\x1b[2A\r" in terminal, "the table (status line and one row) is redrawn in place")
    check("> ead 0  6 g" in terminal, f"the second reading shown: {terminal!r}")
    calls = read_calls(log_path)
    check(calls[-1:] == ["unloaded"], f"the library is unloaded after Ctrl-C: {calls[-3:]}")


ANSI_SEQUENCE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def case_live_display_fits_80_columns(tool):
    """At 80 columns no line of the live table reaches the last column, so
    none wraps, and the cause of a failure is told below the table."""
    library_dir, library = tool.library_dir_and_name(tool.args.stand_in)
    env = journal_script(tool, [
        LINES.build(("port_listed", "/dev/ttyUSB0"), ("question_answered", "/dev/ttyUSB7"),
                    ("port_opening", "/dev/ttyUSB7", "not_opened", "absent")),
        [no_link_line()],
        [no_link_line()],
    ])
    env.update({"VARDELO_STAND_IN_READINGS": "-777.77", "TERM": "xterm"})
    run = TerminalRun([tool.args.host, "--read", "0,3", library], library_dir, tool.env(env),
                      stdout_on_terminal=True, columns=80)
    if run.pump(lambda: "lecture 2 (Ctrl-C pour arrêter)" in run.terminal_text(), "the second reading"):
        run.type(b"\x03")
    status, terminal, _, err = run.finish()
    check_equal(status, 130, "exit status after Ctrl-C")
    table = terminal[terminal.find("\x1b[?25l"):]
    pieces = [ANSI_SEQUENCE.sub("", piece).replace("\r", "") for piece in table.split("\n")]
    too_wide = [piece for piece in pieces if len(piece) > 79]
    check(not too_wide, f"every line leaves the 80th column free: {too_wide!r}")
    plain = "\n".join(pieces)
    check("ead 0, 3 : aucun port ouvert : le port « /dev/ttyUSB7 » choisi au" in plain,
          f"one cause for both channels, below the table: {plain!r}")
    check("s'ouvre pas (absent) ; ports trouvés au lancement : /dev/ttyUSB0" in plain,
          f"the whole cause is shown, wrapped: {plain!r}")


def is_64_bit_windows_program(path):
    """The PE header's machine field: 0x8664 for x86-64."""
    with open(path, "rb") as program:
        header = program.read(4096)
    offset = int.from_bytes(header[60:64], "little")
    return int.from_bytes(header[offset + 4:offset + 6], "little") == 0x8664


def case_windows_console_redraws_in_place(tool):
    """Under Wine, a program started on a terminal gets a real console of its
    own, which Wine shows on that terminal: the tool then redraws its table
    through the console's cursor calls, and Wine turns each frame into a
    move to the same row. The console holds the tool alone, as after a
    double-click, so the tool waits for Enter before it ends."""
    library_dir, library = tool.library_dir_and_name(tool.args.stand_in)
    env = tool.env({"VARDELO_STAND_IN_READINGS": "5,-777.77,7", "TERM": "xterm"})
    run = TerminalRun([tool.args.wine_run, tool.args.host, "--read", "0,3", library], library_dir, env,
                      stdout_on_terminal=True, columns=80, carriage_return_kept=True)
    if run.pump(lambda: "lecture 3 (Ctrl-C pour arrêter)" in run.terminal_text(), "the third reading"):
        run.type(b"\x03")
    # Wine gives a 32-bit program started on a terminal a console of its own;
    # a 64-bit one shares it with one of Wine's own processes, as a program
    # started from cmd.exe shares it, and is then rightly not made to wait.
    alone_in_console = not is_64_bit_windows_program(tool.args.host)
    if alone_in_console and run.pump(lambda: "Appuyez sur Entrée pour fermer cette fenêtre." in run.terminal_text(),
                                     "the word on Enter"):
        run.type(b"\r")
    status, terminal, _, err = run.finish()
    check_equal(status, 130, "exit status after Ctrl-C")
    check_equal(err, "", "stderr")
    window_line = "Une fenêtre demande le port de la balance (peut-être cachée derrière celle-ci)."
    if alone_in_console:
        check(terminal.find("arrêt demandé") < terminal.find("Appuyez sur Entrée"), "Enter is asked for last")
        # While the driver's first call asks for the port, the console is not blank.
        check(0 <= terminal.find(window_line) < terminal.find("titre : pilote d'essai"),
              f"one line says a window asks for the port, before the first call: {terminal[:600]!r}")
    else:
        check("Appuyez sur Entrée" not in terminal, "Enter is asked for in a console the tool shares")
        check(window_line not in terminal, "no word on a window in a console the tool shares")
    frames = re.findall(r"\x1b\[(\d+);1H(?:\x1b\[[0-9;?]*[A-Za-z])*lecture (\d) \(Ctrl-C", terminal)
    check([number for _, number in frames] == ["1", "2", "3"], f"each reading's frame moves the cursor: {frames!r}")
    check(len({row for row, _ in frames}) == 1, f"every frame starts on the same row: {frames!r}")
    check_equal(terminal.count("lecture 2 (Ctrl-C"), 1, "a frame is drawn once, not added below the last")


def case_windows_double_click_shows_the_menu(tool):
    """Under Wine, a program started on a terminal with nothing on its command
    line gets a console, as after a double-click: the tool asks what to do,
    and Quitter ends it at once, without asking for Enter."""
    library_dir, _ = tool.library_dir_and_name(tool.args.stand_in)
    run = TerminalRun([tool.args.wine_run, tool.args.host], library_dir, tool.env({"TERM": "xterm"}),
                      stdout_on_terminal=True, columns=80, carriage_return_kept=True)
    if run.pump(lambda: "Votre choix (1 à 6) :" in run.terminal_text(), "the menu"):
        run.type(b"6\r")
    status, terminal, _, err = run.finish()
    check_equal(status, 0, "exit status after Quitter")
    check_equal(err, "", "stderr")
    for entry in ("1. Charger le programme de la carte", "2. Vérifier la balance", "3. Tarer une voie",
                  "4. Étalonner une voie", "5. Réglages", "6. Quitter"):
        check(entry in terminal, f"the menu shows « {entry} »: {terminal!r}")
    check("Appuyez sur Entrée" not in terminal, "Quitter closes the window without asking for Enter")


CASES = {name[len("case_"):]: function for name, function in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--host", required=True)
    parser.add_argument("--platform", choices=["linux", "windows"], required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--wine-run")
    parser.add_argument("--stand-in")
    parser.add_argument("--stand-in-without-stdnsb")
    parser.add_argument("--driver")
    parser.add_argument("--simulator")
    parser.add_argument("--board-simulator")
    parser.add_argument("--firmware")
    parser.add_argument("--firmware-hex")
    parser.add_argument("--optiboot")
    parser.add_argument("--work-dir")
    parser.add_argument("--guide")
    parser.add_argument("--journal-lines", required=True)
    args = parser.parse_args()
    global LINES
    LINES = JournalLines(args.journal_lines)
    tool = Tool(args)
    CASES[args.case](tool)
    if failures:
        for failure in failures:
            print(f"FAIL {args.case}: {failure}", file=sys.stderr)
        return 1
    print(f"ok {args.case}")
    shutil.rmtree(tool.work, ignore_errors=True)  # kept when a check failed, for a look
    return 0


if __name__ == "__main__":
    sys.exit(main())
