#!/usr/bin/env python3
"""The unmasked host of fpu_host.cpp against a scale that answers "B" with
forty nines (1e40 g): the readings go through ea, ead and the text flavour,
and each of them comes from an exchange the scale received.

  fpu_nines.py linux|windows HOST LIBRARY SIMULATOR [--masked]

Linux: inside tests/support/hermetic.sh, the host on a terminal of its own
whose port question this driver answers. Windows: under Wine (needs DISPLAY),
the host answers the window itself; the simulator's terminal is COM5.
"""
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from e2e import Failure, Host  # noqa: E402
from simulated_scale import ScaleError, SimulatedScale  # noqa: E402

DEADLINE_S = 120
FORTY_NINES = "9" * 40


def main():
    if len(sys.argv) not in (5, 6) or sys.argv[1] not in ("linux", "windows"):
        print(__doc__, file=sys.stderr)
        return 2
    platform, host_path, library, simulator = sys.argv[1:5]
    options = sys.argv[5:]
    work = tempfile.mkdtemp(prefix="vardelo-fpu-")
    link = "/dev/ttyUSB0" if platform == "linux" else os.path.join(work, "port")
    answer = "/dev/ttyUSB0" if platform == "linux" else "COM5"
    sim = SimulatedScale(simulator, ["--reply", "B=B:%s g\\r\\n" % FORTY_NINES], os.path.join(work, "scale"), link)
    try:
        host = Host(platform, host_path, library, options + ["nines"], answer, "COM5=" + (sim.link or sim.pty))
        deadline = time.monotonic() + DEADLINE_S
        while True:
            line = host.read_line(deadline)
            if line is None:
                break
            print("  host: " + line)
        status = host.wait()
    except (Failure, ScaleError) as failure:
        print("FAIL: %s" % failure)
        return 1
    finally:
        sim.stop()
    for line in sim.lines():
        print("  scale: " + line)
    letters = "".join(c for _, c in sim.commands())
    if status != 0:
        print("FAIL: the host ended with status %d" % status)
        return 1
    if "B" not in letters:
        print("FAIL: the scale was never asked for channel 1 (it heard %r): the readings came from no exchange"
              % letters)
        return 1
    print("PASS: %d exchanges, the scale heard %r" % (len(letters), letters))
    return 0


if __name__ == "__main__":
    sys.exit(main())
