#!/usr/bin/env python3
"""check_package.py PACKAGE... [options]: unpacks release packages and checks them.

For each package, from its name: the version and the platform; its exact
file list, under one folder named after the package; the format of each
binary (`file`): the .so ELF x86-64, the DLLs PE32 (windows-32-bit/) and
PE32+ (windows-64-bit/); that the binaries need nothing beyond the system's
own libraries; that each packaged vardelo-host runs and lists the packaged
driver (inside hermetic.sh, and under Wine through wine_run.sh for Windows;
no port is chosen); that LISEZ-MOI.txt names the version and, for Windows,
has CRLF line ends and a byte-order mark; and that the HTML guide holds its
picture and a target for each of its links to its own sections. The user
guide, its HTML copy and the licence must be in the package when the guide
and the licence exist in the source tree; so must the board program's sketch
folder (the same files) and its build for the ATmega328P of an Uno or a Nano
(an Intel HEX file): with --sketch-makefile, the packaged sketch folder is
built afresh, as the Arduino IDE builds it, and the packaged .hex must be
that build byte for byte. --cpack CONFIG first makes the packages with CPack
into a fresh folder and checks those. Exit status: 0 when every check holds,
1 otherwise.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

LIBRARY = "vardelo_arduino_SEN0160"
RUN_BOUND_S = 180

# Libraries the binaries may import: those of the operating system itself.
WINDOWS_SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "gdi32.dll", "winmm.dll", "advapi32.dll",
                       "ntdll.dll", "version.dll", "shell32.dll", "comctl32.dll", "comdlg32.dll"}
LINUX_SYSTEM_LIBRARIES = re.compile(r"(libc|libm|libdl|libpthread|librt|libstdc\+\+|libgcc_s|libutil)\.so\.\d+|ld-linux.*")

failures = []


def check(condition, message):
    print(("ok: " if condition else "FAIL: ") + message)
    if not condition:
        failures.append(message)
    return condition


def file_type(path):
    return subprocess.run(["file", "-b", path], capture_output=True, text=True, check=True).stdout.strip()


def windows_imports(path):
    for objdump in ("x86_64-w64-mingw32-objdump", "i686-w64-mingw32-objdump"):
        if shutil.which(objdump):
            out = subprocess.run([objdump, "-p", path], capture_output=True, text=True).stdout
            return [name.lower() for name in re.findall(r"DLL Name: (\S+)", out)]
    return None


def elf_needed(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def optional_documents(source_dir):
    places = {"guide-utilisateur.md": "docs", "port-dialog.png": "docs", "lire_masses.py": "docs/examples",
              "LICENSE": ""}
    present = [name for name, folder in places.items()
               if source_dir and os.path.exists(os.path.join(source_dir, folder, name))]
    if "guide-utilisateur.md" in present:
        present.append("guide-utilisateur.html")  # made from it at build time
    return ["LISEZ-MOI.txt"] + present


SKETCH = "balance_sen0160"
BOARD_HEX = "balance_sen0160.hex"


def board_program_files(source_dir):
    """The board program's sketch folder, as the Arduino IDE opens it, and its
    build for an Uno, when the source tree has the board program."""
    sketch = os.path.join(source_dir or "", "firmware", SKETCH)
    if not source_dir or not os.path.isdir(sketch):
        return []
    files = []
    for folder in ("", "src"):
        names = sorted(os.listdir(os.path.join(sketch, folder))) if os.path.isdir(os.path.join(sketch, folder)) else []
        files += [f"{SKETCH}/{folder + '/' if folder else ''}{name}" for name in names
                  if name.endswith((".ino", ".h", ".cpp"))]
    return files + [BOARD_HEX]


def fresh_build(sketch_folder, makefile):
    """The .hex of the sketch folder built afresh (arduino-mk, as the IDE
    builds it for an Uno: ATmega328P at 16 MHz), outside the folder."""
    objects = tempfile.mkdtemp(prefix="vardelo-sketch-build.")
    try:
        completed = subprocess.run(["make", "--no-print-directory", "-s", "-C", sketch_folder, "-f", makefile,
                                    "OBJDIR=" + objects], capture_output=True, text=True, timeout=RUN_BOUND_S)
        if not check(completed.returncode == 0, f"the packaged sketch folder builds: {completed.stderr[-400:]}"):
            return None
        with open(os.path.join(objects, SKETCH + ".hex"), "rb") as file:
            return file.read()
    finally:
        shutil.rmtree(objects, ignore_errors=True)


def check_board_program(folder, source_dir, sketch_makefile=None):
    """The sketch files as in the source tree; the .hex an Intel HEX file,
    and, given the sketch's makefile, the sketch folder's own build."""
    for name in board_program_files(source_dir):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            continue
        with open(path, "rb") as file:
            data = file.read()
        if name == BOARD_HEX:
            lines = data.decode("ascii", "replace").split()
            check(len(lines) > 1 and all(re.fullmatch(r":[0-9A-F]{10,}", line) for line in lines)
                  and lines[-1] == ":00000001FF", f"{BOARD_HEX} is an Intel HEX file")
            if sketch_makefile:
                built = fresh_build(os.path.join(folder, SKETCH), sketch_makefile)
                check(built == data, f"{BOARD_HEX} is the build of the packaged {SKETCH}/ folder, byte for byte")
        else:
            with open(os.path.join(source_dir, "firmware", name), "rb") as file:
                check(data == file.read(), f"{name} is the source tree's")


def check_documents(folder, version, windows):
    """LISEZ-MOI.txt and the HTML guide, as a teacher opens them."""
    readme = os.path.join(folder, "LISEZ-MOI.txt")
    if os.path.exists(readme):
        with open(readme, "rb") as file:
            data = file.read()
        check(f"version {version}".encode() in data, f"LISEZ-MOI.txt names version {version}")
        check("Par où commencer".encode("utf-8") in data, "LISEZ-MOI.txt says where to start, in UTF-8")
        if windows:
            check(data.startswith(b"\xef\xbb\xbf"), "the Windows LISEZ-MOI.txt starts with a byte-order mark")
            check(b"\n" in data and data.count(b"\n") == data.count(b"\r\n"),
                  "the Windows LISEZ-MOI.txt ends its lines with CRLF")
        else:
            check(b"\r" not in data and not data.startswith(b"\xef\xbb\xbf"), "the Linux LISEZ-MOI.txt is plain UTF-8")
    guide = os.path.join(folder, "guide-utilisateur.html")
    if os.path.exists(guide):
        with open(guide, encoding="utf-8") as file:
            html = file.read()
        check('lang="fr"' in html, "the HTML guide is marked French")
        check("<title>Balance Arduino+SEN0160 : guide du pilote</title>" in html, "the HTML guide has its title")
        # pandoc's own style wraps code ("code{white-space: pre-wrap;}"): the
        # guide's rule, after it, keeps each line of a fixed-width block whole.
        wrap = html.find("code{white-space: pre-wrap;}")
        keep = html.find("pre, pre code { white-space: pre;")
        check(keep > wrap, "the HTML guide's fixed-width blocks do not wrap (aide listing, the tool's output)")
        check(re.search(r'<img src="data:image/png;base64,[A-Za-z0-9+/=]{1000,}"', html) is not None,
              "the HTML guide holds its picture")
        outside = [source for source in re.findall(r'<img src="([^"]*)"', html) if not source.startswith("data:")]
        check(not outside, f"no picture is left outside the HTML guide: {outside}")
        targets = set(re.findall(r'id="([^"]+)"', html))
        links = set(re.findall(r'href="#([^"]+)"', html))
        check(len(links) >= 9 and links <= targets, f"each link to a section has its target: {sorted(links - targets)}")


def run_tool(command, cwd, env_extra=None):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.update(env_extra or {})
    # No controlling terminal and no display: a driver's port question gets no answer.
    completed = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               start_new_session=True, timeout=RUN_BOUND_S)
    return completed.returncode, completed.stdout, completed.stderr


def check_tool_pair(folder, host, driver, version, runner, encoding, env_extra=None):
    status, out, _ = run_tool(runner + [os.path.join(folder, host), "--version"], folder, env_extra)
    check(status == 0 and out.decode(encoding).replace("\r\n", "\n") == f"vardelo-host {version}\n",
          f"{host} --version says {version}: {out!r}")
    status, out, err = run_tool(runner + [os.path.join(folder, host), driver], folder, env_extra)
    text = out.decode(encoding)
    check(status == 0 and "titre : Arduino+SEN0160" in text and "masse (g) contacts 4-5" in text,
          f"{os.path.basename(folder)}/{host} lists {driver}: status {status}, {text[:120]!r} {err[:200]!r}")
    # Given no library, as after a double-click, the tool takes the driver of its own folder.
    status, out, err = run_tool(runner + [os.path.join(folder, host), "--list"], os.path.dirname(folder), env_extra)
    text = out.decode(encoding)
    check(status == 0 and "titre : Arduino+SEN0160" in text and driver in text.splitlines()[0],
          f"{os.path.basename(folder)}/{host} --list finds the driver beside it: status {status}, {text[:120]!r} "
          f"{err[:200]!r}")


def desktop_exec_arguments(exec_value, entry_path):
    """The program and arguments of a desktop entry's Exec value, unquoted
    as freedesktop.org's desktop entries read it (string escapes, then double
    quotes in which a backslash takes the next character), %k replaced."""
    value = exec_value.replace("\\\\", "\x00").replace("\\s", " ").replace("\x00", "\\")
    arguments, current, quoted, escaped, started = [], "", False, False, False
    for character in value:
        if escaped:
            current, escaped = current + character, False
        elif quoted and character == "\\":
            escaped = True
        elif character == '"':
            quoted, started = not quoted, True
        elif character == " " and not quoted:
            if current or started:
                arguments.append(current)
            current, started = "", False
        else:
            current += character
    if current or started:
        arguments.append(current)
    return [entry_path if argument == "%k" else argument for argument in arguments]


def check_desktop_entry(folder, hermetic):
    """The entry a file manager runs: in a terminal, the tool of its own
    folder, whatever the folder it is started from."""
    path = os.path.join(folder, "vardelo-host.desktop")
    with open(path, encoding="utf-8") as entry:
        keys = dict(line.split("=", 1) for line in entry.read().splitlines() if "=" in line)
    check(keys.get("Type") == "Application" and keys.get("Terminal") == "true",
          f"the desktop entry runs a program in a terminal: {keys}")
    arguments = desktop_exec_arguments(keys.get("Exec", ""), path)
    # Run with no terminal and no display, from elsewhere: the driver beside
    # the tool loads, nobody can answer its question, the tool says so and stops.
    completed = subprocess.run(hermetic + arguments, cwd="/", stdin=subprocess.DEVNULL, capture_output=True,
                               env={k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")},
                               start_new_session=True, timeout=RUN_BOUND_S)
    out = completed.stdout.decode("utf-8", "replace")
    check(out.startswith(f"bibliothèque : {os.path.join(folder, LIBRARY)}.so\n") and "lecture 1 sur 6" in out,
          f"the desktop entry's command runs the tool beside it: {arguments} gave {completed.returncode}, "
          f"{out[:300]!r} {completed.stderr[:300]!r}")


def check_linux(package, version, args):
    top = f"{LIBRARY}-{version}-linux-x86_64"
    check(os.path.basename(package) == top + ".tar.gz", f"name {os.path.basename(package)} holds the version")
    work = tempfile.mkdtemp(prefix="vardelo-package.")
    with tarfile.open(package) as archive:
        names = sorted(member.name.rstrip("/") for member in archive.getmembers() if not member.isdir())
        # The safe extraction filter where this Python has it (3.11.4 and later).
        archive.extractall(work, **({"filter": "data"} if hasattr(tarfile, "data_filter") else {}))
    expected = sorted(f"{top}/{name}" for name in [f"{LIBRARY}.so", "vardelo-host", "vardelo-host.desktop"]
                      + optional_documents(args.source_dir)
                      + board_program_files(args.source_dir))
    check(names == expected, f"file list {names} is {expected}")
    folder = os.path.join(work, top)
    check_documents(folder, version, windows=False)
    check_board_program(folder, args.source_dir, args.sketch_makefile)
    so = os.path.join(folder, f"{LIBRARY}.so")
    host = os.path.join(folder, "vardelo-host")
    if not (os.path.exists(so) and os.path.exists(host)):
        return
    check(file_type(so).startswith("ELF 64-bit LSB shared object, x86-64"), f".so is ELF x86-64: {file_type(so)}")
    check(re.match(r"ELF 64-bit LSB (pie )?executable, x86-64", file_type(host)) is not None,
          f"vardelo-host is an ELF x86-64 program: {file_type(host)}")
    check(os.access(host, os.X_OK), "vardelo-host is executable")
    for path in (so, host):
        needed = elf_needed(path)
        check(all(LINUX_SYSTEM_LIBRARIES.fullmatch(name) for name in needed),
              f"{os.path.basename(path)} needs only system libraries: {needed}")
    if args.hermetic:
        check_tool_pair(folder, "vardelo-host", f"{LIBRARY}.so", version, [args.hermetic], "utf-8")
        check_desktop_entry(folder, [args.hermetic])
    shutil.rmtree(work)


def check_windows(package, version, args):
    name = os.path.basename(package)
    match = re.fullmatch(re.escape(f"{LIBRARY}-{version}-") + r"windows(-32-bit|-64-bit)?\.zip", name)
    check(match is not None, f"name {name} holds the version")
    if match is None:
        return
    folders = ["windows-32-bit", "windows-64-bit"] if match.group(1) is None else ["windows" + match.group(1)]
    if args.expect_both_windows_architectures:
        check(folders == ["windows-32-bit", "windows-64-bit"], f"{name} holds both architectures")
    top = name[:-len(".zip")]
    unpacked = tempfile.mkdtemp(prefix="vardelo-package.")
    with zipfile.ZipFile(package) as archive:
        names = sorted(entry for entry in archive.namelist() if not entry.endswith("/"))
        archive.extractall(unpacked)
    expected = sorted(f"{top}/{entry}" for entry in
                      [f"{folder}/{binary}" for folder in folders for binary in (f"{LIBRARY}.dll", "vardelo-host.exe")]
                      + optional_documents(args.source_dir) + board_program_files(args.source_dir))
    check(names == expected, f"file list {names} is {expected}")
    work = os.path.join(unpacked, top)
    check_documents(work, version, windows=True)
    check_board_program(work, args.source_dir, args.sketch_makefile)
    formats = {"windows-32-bit": (r"PE32 executable \(DLL\).* Intel 80386", r"PE32 executable \(console\) Intel 80386"),
               "windows-64-bit": (r"PE32\+ executable \(DLL\).* x86-64", r"PE32\+ executable \(console\) x86-64")}
    # The 64-bit folder first: a Wine template made for its tools runs the
    # 32-bit ones too, and one made for a 32-bit program would not.
    for folder in sorted(folders, reverse=True):
        dll = os.path.join(work, folder, f"{LIBRARY}.dll")
        exe = os.path.join(work, folder, "vardelo-host.exe")
        if not (os.path.exists(dll) and os.path.exists(exe)):
            continue
        dll_format, exe_format = formats[folder]
        check(re.match(dll_format, file_type(dll)) is not None, f"{folder} DLL: {file_type(dll)}")
        check(re.match(exe_format, file_type(exe)) is not None, f"{folder} vardelo-host.exe: {file_type(exe)}")
        for path in (dll, exe):
            imports = windows_imports(path)
            if imports is not None:
                check(set(imports) <= WINDOWS_SYSTEM_DLLS,
                      f"{folder}/{os.path.basename(path)} imports only system DLLs: {imports}")
        if args.wine_run:
            # The build tree's Wine template, made once for its tests (making one takes a while).
            template = args.wine_template or os.path.join(work, "wine-template")
            check_tool_pair(os.path.join(work, folder), "vardelo-host.exe", f"{LIBRARY}.dll", version,
                            [args.wine_run], "cp1252", {"VARDELO_WINE_TEMPLATE": template})
    shutil.rmtree(unpacked)


def make_with_cpack(config):
    output = tempfile.mkdtemp(prefix="vardelo-cpack.")
    completed = subprocess.run(["cpack", "--config", config, "-B", output], capture_output=True, text=True)
    if not check(completed.returncode == 0, f"cpack --config {config}"):
        print(completed.stdout + completed.stderr)
        return []
    return [os.path.join(output, entry) for entry in sorted(os.listdir(output))
            if entry.endswith((".zip", ".tar.gz"))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("packages", nargs="*")
    parser.add_argument("--version", required=True)
    parser.add_argument("--source-dir", help="the source tree, for the documents it holds")
    parser.add_argument("--sketch-makefile", help="firmware/uno.mk, to build the packaged sketch folder afresh")
    parser.add_argument("--cpack", help="a CPackConfig.cmake to make the packages with first")
    parser.add_argument("--hermetic", help="tests/support/hermetic.sh, to run the packaged Linux tool")
    parser.add_argument("--wine-run", help="tests/support/wine_run.sh, to run the packaged Windows tools")
    parser.add_argument("--wine-template", help="the Wine template for those runs (a 64-bit one runs both architectures)")
    parser.add_argument("--expect-both-windows-architectures", action="store_true")
    args = parser.parse_args()
    for runner in ("hermetic", "wine_run", "wine_template", "sketch_makefile"):
        if getattr(args, runner):
            setattr(args, runner, os.path.abspath(getattr(args, runner)))

    packages = list(args.packages)
    if args.cpack:
        packages += make_with_cpack(args.cpack)
    check(bool(packages), "there is a package to check")
    for package in packages:
        print(f"== {package}")
        if package.endswith(".tar.gz"):
            check_linux(package, args.version, args)
        elif package.endswith(".zip"):
            check_windows(package, args.version, args)
        else:
            check(False, f"{package}: neither .tar.gz nor .zip")
        if args.cpack:
            shutil.rmtree(os.path.dirname(package), ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
