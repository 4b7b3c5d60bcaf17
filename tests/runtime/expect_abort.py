#!/usr/bin/env python3
"""expect_abort.py windows|linux COMMAND...

Runs a host that makes a throw happen inside the library, and passes when
the host's process ended the way the library's runtime rule says: through
abort(), right after the host announced the call, with nothing from the
call coming back. On Linux that is the signal SIGABRT (status 134 through a
shell); on Windows (under
Wine) msvcrt's abort, exit status 3, its "abnormal program termination" the
only text after the announcement. Prints what came back either way.
"""
import signal
import subprocess
import sys

ANNOUNCED = "calling stdeadstr"
BOUND_S = 120


def main(argv):
    if len(argv) < 3 or argv[1] not in ("windows", "linux"):
        print(__doc__)
        return 2
    completed = subprocess.run(argv[2:], stdin=subprocess.DEVNULL, capture_output=True, timeout=BOUND_S)
    out = completed.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    err = completed.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
    print("status %d\n--- stdout\n%s--- stderr\n%s---" % (completed.returncode, out, err))
    if completed.returncode == 2 or completed.returncode == 77:
        return completed.returncode  # the host could not set the case up, or skips
    faults = []
    if argv[1] == "linux":
        # A shell between (hermetic.sh) reports the signal as 128 + its number.
        if completed.returncode not in (-signal.SIGABRT, 128 + signal.SIGABRT):
            faults.append("the process did not end by SIGABRT")
    elif completed.returncode != 3:
        faults.append("the process did not end with abort's status 3")
    lines = out.splitlines()
    if not lines or not lines[-1].startswith(ANNOUNCED):
        if argv[1] == "windows" and len(lines) >= 2 and lines[-2].startswith(ANNOUNCED):
            if lines[-1].strip() not in ("", "abnormal program termination"):
                faults.append("the host printed after the call: %r" % lines[-1])
        else:
            faults.append("the host's last line is not its announcement of the call")
    for fault in faults:
        print("expect_abort.py: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
