#!/usr/bin/env python3
"""Watch mode under Wine: windows that open off screen while the watcher runs.

One X server and one warm Wine session (tests/e2e/winesession.py), one
1920x1080 monitor, Tessel.exe -w (64-bit build) beside helper programs:

  latency  from the making of a window wholly off screen to its frame
           inside, median and worst of WINDOWS windows, each made by the
           helper APART seconds after the one before (goal: at most the
           settle time, 1 s, + 0.3 s)
  storm    a helper that creates and destroys STORM top-level windows as
           fast as it can; the watcher's processor time from the storm's
           start until the settle time after its end, as a share of the
           helper's own (goal: at most 10 %)

Processor time is the kernel's count of user and system time of each
Windows process (Wine's server is not counted). Under Wine 8 the watcher
hears only the creation of each window, not its destruction.

Exits 0 and says why when Wine, Xorg or the 64-bit build is missing, so that
`make bench` goes on.
"""

import contextlib
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests"))
import winesession  # noqa: E402
from run_e2e import Win  # noqa: E402
from wine_watch import HELPER, TESSEL, helper_stem, processor_seconds, watching, windows_process  # noqa: E402
from winesession import Session, SessionError, read_report, windows_path  # noqa: E402

WINDOWS = 20
APART = 1.5
STORM = 2000
SETTLE = 1.0
WORK = os.path.join(ROOT, "build", "bench-wine-appear")


def latencies(session, directory):
    """Seconds from the making of each window to its move inside."""
    windows = [Win(f"late {i}", (2500, 100 + 20 * i, 2900, 400 + 20 * i), after=int(500 + APART * 1000 * i))
               for i in range(WINDOWS)]
    stem = helper_stem(session, directory, "late", windows)
    helper = session.start(stem + ".exe", cwd=directory)
    try:
        session.wait_for_file(stem + ".ready", 30, "the helper of the late windows did not start")
        deadline = time.monotonic() + 0.5 + APART * WINDOWS + 10
        while time.monotonic() < deadline:
            if os.path.exists(stem + ".live") and len(read_report(stem + ".live")["moves"]) == WINDOWS:
                break
            time.sleep(0.2)
    finally:
        Session._touch(stem + ".quit")
        session.finish(helper, 10)
    report = read_report(stem + ".report")
    missing = [i for i in range(WINDOWS) if i not in report["moves"] or i not in report["made"]]
    if missing:
        raise SessionError(f"windows {missing} were not moved")
    return [(report["moves"][i][0][0] - report["made"][i]) / 1e6 for i in range(WINDOWS)]


def storm(session, directory, watcher):
    """The watcher's and the helper's processor seconds over a storm."""
    out = os.path.join(directory, "storm.txt")
    with contextlib.suppress(FileNotFoundError):
        os.remove(out)
    before = processor_seconds(watcher)
    helper = session.start(session.helper_exe, ["--storm", str(STORM), windows_path(out)])
    storming = windows_process("e2e_helper.exe", "--storm")
    helper_time = 0.0
    while helper.poll() is None:
        with contextlib.suppress(OSError, IndexError, ValueError):
            helper_time = processor_seconds(storming)
        time.sleep(0.05)
    code = session.finish(helper, 60)
    if code != 0:
        raise SessionError(f"the storm helper ended with {code}")
    # What the storm left due is judged a settle time after it.
    time.sleep(SETTLE + 1)
    with open(out, encoding="utf-8") as f:
        fields = f.read().split()
    return processor_seconds(watcher) - before, helper_time, (int(fields[3]) - int(fields[2])) / 1e6


def main():
    reason = winesession.why_not_here([TESSEL, HELPER])
    if reason:
        print(f"wine_appear: skipped: {reason}")
        return 0
    directory = os.path.join(WORK, "appear")
    os.makedirs(directory, exist_ok=True)
    with Session(WORK, HELPER, display=77, outputs=1) as session, watching(session, directory):
        times = latencies(session, directory)
        watcher_time, helper_time, took = storm(session, directory, windows_process("Tessel.exe", "-w"))
    print(f"wine_appear: from a window made off screen to its frame inside, {WINDOWS} windows: "
          f"median {statistics.median(times) * 1000:.0f} ms, worst {max(times) * 1000:.0f} ms")
    share = watcher_time / helper_time * 100 if helper_time else float("nan")
    print(f"wine_appear: a storm of {STORM} windows made and destroyed in {took:.1f} s: the watcher's processor "
          f"time {watcher_time * 1000:.0f} ms, the helper's {helper_time * 1000:.0f} ms ({share:.1f} %)")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except SessionError as error:
        print(f"wine_appear: failed: {error}")
        sys.exit(1)
