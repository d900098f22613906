#!/usr/bin/env python3
"""End-to-end suite: Tessel.exe under Wine on a virtual multi-monitor X display.

One table of scenarios, one runner. Each scenario starts copies of the helper
program with the windows it lists, runs Tessel.exe with the scenario's
arguments, answers the message boxes it expects, and compares every window's
rectangles (each change the helper saw, and the last one) and the exit code
with the numbers the correction must give. Every scenario runs on the 32-bit
and the 64-bit build ([win32] and [win64] lines). All scenarios share one X
server and one warm Wine session; scenarios with the same monitor layout run
one after another so that the layout is set once.

Exit code 0 when every check passed or was skipped with its reason, 1 when a
check failed, 77 when the suite cannot run here (the reason is printed).
"""

import argparse
import contextlib
import dataclasses
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass, field

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import winesession  # noqa: E402
from pe_file import PE  # noqa: E402
from winesession import Monitor, Session, SessionError, read_report, windows_path  # noqa: E402

SKIP_EXIT = 77
ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE_RULES = ROOT / "dist" / "rules-example.txt"
VERSION = re.search(r"project\(Tessel VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)
# Where Windows starts a program at each sign-in of the user.
RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
TESSEL_TIMEOUT = 30
BOX_TIMEOUT_MS = 10000


@dataclass
class Win:
    """One top-level window. rect is (left, top, right, bottom) as created;
    moves lists every rectangle it must be moved to, in order (none: it must
    stay where it is)."""
    title: str
    rect: tuple
    moves: list = field(default_factory=list)
    cls: str = "TesselE2E"
    show: str = "normal"  # normal | hidden | min | max
    style: str = "overlapped"  # overlapped | popup | tool
    colour: str = "A0C4E8"
    listed: str = None  # with Scenario.listing: the decision its line in the window list must show
    title_after_move: str = ""  # the title the helper gives it during its first move
    after: object = 0  # made and shown this many ms after its program started, or "request" (see App.single)
    until: int = 0  # destroyed this many ms after its program started (0: never)
    # What it does when another program moves it: "grow" (by half, the first
    # time), "back once" (puts itself back, the first time), "back" (every
    # time), or "min WxH" (a minimum size of W x H). See e2e_helper.cpp.
    answer: str = ""
    asked_at_most: int = None  # how many moves other programs may ask of it, at most
    moved_from: float = None  # its first move comes this many seconds after its program started, or later


@dataclass
class App:
    """A copy of the helper that owns some windows. As a Tessel argument it is
    launched by Tessel; in Scenario.windows' place it is started by the runner
    before Tessel runs. dir is relative to the scenario's directory."""
    name: str
    windows: list
    dir: str = ""
    hung: bool = False  # stops handling messages once its windows are ready (a stub: once it has started its program)
    starts: "App" = None  # a launcher stub: starts this program (in the same dir) and ends at once, windowless
    single: bool = False  # one copy at a time: a second one asks it for its "request" windows and ends


@dataclass
class Again:
    """A second launch of a single-copy program that the runner started (one
    of Scenario.others, by name): the new copy hands over to it and ends."""
    name: str


@dataclass
class Missing:
    """A program entry that cannot be launched."""
    name: str


@dataclass
class File:
    """A file the scenario writes (a rules file, say); as a Tessel argument
    it stands for its full Windows path."""
    name: str
    content: bytes


@dataclass
class Box:
    """A message box the run must show. Its text is compared exactly, or,
    given as a compiled pattern, must match it whole (for texts that hold
    an address)."""
    caption: str
    text: object  # str or re.Pattern

    def matches(self, caption, text):
        if caption != self.caption:
            return False
        if isinstance(self.text, re.Pattern):
            return self.text.fullmatch(text) is not None
        return text == self.text


@dataclass
class Scenario:
    name: str
    layout: str
    others: list = field(default_factory=list)  # Apps started by the runner
    args: list = field(default_factory=list)  # Tessel's arguments: str, App, Missing, File
    boxes: list = field(default_factory=list)
    exit_code: int = 0
    env: dict = field(default_factory=dict)  # added to Tessel's environment (WINEDLLOVERRIDES, say)
    program: str = "Tessel.exe"  # or another program of the build directory, run in Tessel's place
    events: list = None  # the lines the program must write to events.txt in its directory
    planted: list = None  # libraries saved beside a copy of Tessel.exe that it must not load
    within: float = None  # seconds Tessel may take at most
    listing: str = None  # "file" or "pipe": first a run with -l, its output there, then a normal run
    # With the stand-in desktop window manager (DWM below) in Wine's place.
    dwm: bool = False
    dwm_calls: list = None  # the stand-in's functions Tessel must call, in the order first called
    windows_version: str = ""  # the version Wine reports to Tessel, as Wine names it (winxp, win10)
    watch: str = None  # a script of Watch below: Tessel.exe -w runs while the desktop changes
    # Started as from a Command Prompt ("console": the usage read back from
    # the console wanted) or from a shortcut ("none"), through the helper.
    started_from: str = None


def probe(name, mode, box=None, events=()):
    """A run of the failure probe, which fails on purpose under Tessel's
    outermost handler and lists its cleanups, box and exit in events.txt."""
    return Scenario(name, "single", args=[mode] if mode else [], program="failure_probe.exe",
                    boxes=[Box("アプリケーションエラー", re.compile(box, re.S))] if box else [],
                    exit_code=1 if box else 0, events=list(events))


def conflict(name, args, message):
    """A command line that watch mode cannot carry out: the report, exit code
    1, and the off-screen window beside it left where it is."""
    return Scenario(name, "single", others(Win("stays", (1800, 100, 2200, 500))), args=args, exit_code=1,
                    boxes=[Box("アプリケーションエラー", re.compile(
                        r"EArgumentException がモジュール Tessel\.exe の [0-9A-F]{8} で発生しました。\r\n"
                        + re.escape(message) + r"\.\r\n"))])


def usage_block(guide):
    """The usage as a guide shows it: its block of command lines, each line
    without the block's indent, under Tessel's version."""
    lines = (ROOT / guide).read_text(encoding="utf-8").splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("    Tessel.exe [-e rules.txt]..."))
    end = next(i for i in range(start, len(lines)) if not lines[i].startswith("    "))
    return "\r\n".join([f"Tessel {VERSION}", ""] + [line[4:] for line in lines[start:end]])


def usage(name, started_from, language, guide, args):
    """Tessel.exe asked for its usage beside an off-screen window, which stays
    where it is: exit code 0, and the guide's usage in the user's language
    on the console or in a box."""
    return Scenario(name, "single", others(Win("stays", (1800, 100, 2200, 500))), args=args,
                    started_from=started_from, env={"LC_ALL": language},
                    boxes=[Box("Tessel", usage_block(guide))] if started_from == "none" else [])


def others(*windows):
    return [App("desk", list(windows))]


def dwm(name, layout, windows, calls=("DwmIsCompositionEnabled", "DwmGetWindowAttribute"), **options):
    """A run of Tessel with the suite's stand-in for the desktop window
    manager, which answers the visible frame as Windows 10 does: the window
    rectangle less invisible borders of 7, 0, 7, 7 pixels (left, top, right,
    bottom), or what a marker in the window's title asks for (see
    dwm_stand_in.c). The moves listed are the window rectangles asked for:
    the wanted visible frame grown by the borders measured before that move."""
    return Scenario(name, layout, others(*windows), dwm=True, dwm_calls=list(calls), **options)


DWM_OVERRIDE = "dwmapi=n"
DWM_CALLS = "TESSEL_E2E_DWM_LOG"


LAYOUTS = {
    "single": [Monitor((0, 0, 1920, 1080), primary=True)],
    # As a taskbar along the bottom leaves it.
    "taskbar": [Monitor((0, 0, 1920, 1080), (0, 0, 1920, 1040), primary=True)],
    # Bars docked along the primary's top and the second monitor's right side.
    "bars": [Monitor((0, 0, 1920, 1080), (0, 40, 1920, 1080), primary=True),
             Monitor((1920, 0, 3200, 1024), (1920, 0, 3150, 1024))],
    # The primary, a smaller one left of it and a wider, lower one above it.
    "three": [Monitor((0, 0, 1920, 1080), primary=True),
              Monitor((-1280, 0, 0, 1024)),
              Monitor((160, -900, 1760, 0))],
}

TRAY = dict(rect=(0, 1050, 1920, 1110))
EVERY_MONITOR = (-1280, -900, 1920, 1080)  # the bounding box of the "three" layout

# Watch mode
SETTLE = 3.0  # seconds of stillness before the watcher's pass
WATCHED = (1800, 100, 2200, 500)  # the helper's window as created: off the right edge
BACK = (1520, 100, 1920, 500)  # where a pass puts it on the 1920 x 1080 monitor
AWAY = (1700, 100, 2100, 500)  # where the helper then puts it: off the right edge again
SECOND_AWAY = (1700, 600, 2100, 900)  # where a second window goes off the right edge

SCENARIOS = [
    # --- One pass over the whole desktop; work area (0, 0, 1920, 1080) ---
    Scenario("off the right edge", "single", others(
        Win("right", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)]),
        Win("one pixel right", (1521, 600, 1921, 900), [(1520, 600, 1920, 900)]))),
    Scenario("off the bottom", "single", others(
        Win("bottom", (300, 900, 700, 1200), [(300, 780, 700, 1080)]))),
    Scenario("off the left", "single", others(
        Win("left", (-150, 200, 250, 500), [(0, 200, 400, 500)]))),
    Scenario("off the top", "single", others(
        Win("top", (100, -40, 500, 300), [(100, 0, 500, 340)]),
        Win("top left", (-50, -30, 350, 370), [(0, 0, 400, 400)]))),
    Scenario("wholly outside", "single", others(
        Win("beyond right and bottom", (2500, 1500, 2900, 1800), [(1520, 780, 1920, 1080)]),
        # The first request leaves the frame as it is; only the second moves it.
        Win("beyond left", (-900, 100, -500, 400), [(0, 100, 400, 400)]),
        Win("beyond top", (700, -900, 1100, -600), [(700, 0, 1100, 300)]))),
    Scenario("touching the right and bottom edges", "single", others(
        Win("corner", (1520, 680, 1920, 1080)),
        Win("whole work area", (0, 0, 1920, 1080)))),
    Scenario("larger than the work area", "single", others(
        Win("huge", (-100, -100, 2100, 1200), [(-280, -220, 1920, 1080), (0, 0, 1920, 1080)]),
        Win("too wide", (300, 100, 2500, 400), [(-280, 100, 1920, 400), (0, 100, 1920, 400)]))),
    Scenario("hidden and minimised windows", "single", others(
        Win("hidden", (2500, 100, 2900, 400), show="hidden"),
        Win("minimised", (2500, 500, 2900, 800), show="min"),
        Win("shown", (2500, 100, 2900, 400), [(1520, 100, 1920, 400)]))),
    Scenario("window styles", "single", others(
        Win("popup", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)], style="popup"),
        Win("tool window", (-100, 600, 300, 900), [(0, 600, 400, 900)], style="tool"))),
    Scenario("taskbars are exempt by the built-in rule", "single", others(
        Win("", cls="Shell_TrayWnd", **TRAY),
        Win("", cls="Shell_SecondaryTrayWnd", **TRAY),
        Win("", cls="shell_traywnd", **TRAY),
        Win("Taskbar", cls="Shell_TrayWnd", rect=TRAY["rect"], moves=[(0, 1020, 1920, 1080)]),
        Win("", cls="Shell_TrayWndX", rect=TRAY["rect"], moves=[(0, 1020, 1920, 1080)]),
        Win("", cls="TesselE2E", rect=TRAY["rect"], moves=[(0, 1020, 1920, 1080)]))),

    # --- Programs that answer a move; work area (0, 0, 1920, 1080) ---
    # Each beside an ordinary window, made first so that the pass meets the
    # answering one before it. A round is one or two move requests; a window
    # gets two rounds at most, the second from the frame as read back.
    Scenario("a window that grows by half when moved is corrected from its new size", "single", others(
        Win("ordinary", (300, 900, 700, 1200), [(300, 780, 700, 1080)]),
        Win("grows", (1800, 100, 2200, 500), [(1520, 100, 1920, 500), (1520, 100, 2120, 700), (1320, 100, 1920, 700)],
            answer="grow", asked_at_most=2))),
    Scenario("a window that puts itself back once is moved inside again", "single", others(
        Win("ordinary", (300, 900, 700, 1200), [(300, 780, 700, 1080)]),
        Win("back once", (-300, 100, 100, 500), [(0, 100, 400, 500), (-300, 100, 100, 500), (0, 100, 400, 500)],
            answer="back once", asked_at_most=2))),
    Scenario("a window that puts itself back every time gets two rounds and the run goes on", "single", others(
        Win("ordinary", (300, 900, 700, 1200), [(300, 780, 700, 1080)]),
        Win("back always", (1800, 100, 2200, 500),
            [(1520, 100, 1920, 500), (1800, 100, 2200, 500), (1520, 100, 1920, 500), (1800, 100, 2200, 500)],
            answer="back", asked_at_most=2)), within=5),
    # The round pulls the bottom-right corner in, then the top-left; the
    # window keeps its minimum size, so its top-left ends at the work area's.
    # A second round would ask the same again, and is not made.
    Scenario("a minimum size larger than the work area leaves the top-left at the work area's", "single", others(
        Win("ordinary", (300, 900, 700, 1200), [(300, 780, 700, 1080)]),
        Win("at least 2400 x 1300", (2500, 1500, 4900, 2800), [(-480, -220, 1920, 1080), (0, 0, 2400, 1300)],
            answer="min 2400x1300", asked_at_most=2))),

    # --- Windows that every real desktop has ---
    # The shell's desktop windows as a layout change leaves them, larger
    # than the virtual screen, so that only the built-in rules keep them.
    Scenario("the desktop's windows are left alone", "single", others(
        Win("Program Manager", (-1280, 0, 3200, 1080), cls="Progman", style="popup"),
        Win("", (-1280, 0, 3200, 1080), cls="WorkerW", style="popup"),
        Win("a class like the desktop's", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)], cls="ProgmanX"))),
    Scenario("desktop, maximised and full-screen windows are left alone", "three", others=[
        App("desk", [
            Win("Program Manager", EVERY_MONITOR, cls="Progman", style="popup"),
            Win("", EVERY_MONITOR, cls="WorkerW", style="popup"),
            Win("full screen on the primary", (0, 0, 1920, 1080), style="popup"),
            Win("full screen on the left", (-1280, 0, 0, 1024), style="popup"),
            Win("across every monitor", EVERY_MONITOR, style="popup"),
            Win("one pixel larger than the primary", (0, 0, 1921, 1080),
                [(-1, 0, 1920, 1080), (0, 0, 1920, 1080)], style="popup"),
            Win("ordinary", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)])]),
        # Wine keeps the maximised state only for a program it does not
        # hand to the X side (the session lists it).
        App("maximised", [Win("maximised on the primary", (100, 100, 500, 400), show="max"),
                          Win("maximised on the left", (-1000, 100, -600, 400), show="max")])]),
    # The program that stops answering is started last, so that its window
    # is on top and the pass meets it first.
    Scenario("a program that does not answer is left alone and the run goes on", "single", others=[
        App("answers", [Win("answers", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)])]),
        App("hung", [Win("does not answer", (1800, 600, 2200, 900))], hung=True)], within=5),
    Scenario("libraries saved beside Tessel.exe are not loaded", "single", others(
        Win("moved", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)])),
        planted=["netapi32", "dwmapi"], env={"WINEDLLOVERRIDES": "mscoree,mshtml=;netapi32,dwmapi=n,b"}),

    # --- The window list (-l): what a run would do, and each window's class ---
    # Each list run is followed by a normal run, which must move exactly the
    # windows the list said it would, to where it said; in launch mode the
    # list run is the scenario's only run, and nothing moves.
    Scenario("the list names every window's decision; a normal run then does it", "single", listing="file",
             others=[
                 App("desk", [
                     Win("off the right", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)],
                         listed="would move to 1520,100,1920,500"),
                     Win("inside", (100, 100, 500, 500), listed="inside"),
                     Win("Keep me", (1800, 600, 2200, 900), listed="exempt by rule 4: Keep*=*"),
                     Win("タブ\tと日本語", (-200, 600, 200, 900), [(0, 600, 400, 900)],
                         listed="would move to 0,600,400,900"),
                     Win("hidden", (2500, 100, 2900, 400), show="hidden", listed="hidden"),
                     Win("minimised", (2500, 500, 2900, 800), show="min", listed="minimised"),
                     Win("full screen", (0, 0, 1920, 1080), style="popup", listed="full screen")]),
                 App("maximised", [Win("maximised", (100, 100, 500, 400), show="max", listed="maximised")])],
             args=["-e", File("rules.txt", b"Keep*=*\r\n")]),
    Scenario("the list through a pipe, in launch mode, names only the launched program's windows", "single",
             listing="pipe",
             others=others(Win("bystander", (1800, 600, 2200, 900))),
             args=[App("app", [Win("launched", (1800, 100, 2200, 500), listed="would move to 1520,100,1920,500"),
                               Win("launched, hidden", (2500, 100, 2900, 400), show="hidden", listed="hidden")])]),

    # --- Launch mode ---
    Scenario("launch moves only the launched program's windows", "single",
             others=others(Win("bystander", (1800, 100, 2200, 500))),
             args=[App("app", [Win("launched", (1800, 600, 2200, 900), [(1520, 600, 1920, 900)]),
                               Win("launched hidden", (2500, 100, 2900, 400), show="hidden")])]),
    Scenario("an entry that cannot be launched is skipped", "single",
             args=[Missing("missing.exe"),
                   App("app", [Win("after the missing one", (-200, 100, 200, 400), [(0, 100, 400, 400)])])],
             boxes=[Box("Error", "File not found.\r\n")]),
    Scenario("two entries run in order", "single",
             args=[App("first", [Win("first", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)])]),
                   App("second", [Win("second", (300, 900, 700, 1200), [(300, 780, 700, 1080)])])]),
    Scenario("launch from a directory with a space and Japanese", "single",
             args=[App("ツール", [Win("deep", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)])],
                       dir="Program Files/道具")]),
    # Programs whose windows come late or from another process. Each run
    # ends about 2 s after the main window is corrected, long before the
    # follow-up's 30 s; the bystander's off-screen window stays where it is.
    Scenario("launch follows a stub's child: its window a second later is corrected", "single",
             others=others(Win("bystander", (1800, 600, 2200, 900))),
             args=[App("stub", [], starts=App("real", [
                 Win("the real program's window", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)], after=1000)]))],
             within=10),
    Scenario("launch follows a program idle at once whose window shows three seconds later", "single",
             others=others(Win("bystander", (1800, 600, 2200, 900))),
             args=[App("late", [Win("late window", (-200, 100, 200, 400), [(0, 100, 400, 400)], after=3000)])],
             within=11),
    Scenario("launch follows a splash screen without a title bar to the main window after it", "single",
             others=others(Win("bystander", (1800, 600, 2200, 900))),
             args=[App("splash", [
                 Win("splash screen", (700, 400, 1100, 600), style="popup", until=3000),
                 Win("main window", (300, 900, 700, 1200), [(300, 780, 700, 1080)], after=3000)])],
             within=11),
    # A program busy from its start, which never reads a message, is never
    # idle for input: under Wine 8 the wait for that times out after the
    # 10 s asked, and only then come the pass and the follow-up (measured:
    # WaitForInputIdle answered WAIT_TIMEOUT after 10.0 s for such a program,
    # with a window of its own or none, and 0 after 75 ms for one that reads
    # its messages).
    # The popup its child shows a second after the start is corrected then;
    # a popup is no main window, so the follow-up looks on until 30 s after
    # the launch, and no longer.
    Scenario("launch of a program that never becomes idle: its pass after 10 s, its end within 35 s", "single",
             others=others(Win("bystander", (1800, 600, 2200, 900))),
             args=[App("busy", [], hung=True, starts=App("child", [
                 Win("the child's popup", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)], style="popup",
                     after=1000, moved_from=9.5)]))],
             within=35),
    Scenario("launch follows a second copy's hand-over to the running one, which opens a new window", "single",
             others=[App("single", [Win("the running copy's window", (100, 100, 500, 400)),
                                    Win("opened on request", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)],
                                        after="request")], single=True),
                     App("desk", [Win("bystander", (1800, 600, 2200, 900))])],
             args=[Again("single")], within=9),

    # --- A work area smaller than its monitor (0, 0, 1920, 1040) ---
    Scenario("taskbar strip is outside the work area", "taskbar", others(
        Win("over the taskbar", (100, 900, 500, 1060), [(100, 880, 500, 1040)]),
        Win("on the work area's edge", (600, 640, 1000, 1040)),
        Win("off the right", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)]))),
    Scenario("larger than a work area with a taskbar", "taskbar", others(
        Win("huge", (-100, -100, 2100, 1200), [(-280, -260, 1920, 1040), (0, 0, 1920, 1040)]))),

    # --- Bars docked at a monitor's edge, outside its work area ---
    Scenario("docked bars are left alone; a window reaching into the work area is corrected", "bars",
             listing="file", others=others(
                 Win("bar along the top", (100, 0, 500, 40), listed="docked bar"),
                 Win("one pixel into the work area", (600, 0, 1000, 41), [(600, 40, 1000, 81)],
                     listed="would move to 600,40,1000,81"),
                 # Popups, as Wine gives an overlapped window a width of 112 at the least.
                 Win("bar along the side", (3150, 100, 3200, 400), listed="docked bar", style="popup"),
                 Win("one pixel in beside the bar", (3149, 500, 3200, 700), [(3099, 500, 3150, 700)],
                     listed="would move to 3099,500,3150,700", style="popup"))),

    # --- Rules files (-e): a rule exempts a window by its title and class masks ---
    Scenario("rules file in UTF-8 with a mark", "single", others(
        Win("メモ帳 - 無題", (1800, 100, 2200, 500)),
        Win("Keep me", (1800, 600, 2200, 900)),
        Win("moved", (-200, 100, 200, 400), [(0, 100, 400, 400)])),
        args=["-e", File("rules.txt", b"\xef\xbb\xbf" + "メモ帳*=*\r\nKEEP*=tesselE2E\r\n".encode("utf-8"))]),
    Scenario("rules files in UTF-16, both byte orders", "single", others(
        Win("little", (1800, 100, 2200, 500)),
        Win("big", (1800, 600, 2200, 900)),
        Win("neither", (-200, 100, 200, 400), [(0, 100, 400, 400)])),
        args=["-e", File("le.txt", b"\xff\xfe" + "little=TesselE2E\n".encode("utf-16-le")),
              "/E", File("be.txt", b"\xfe\xff" + "big=*".encode("utf-16-be"))]),
    Scenario("rules file in the ANSI code page", "single", others(
        Win("Café", (1800, 100, 2200, 500)),
        # Without a mark UTF-8 is read as ANSI: its two bytes for é are two characters.
        Win("Crème", (1800, 600, 2200, 900), [(1520, 600, 1920, 900)])),
        args=["-e", File("ansi.txt", "Café=*\r\n".encode("cp1252") + "Crème=*".encode("utf-8"))]),
    Scenario("rules file in code page 932 under a Japanese locale", "single", others(
        Win("メモ帳 - 無題", (1800, 100, 2200, 500)),
        Win("ノート", (1800, 600, 2200, 900), [(1520, 600, 1920, 900)])),
        args=["-e", File("sjis.txt", "メモ帳*=*".encode("cp932"))],
        env={"LC_ALL": "ja_JP.UTF-8"}),
    # The rules file of the download exempts what the guide says it does.
    Scenario("the example rules file of the download", "single", others(
        Win("On-Screen Keyboard", (1800, 100, 2200, 500), cls="OSKMainClass"),
        Win("server - Remote Desktop Connection", (-200, 100, 200, 400), cls="TscShellContainerClass"),
        Win("clock", (300, 900, 700, 1200), cls="RainmeterMeterWindow"),
        Win("*todo.txt - Notepad", (1800, 600, 2200, 900), cls="Notepad"),
        Win("todo.txt - メモ帳", (700, -40, 1100, 300), cls="Notepad"),
        Win("notes.txt - Notepad", (2500, 100, 2900, 400), [(1520, 100, 1920, 400)], cls="Notepad")),
        args=["-e", File("rules-example.txt", EXAMPLE_RULES.read_bytes())]),
    Scenario("a missing rules file ends the run before any window is moved", "single", others(
        Win("stays", (1800, 100, 2200, 500))),
        args=["-e", File("rules.txt", b"=x"), "-e", "Z:\\nonexistent\\rules.txt"], exit_code=1,
        boxes=[Box("アプリケーションエラー", re.compile(
            r"EFOpenError がモジュール Tessel\.exe の [0-9A-F]{8} で発生しました。\r\n"
            r"ファイル Z:\\nonexistent\\rules\.txt は開けません。 .+ \.\r\n", re.S))]),

    # The title mask is compiled only for a window whose class matches, so
    # the pass moves the windows it meets before that one and then ends. The
    # pass meets the windows of one program in the reverse order of their
    # making: each new window goes to the top.
    Scenario("an invalid mask met in a pass ends the run; earlier moves stay", "single", others(
        Win("met after the failure", (1800, 600, 2200, 900)),
        Win("the failing rule's class", (1800, 100, 2200, 500), cls="Special"),
        Win("moved before the failure", (-200, 100, 200, 400), [(0, 100, 400, 400)])),
        args=["-e", File("rules.txt", b"[abc=Special")], exit_code=1,
        boxes=[Box("アプリケーションエラー", re.compile(
            r"EMaskException がモジュール Tessel\.exe の [0-9A-F]{8} で発生しました。\r\n"
            r"5 番目の文字（'\[abc'）は正しくないマスク文字です\.\r\n"))]),
    Scenario("a desktop window manager that cannot be loaded ends the run", "single", others(
        Win("stays", (1800, 100, 2200, 500))),
        env={"WINEDLLOVERRIDES": "mscoree,mshtml=;dwmapi=d"}, exit_code=1,
        boxes=[Box("アプリケーションエラー", re.compile(
            r"EExternalException がモジュール Tessel\.exe の [0-9A-F]{8} で発生しました。\r\n"
            r"外部例外 C06D007E\.\r\n"))]),

    # --- Watch mode (-w): a pass at once, then one after each settled change ---
    # Under Wine only a Windows program's change of the display mode and a
    # broadcast of the work area reach the watcher (a change made through
    # xrandr sends no message), so the scripts make those.
    Scenario("watch mode: nothing moves while nothing changes; a display change is corrected after the "
             "settle time", "single", watch="display"),
    Scenario("watch mode: a broadcast work-area change is corrected after the settle time", "single",
             watch="work_area"),
    Scenario("watch mode: a second -w replaces the first; -q ends the watcher, also when none runs", "single",
             watch="replace"),
    # The icon's commands, reached as a user reaches them: a click on the
    # icon in Wine's notification area, then keys in the menu it opens
    # (Fix now, Pause, a separator, Exit).
    Scenario("watch mode: the icon's Fix now corrects an off-screen window at once; -q removes the icon", "single",
             watch="fix_now"),
    Scenario("watch mode: Pause leaves a window off screen through a display change until Resume", "single",
             watch="pause"),
    Scenario("watch mode: the icon's Exit ends the watcher with 0 and removes the icon", "single", watch="exit"),
    # The icon's tooltip is read where Wine's area keeps it: the tooltip
    # control it makes in explorer's process for each icon, whose one tool's
    # text it sets to the icon's tip. The watcher runs in the user's
    # language, Japanese here and English below.
    Scenario("watch mode: a window that puts itself back every time is counted in the tooltip as not moved",
             "single", others=[App("desk", [
                 Win("watched", WATCHED),
                 Win("puts itself back", (1800, 600, 2200, 900), answer="back")])],
             env={"LC_ALL": "ja_JP.UTF-8"}, watch="refused"),
    Scenario("watch mode: after Fix now the tooltip tells its time and how many windows it moved", "single",
             others=[App("desk", [Win("watched", WATCHED), Win("inside at first", (100, 600, 500, 900))])],
             env={"LC_ALL": "en_US.UTF-8"}, watch="fix_now_tip"),
    # Wine's end of the session sends WM_QUERYENDSESSION and WM_ENDSESSION,
    # then ends the programs that have windows (the suite's keep-alive has
    # none). Wine's area also drops the icon of a window that is gone, so
    # that the icon goes before the process may be ended is shown by the
    # host tests; here, that a sign-out ends the watcher cleanly.
    Scenario("watch mode: a sign-out ends the watcher with 0 and leaves no icon", "single", watch="sign_out"),
    Scenario("watch mode: Start with Windows in the icon's menu writes the Run value, and again removes it",
             "single", watch="start_with_windows"),
    # Windows that open off screen while the watcher runs, each helper's
    # windows made and shown at its start. Wine 8 tells only of a window's
    # creation, while it is still hidden: one shown within the settle time
    # after it is caught there (see NOT_RUN_HERE for the rest).
    Scenario("watch mode, new windows: one opened wholly off screen ends inside with its size kept; one with its "
             "title bar above the work area is moved", "single", watch="new_windows_moved"),
    Scenario("watch mode, new windows: one partly outside with its title bar in reach and a popup without a "
             "title bar off screen stay where they opened", "single", watch="new_windows_left"),
    Scenario("watch mode, new windows: a window a rules file exempts stays off screen", "single",
             watch="new_window_exempt"),
    Scenario("watch mode, new windows: with the menu item unticked nothing is moved", "single",
             watch="new_windows_unticked"),
    Scenario("watch mode, new windows: 30 opened off screen in one burst all end inside, and the icon still "
             "answers", "single", watch="new_windows_burst"),
    Scenario("watch mode, new windows: one opened off screen while paused stays there until Fix now", "single",
             watch="new_window_paused"),
    conflict("watch mode with a program entry is reported", ["-w", "app.exe"],
             "オプション -w はプログラム 'app.exe' と同時には指定できません"),
    conflict("watch mode with the list is reported", ["/W", "-l"], "オプション /W と -l は同時には指定できません"),
    conflict("watch mode with its end is reported", ["-w", "-q"], "オプション -w と -q は同時には指定できません"),

    # --- The usage: what a Windows user types to learn the options ---
    usage("/? from a Command Prompt writes the usage there and moves nothing", "console", "en_US.UTF-8",
          "README.md", ["/?", "-e", "missing.txt", "-w", "app.exe"]),
    usage("-? from a shortcut shows the usage in a box, in Japanese for a Japanese user", "none", "ja_JP.UTF-8",
          "docs/guide.ja.md", ["-?"]),

    # --- Faults that Tessel itself never makes, handled on the real platform ---
    # Left out: a failure under an attached debugger, which the platform's
    # filter answers so that the failure is left to the debugger (no box,
    # no cleanup). That needs a debugger attached; the host tests play the
    # filter's answer. A stack overflow is left out too: Wine finds no stack
    # left to dispatch it on and ends the program before any handler runs.
    probe("a run that ends normally shows nothing", "", events=["cleanup inner", "cleanup outer", "exit 0"]),
    probe("a failure is reported after every cleanup and before the exit", "raise",
          r"EMaskException がモジュール failure_probe\.exe の [0-9A-F]{8} で発生しました。\r\n"
          r"raised on purpose\.\r\n",
          ["cleanup inner", "cleanup outer", "box", "exit 1"]),
    probe("an access violation is reported as EAccessViolation after the cleanups", "fault",
          r"EAccessViolation がモジュール failure_probe\.exe の [0-9A-F]{8} で発生しました。\r\n"
          r"モジュール 'failure_probe\.exe' のアドレス [0-9A-F]{8,16} でアドレス 0{8} に対する書き込み違反がおきました。\.\r\n",
          ["cleanup inner", "cleanup outer", "box", "exit 1"]),
    probe("an integer division by zero is reported as EDivByZero", "divide",
          r"EDivByZero がモジュール failure_probe\.exe の [0-9A-F]{8} で発生しました。\r\nゼロによる除算\.\r\n",
          ["cleanup inner", "cleanup outer", "box", "exit 1"]),
    # C++ cannot unwind from a faulting instruction that the frame's own
    # cleanups do not cover; the run still ends with the one report and 1.
    probe("a fault C++ cannot unwind is still reported once", "fault-beside-cleanup",
          r"EAccessViolation がモジュール failure_probe\.exe の [0-9A-F]{8} で発生しました。\r\n"
          r"モジュール 'failure_probe\.exe' のアドレス [0-9A-F]{8,16} でアドレス 0{8} に対する書き込み違反がおきました。\.\r\n",
          ["box", "exit 1"]),
    probe("memory exhaustion raises EOutOfMemory", "memory",
          r"EOutOfMemory がモジュール failure_probe\.exe の [0-9A-F]{8} で発生しました。\r\nメモリが足りません\.\r\n",
          ["cleanup inner", "cleanup outer", "box", "exit 1"]),

    # --- Three monitors of different sizes, two of them at negative coordinates ---
    Scenario("each window goes to its nearest monitor", "three", others(
        Win("left monitor, off its left", (-1400, 100, -1000, 400), [(-1280, 100, -880, 400)]),
        # Inside the primary's height but below the left monitor's.
        Win("left monitor, off its bottom", (-600, 900, -200, 1100), [(-600, 824, -200, 1024)]),
        Win("upper monitor, off its top", (200, -1000, 600, -700), [(200, -900, 600, -600)]),
        Win("upper monitor, off its right", (1500, -500, 1900, -200), [(1360, -500, 1760, -200)]),
        Win("in the gap left of the upper monitor", (-900, -300, -500, -100), [(-900, 0, -500, 200)]),
        Win("primary, off its right", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)]))),
    Scenario("windows spanning two monitors", "three", others(
        Win("mostly on the primary", (-300, 200, 500, 600), [(0, 200, 800, 600)]),
        Win("mostly on the left monitor", (-700, 300, 100, 500), [(-800, 300, 0, 500)]),
        Win("mostly on the primary, below the upper", (400, -150, 900, 250), [(400, 0, 900, 400)]))),
    Scenario("larger than a monitor at negative coordinates", "three", others(
        Win("huge on the left", (-1500, -100, 100, 1200), [(-1600, -276, 0, 1024), (-1280, 0, 0, 1024)]))),

    # --- The visible frame from the desktop window manager; work area (0, 0, 1920, 1080) ---
    # Frame (1807, 100, 2193, 493) is shifted to (1534, 100, 1920, 493); the
    # borders grow it back to the window rectangle asked for.
    dwm("visible frame out on the right", "single", [
        Win("frame right", (1800, 100, 2200, 500), [(1527, 100, 1927, 500)]),
        Win("frame bottom [frame 4 2 6 8]", (300, 900, 700, 1200), [(300, 788, 700, 1088)])]),
    dwm("window rectangle out by its invisible borders only", "single", [
        Win("borders over the right edge", (1527, 100, 1927, 500)),
        Win("borders over the left and bottom edges", (-7, 687, 393, 1087)),
        Win("one pixel more", (1528, 600, 1928, 900), [(1527, 600, 1927, 900)])]),
    # Frame (-93, -100, 2093, 1193): the first move shifts it to
    # (-266, -213, 1920, 1080) with borders 7, 0, 7, 7; the second cuts it to
    # the work area with the borders the window has by then, 12, 3, 12, 12.
    dwm("larger than the work area: borders measured again for the second move", "single", [
        Win("huge", (-100, -100, 2100, 1200), [(-273, -213, 1927, 1087), (-12, -3, 1932, 1092)],
            title_after_move="huge [frame 12 3 12 12]")]),
    # A result other than S_OK, S_FALSE included, leaves the window rectangle
    # as the frame, whatever the answer put in the rectangle.
    dwm("the frame query failing leaves the window rectangle", "single", [
        Win("failed [frame answers 80004005]", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)]),
        Win("false [frame answers 00000001]", (-100, 600, 300, 900), [(0, 600, 400, 900)]),
        Win("answered", (1800, 600, 2200, 900), [(1527, 600, 1927, 900)])]),
    # What the list says of a cloaked window is checked; the other window's
    # borders are none, so that its listed frame is its window rectangle.
    dwm("cloaked windows are left alone", "single", [
        Win("start menu [cloaked 2]", (1800, 100, 2200, 500), listed="cloaked"),
        Win("suspended app [cloaked 1]", (-200, 600, 200, 900), listed="cloaked"),
        Win("not cloaked [frame 0 0 0 0]", (1800, 600, 2200, 900), [(1520, 600, 1920, 900)],
            listed="would move to 1520,600,1920,900")],
        listing="file"),
    dwm("composition off leaves the window rectangle", "single", [
        Win("composition off", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)])],
        calls=["DwmIsCompositionEnabled"], env={"TESSEL_E2E_COMPOSITION": "off"}),
    dwm("a version below 6 asks no composition", "single", [
        Win("on Windows XP", (1800, 100, 2200, 500), [(1520, 100, 1920, 500)])],
        calls=[], windows_version="winxp"),
    # Frames (-1393, 100, -1007, 393) and (207, -1000, 593, -707) come in at
    # the left monitor's left edge and the upper monitor's top edge.
    dwm("visible frames on monitors at negative coordinates", "three", [
        Win("left monitor, off its left", (-1400, 100, -1000, 400), [(-1287, 100, -887, 400)]),
        Win("upper monitor, off its top", (200, -1000, 600, -700), [(200, -900, 600, -600)])]),
]


SAME_TOKEN = "Wine runs every program with the same full administrator token (integrity level high, measured)"

# What Wine cannot show; the host tests prove these on the simulated desktop.
NOT_RUN_HERE = [
    ("auto-hide bars are left alone",
     "Wine's SHAppBarMessage names no auto-hide bar for any edge (ABM_GETAUTOHIDEBAR and ABM_GETAUTOHIDEBAREX)"),
    ("a rules file that opens but cannot be read ends the run",
     "under Wine a read cannot be made to fail after a successful open (a lock held by another process does "
     "not stop it)"),
    ("a cloaked window on another virtual desktop is corrected",
     "Wine has no virtual desktops of the shell's kind"),
    ("the windows of a program that runs as administrator are left alone as elevated",
     f"{SAME_TOKEN}, so no program runs above Tessel's level"),
    ("watch mode: -q and a second -w against a watcher run as administrator end at once with their report",
     f"{SAME_TOKEN}, so no watcher runs above the Tessel.exe that asks it to end"),
    ("watch mode: a watcher run as administrator gets its icon back when Explorer restarts",
     f"{SAME_TOKEN}, so no message from Explorer is held back from a watcher of higher rights"),
    ("watch mode, new windows: a window shown after its settle time, hidden and shown again, destroyed before "
     "its settle time, or uncloaked",
     "Wine 8 sends no show, hide, destroy or uncloak event, so a window is heard only at its creation (the host "
     "tests play every event on the simulated desktop)"),
    ("watch mode, new windows: held back while the session is locked or asleep, or the user presents",
     "Wine has no session lock, sleep or notification state to set here; the host tests play them"),
    ("watch mode: Enter on the focused icon opens its menu",
     "Wine's notification area turns no key on an icon into NIN_KEYSELECT (a Return posted to the icon's window "
     "opens nothing)"),
]


# --- running one scenario ---------------------------------------------------

class Failure(Exception):
    pass


def spec_line(win):
    left, top, right, bottom = win.rect
    fields = [win.cls, win.title.replace("\t", "\\t"), left, top, right - left, bottom - top, win.show, win.style,
              win.colour]
    if win.title_after_move or win.after or win.until or win.answer:
        fields.append(win.title_after_move)
    if win.after or win.until or win.answer:
        fields += [win.after, win.until]
    if win.answer:
        fields.append(win.answer)
    return "\t".join(str(f) for f in fields) + "\n"


def list_field(text):
    """A title as the window list writes it (the titles here hold no other
    control characters)."""
    return text.replace("\\", "\\\\").replace("\t", "\\t")


def unescape(text):
    """Undoes the helper's escapes of backslash, CR and LF."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"n": "\n", "r": "\r"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def box_fields(line):
    """A line of the message-box reader as (kind, caption, text); fields it
    lacks are empty, so that a short line is reported, not a crash."""
    fields = line.rstrip("\n").split("\t") + ["", ""]
    return fields[0], fields[1], unescape(fields[2])


class Runner:
    def __init__(self, session, tessel, work, target="win64"):
        self.session = session
        self.tessel = tessel
        self.work = os.path.abspath(work)
        self.target = target
        # The programs Tessel launches are of its own build; the desktop's
        # other windows belong to the session's 64-bit helper, as most
        # programs on a 64-bit system are. So the 32-bit build meets both.
        helper = os.path.join(os.path.dirname(tessel), "e2e_helper.exe")
        self.launched_helper = helper if os.path.exists(helper) else session.helper_exe

    def app_stem(self, directory, app):
        return os.path.join(directory, app.dir, app.name)

    def prepare_app(self, directory, app, launched):
        stem = self.app_stem(directory, app)
        self.session.install_helper(stem + ".exe", self.launched_helper if launched else None)
        with open(stem + ".windows", "w", encoding="utf-8", newline="") as f:
            f.writelines(spec_line(w) for w in app.windows)
        if app.hung:
            Session._touch(stem + ".hang")
        if app.single:
            Session._touch(stem + ".single")
        if app.starts:
            with open(stem + ".start", "w", encoding="utf-8") as f:
                f.write(app.starts.name + ".exe")
        return stem

    def plant(self, directory, program, names):
        """A copy of the program with the test library beside it under each
        name; answers the copy."""
        copy = os.path.join(directory, os.path.basename(program))
        shutil.copyfile(program, copy)
        for name in names:
            library = os.path.join(os.path.dirname(self.tessel), "planted", name + ".dll")
            if not os.path.exists(library):
                raise SessionError(f"{library} not built")
            shutil.copyfile(library, os.path.join(directory, name + ".dll"))
        return copy

    def check_planted(self, directory, scenario):
        """No planted library may have been loaded by Tessel. Then a program
        in the same folder loads one by its bare name, to show that the
        planted library is what such a load finds here."""
        failures = [f"Tessel.exe loaded the {name}.dll saved beside it" for name in scenario.planted
                    if os.path.exists(os.path.join(directory, name + ".dll.loaded"))]
        name = scenario.planted[0]
        probe = os.path.join(directory, "probe.exe")
        # Of the build under test: a library loads only into a program of its own width.
        shutil.copyfile(self.launched_helper, probe)
        self.session.finish(self.session.start(probe, ["--load", name + ".dll"], cwd=directory,
                                               env={"WINEDLLOVERRIDES": f"mscoree,mshtml=;{name}=n,b"}), 20)
        if not os.path.exists(os.path.join(directory, name + ".dll.loaded")):
            failures.append(f"a program that loads {name}.dll by its bare name did not load the one saved beside "
                            f"it either, so this check proves nothing here")
        return failures

    def run_list(self, scenario, program, env, directory):
        """A run with -l whose output goes to a file or through a pipe; checks
        the list against the windows' `listed` decisions and answers the
        failed checks. It must move nothing, which the helpers' records of
        the normal run after it show."""
        args = ["-l"] + self.tessel_args(directory, scenario)
        path = os.path.join(directory, "list.txt")
        failures = []
        if scenario.listing == "pipe":
            process = self.session.start(program, args, cwd=directory, env=env, stdout=subprocess.PIPE)
            try:
                data = process.communicate(timeout=TESSEL_TIMEOUT)[0]
            except subprocess.TimeoutExpired:
                data = b""
            code = self.session.finish(process, 5)
        else:
            with open(path, "wb") as out:
                code = self.session.finish(self.session.start(program, args, cwd=directory, env=env, stdout=out),
                                           TESSEL_TIMEOUT)
            with open(path, "rb") as f:
                data = f.read()
        if code != 0:
            failures.append(f"the list run ended with {code}, wanted 0")
        try:
            lines = data.decode("utf-8").split("\r\n")
        except UnicodeDecodeError as error:
            return failures + [f"the list is not UTF-8: {error}"]
        if lines[-1] != "" or not lines[0]:
            return failures + [f"the list does not end each line with CR LF: {data[-40:]!r}"]
        if lines[0] != "handle\tprocess\tclass\ttitle\tframe\twork area\tdecision":
            failures.append(f"the list's header is {lines[0]!r}")
        rows = [line.split("\t") for line in lines[1:-1]]
        failures += [f"a list line of {len(row)} fields: {row!r}" for row in rows if len(row) != 7]
        launched = [a for a in scenario.args if isinstance(a, App)]
        for app in (launched or scenario.others):
            for win in app.windows:
                found = [row for row in rows if len(row) == 7 and row[2] == win.cls and row[3] == list_field(win.title)]
                if len(found) != 1:
                    failures.append(f"the list has {len(found)} lines for the window {win.title!r}")
                elif found[0][6] != win.listed:
                    failures.append(f"the list says {found[0][6]!r} for {win.title!r}, wanted {win.listed!r}")
                if not launched and win.listed and win.listed.startswith("would move to ") and \
                        tuple(int(v) for v in win.listed[14:].split(",")) != (win.moves or [None])[-1]:
                    failures.append(f"the scenario's moves for {win.title!r} end elsewhere than its listed decision")
        if launched:
            others = {list_field(w.title) for app in scenario.others for w in app.windows}
            failures += [f"the list names {row[3]!r}, a window of a program that was not launched" for row in rows
                         if len(row) == 7 and row[3] in others]
        return failures

    def tessel_args(self, directory, scenario):
        args = []
        for a in scenario.args:
            if isinstance(a, App):
                args.append(windows_path(self.app_stem(directory, a) + ".exe"))
            elif isinstance(a, Missing):
                args.append(windows_path(os.path.join(directory, a.name)))
            elif isinstance(a, Again):
                running = next(app for app in scenario.others if app.name == a.name)
                args.append(windows_path(self.app_stem(directory, running) + ".exe"))
            elif isinstance(a, File):
                args.append(windows_path(os.path.join(directory, a.name)))
            else:
                args.append(a)
        return args

    def run(self, scenario):
        """Runs one scenario; returns the list of failed checks (empty: passed).
        A scenario whose set-up fails (a helper that Wine did not start in
        time, now and then on a busy machine) is run once more, and says so;
        a failed check of Tessel's behaviour is never run again."""
        for attempt in (1, 2):
            try:
                with self.desktop_window_manager(scenario):
                    return self.run_checked(scenario)
            except SessionError as error:
                if attempt == 2:
                    return [str(error)]
                print(f"     {scenario.name} [{self.target}]: {error}; running it once more", flush=True)

    def desktop_window_manager(self, scenario):
        if not scenario.dwm:
            return contextlib.nullcontext()
        library = os.path.join(os.path.dirname(self.tessel), "e2e", "dwmapi.dll")
        if not os.path.exists(library):
            raise SessionError(f"{library} not built")
        return self.session.stand_in_library(self.target, library)

    def program(self, directory, scenario):
        """The program the scenario runs, and the environment it adds."""
        env = dict(scenario.env)
        if scenario.dwm:
            overrides = env.get("WINEDLLOVERRIDES", self.session.env.get("WINEDLLOVERRIDES", ""))
            env["WINEDLLOVERRIDES"] = ";".join(o for o in (overrides, DWM_OVERRIDE) if o)
            env[DWM_CALLS] = windows_path(os.path.join(directory, "dwm-calls.txt"))
        program = os.path.join(os.path.dirname(self.tessel), scenario.program)
        if not os.path.exists(program):
            raise SessionError(f"{program} not built")
        if scenario.windows_version:
            # Wine's version setting for one program goes by the program's
            # file name, so this run gets a copy under a name of its own.
            name = f"{os.path.splitext(scenario.program)[0]}_{scenario.windows_version}.exe"
            self.session.reg_add(f"HKCU\\Software\\Wine\\AppDefaults\\{name}", "Version",
                                 scenario.windows_version)
            shutil.copyfile(program, os.path.join(directory, name))
            program = os.path.join(directory, name)
        if scenario.planted:
            program = self.plant(directory, program, scenario.planted)
        return program, env

    def run_checked(self, scenario):
        directory = os.path.join(self.work, "scenarios", re.sub(r"[^a-z0-9]+", "_", scenario.name.lower()))
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        if scenario.watch:
            return self.run_watch(scenario, directory)
        launched = [a for a in scenario.args if isinstance(a, App)]
        # Started by a launched stub, in its folder.
        children = [dataclasses.replace(a.starts, dir=a.dir) for a in launched if a.starts]
        for f in (a for a in scenario.args if isinstance(a, File)):
            with open(os.path.join(directory, f.name), "wb") as out:
                out.write(f.content)
        stems = {}
        for app in scenario.others:
            stems[id(app)] = self.prepare_app(directory, app, launched=False)
        for app in launched + children:
            stems[id(app)] = self.prepare_app(directory, app, launched=True)

        started = []
        boxes = None
        failures = []
        try:
            for app in scenario.others:
                started.append(self.session.start(stems[id(app)] + ".exe", cwd=directory))
            for app in scenario.others:
                self.session.wait_for_file(stems[id(app)] + ".ready", 30, f"helper {app.name} did not start")
            if scenario.boxes:
                box_out = os.path.join(directory, "boxes.txt")
                boxes = self.session.start(self.session.helper_exe,
                                           ["--box", windows_path(box_out), str(BOX_TIMEOUT_MS)] +
                                           [b.caption for b in scenario.boxes])
            program, env = self.program(directory, scenario)
            if scenario.listing:
                failures += self.run_list(scenario, program, env, directory)
            # A launch-mode list run leaves its program running; a normal run
            # would launch a second copy, so the list run is the scenario's run.
            if not (scenario.listing and launched):
                tessel_started = time.monotonic()
                if scenario.started_from:
                    started_out = os.path.join(directory, "started.txt")
                    tessel = self.session.start(self.session.helper_exe, [
                        "--run", scenario.started_from, windows_path(started_out), str(TESSEL_TIMEOUT * 1000),
                        windows_path(program), *self.tessel_args(directory, scenario)], cwd=directory, env=env)
                else:
                    tessel = self.session.start(program, self.tessel_args(directory, scenario), cwd=directory,
                                                env=env)
                if boxes is not None:
                    # The boxes come first: Tessel cannot end while one is open.
                    self.session.finish(boxes, BOX_TIMEOUT_MS / 1000 * len(scenario.boxes) + 5)
                    box_failures = self.check_boxes(scenario.boxes, os.path.join(directory, "boxes.txt"))
                    if box_failures and tessel.poll() is None:
                        box_failures.append(f"then{self.close_stray_boxes()}")
                    failures += box_failures
                # A scenario allowed longer is waited for a little past its limit, so
                # that a run too long shows how long it took.
                timeout = max(TESSEL_TIMEOUT, (scenario.within or 0) + 5)
                try:
                    tessel.wait(timeout)
                except subprocess.TimeoutExpired:
                    failures.append(f"Tessel.exe did not end within {timeout} s;{self.close_stray_boxes()}")
                code = self.session.finish(tessel, 5)
                took = time.monotonic() - tessel_started
                if scenario.started_from and code == 0:
                    code, console = self.read_started(started_out)
                    if scenario.started_from == "console" and console != usage_block("README.md").split("\r\n"):
                        failures.append(f"the console shows {console}, wanted the usage of README.md")
                if code is not None and code != scenario.exit_code:
                    failures.append(f"exit code {code}, wanted {scenario.exit_code}")
                if scenario.within is not None and took > scenario.within:
                    failures.append(f"Tessel.exe took {took:.1f} s, wanted at most {scenario.within} s")

            for app in launched:
                if not os.path.exists(stems[id(app)] + ".ready"):
                    failures.append(f"{app.name}.exe was not launched")
            # A run that ended too early must show as windows left where
            # they opened, not as windows that never came.
            self.wait_for_late_windows(scenario.others + launched + children, stems)
            for app in children:
                if not os.path.exists(stems[id(app)] + ".ready"):
                    failures.append(f"{app.name}.exe was not started")
            reports = self.collect(scenario.others + launched + children, stems)
        finally:
            for app in scenario.others + launched + children:
                Session._touch(stems[id(app)] + ".quit")
            for process in started + ([boxes] if boxes else []):
                self.session.finish(process, 5)

        for app in scenario.others + launched + children:
            report = reports.get(id(app))
            if report is not None:
                failures += self.check_app(app, *report, launched=any(app is a for a in launched),
                                           directory=directory)
        failures += self.check_order(launched, reports)
        if scenario.events is not None:
            failures += self.check_events(scenario.events, os.path.join(directory, "events.txt"))
        if scenario.planted:
            failures += self.check_planted(directory, scenario)
        if scenario.dwm_calls is not None:
            failures += self.check_dwm_calls(scenario.dwm_calls, os.path.join(directory, "dwm-calls.txt"))
        return failures

    def run_watch(self, scenario, directory):
        """A helper's window off screen (or the scenario's one program, whose
        first window is that one), then Tessel.exe -w beside it and the
        scenario's script of Watch; every watcher is ended afterwards, and the
        layout set again."""
        app = scenario.others[0] if scenario.others else App("desk", [Win("watched", WATCHED)])
        stem = self.prepare_app(directory, app, launched=False)
        program, env = self.program(directory, scenario)
        helper = self.session.start(stem + ".exe", cwd=directory)
        watch = Watch(self.session, program, env, directory, stem)
        try:
            self.session.wait_for_file(stem + ".ready", 30, "helper desk did not start")
            return getattr(watch, scenario.watch)()
        finally:
            watch.end()
            Session._touch(stem + ".quit")
            self.session.finish(helper, 10)
            if watch.layout_changed:
                self.session.set_layout(LAYOUTS[scenario.layout])

    @staticmethod
    def read_started(path):
        """What the helper wrote of a program it started: the exit code (None
        when it did not end in time) and the console's lines."""
        with open(path, encoding="utf-8", errors="replace") as f:
            fields = [line.rstrip("\n").split("\t", 1) for line in f]
        code = int(fields[0][1]) if fields and fields[0][0] == "exit" else None
        return code, [line[1] for line in fields[1:] if line[0] == "line"]

    @staticmethod
    def check_dwm_calls(wanted, path):
        got = []
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    if line.strip() not in got:
                        got.append(line.strip())
        return [] if got == wanted else [f"desktop window manager calls {got}, wanted {wanted}"]

    @staticmethod
    def check_events(wanted, path):
        got = []
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                got = [line.rstrip("\n") for line in f]
        return [] if got == wanted else [f"events {got}, wanted {wanted}"]

    @staticmethod
    def wait_for_late_windows(apps, stems, timeout=10):
        """Waits until every window that its program makes late has been
        made, or the time is up."""
        deadline = time.monotonic() + timeout
        for app in apps:
            late = {index for index, win in enumerate(app.windows) if win.after}
            path = stems[id(app)] + ".ready"
            while late and time.monotonic() < deadline:
                if os.path.exists(path) and late <= set(read_report(path)["windows"]):
                    break
                time.sleep(0.05)

    def collect(self, apps, stems):
        """Tells every helper to quit and reads its reports: (ready, final)."""
        reports = {}
        for app in apps:
            if os.path.exists(stems[id(app)] + ".ready"):
                Session._touch(stems[id(app)] + ".quit")
        for app in apps:
            stem = stems[id(app)]
            if not os.path.exists(stem + ".ready"):
                continue
            self.session.wait_for_file(stem + ".report", 10, f"helper {app.name} did not report")
            reports[id(app)] = (read_report(stem + ".ready"), read_report(stem + ".report"))
        return reports

    def close_stray_boxes(self):
        out = os.path.join(self.work, "stray-boxes.txt")
        if os.path.exists(out):
            os.remove(out)
        self.session.finish(self.session.start(self.session.helper_exe, ["--box", windows_path(out), "2000", "*"]),
                            10)
        if not os.path.exists(out):
            return " the message-box reader wrote nothing"
        with open(out, encoding="utf-8", errors="replace") as f:
            text = f.read()
        kind, caption, shown = box_fields(text.strip())
        if kind == "timeout":
            return " no message box was open"
        if kind != "box":
            return f" the message-box reader wrote {text!r}"
        return f" it showed the message box {caption!r}: {shown!r}"

    @staticmethod
    def check_boxes(wanted, path):
        if not os.path.exists(path):
            return ["the message-box reader wrote nothing"]
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = [box_fields(line) for line in f]
        got = [(caption, text) for kind, caption, text in lines if kind == "box"]
        failures = [f"no message box with caption {caption!r} appeared" for kind, caption, _ in lines
                    if kind == "timeout"]
        if len(got) < len(wanted) and not failures:
            failures.append(f"the message-box reader saw {len(got)} of {len(wanted)} boxes: {lines}")
        for box, (caption, text) in zip(wanted, got):
            if not box.matches(caption, text):
                wanted = box.text.pattern if isinstance(box.text, re.Pattern) else box.text
                failures.append(f"message box {caption!r}: {text!r}, wanted {box.caption!r}: {wanted!r}")
        return failures

    @staticmethod
    def check_app(app, ready, final, launched, directory):
        failures = []
        if launched:
            want_cwd = windows_path(os.path.join(directory, app.dir)).rstrip("\\").lower()
            if ready["cwd"].rstrip("\\").lower() != want_cwd:
                failures.append(f"{app.name}.exe ran in {ready['cwd']!r}, wanted its own directory {want_cwd!r}")
        for index, win in enumerate(app.windows):
            label = f"window {win.title or '(no title)'!r} of class {win.cls}"
            before = ready["windows"].get(index)
            after = final["windows"].get(index)
            if before is None or after is None:
                failures.append(f"{label}: the helper did not report it")
                continue
            if win.show == "max" and not (before["zoomed"] and after["zoomed"]):
                failures.append(f"{label}: Wine did not keep it maximised; cannot test")
                continue
            if win.show not in ("min", "max") and before["rect"] != win.rect:
                failures.append(f"{label}: Wine created it at {before['rect']}, not at {win.rect}; cannot test")
                continue
            moves = [rect for _, rect in final["moves"].get(index, [])]
            if moves != win.moves:
                failures.append(f"{label} from {win.rect}: moved to {moves or 'nowhere'}, wanted "
                                f"{win.moves or 'no move'}")
            last = win.moves[-1] if win.moves else before["rect"]
            if after["rect"] != last:
                failures.append(f"{label}: ends at {after['rect']}, wanted {last}")
            if win.moved_from is not None and moves:
                first = (final["moves"][index][0][0] - ready["start"]) / 1e6
                if first < win.moved_from:
                    failures.append(f"{label}: first moved {first:.1f} s after its program started, wanted "
                                    f"{win.moved_from} s or later")
            asked = final["asked"].get(index)
            if win.asked_at_most is not None and (asked is None or asked > win.asked_at_most):
                failures.append(f"{label}: other programs asked {asked} moves of it, wanted at most "
                                f"{win.asked_at_most}")
        return failures

    @staticmethod
    def check_order(launched, reports):
        """Each launch comes after the pass over the one before it."""
        failures = []
        for earlier, later in zip(launched, launched[1:]):
            if id(earlier) not in reports or id(later) not in reports:
                continue
            last_move = max((t for moves in reports[id(earlier)][1]["moves"].values() for t, _ in moves), default=0)
            started = reports[id(later)][0]["start"]
            if last_move and started < last_move:
                failures.append(f"{later.name}.exe was running before {earlier.name}.exe's windows were moved")
        return failures


# --- watch mode ----------------------------------------------------------------

APPEAR_WITHIN = 3.0  # seconds from a new window's program's start to its frame inside
APPEAR_LEFT = 4.0  # seconds after which a window left where it opened has surely been judged


class Watch:
    """Tessel.exe -w beside a helper's windows (the first, index 0 of its
    stem, off screen); each public method is one scenario's script and
    answers its failed checks. Times are the helpers' own clock, which all
    Wine processes share."""

    def __init__(self, session, program, env, directory, stem):
        self.session, self.program, self.env, self.directory, self.stem = session, program, env, directory, stem
        self.watchers = []
        self.helpers = []  # (stem, process) of the helpers started while the watcher runs
        self.layout_changed = False

    def start(self, *args):
        process = self.session.start(self.program, ["-w", *args], cwd=self.directory, env=self.env)
        self.watchers.append(process)
        return process

    def quit(self):
        """Runs Tessel.exe -q; answers its exit code."""
        return self.session.finish(self.session.start(self.program, ["-q"], cwd=self.directory, env=self.env), 20)

    def end(self):
        if any(w.poll() is None for w in self.watchers):
            self.quit()
        for watcher in self.watchers:
            self.session.finish(watcher, 10)
        for stem, process in self.helpers:
            Session._touch(stem + ".quit")
            self.session.finish(process, 10)

    def moves(self, index=0):
        live = self.stem + ".live"
        return read_report(live)["moves"].get(index, []) if os.path.exists(live) else []

    def wait_moves(self, count, timeout, index=0):
        """The window's moves once there are `count` of them, or all there
        are after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while len(self.moves(index)) < count and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.moves(index)

    def move_away(self, index=0, rect=AWAY):
        """The helper's own move off screen, which it records as a move too."""
        count = len(self.moves(index))
        with open(self.stem + ".move.tmp", "w") as f:
            f.write("%d %d %d %d %d" % (index, *rect))
        os.replace(self.stem + ".move.tmp", self.stem + ".move")
        moves = self.wait_moves(count + 1, 10, index)
        if len(moves) != count + 1 or moves[-1][1] != rect:
            raise SessionError(f"the helper did not move its window {index} to {rect}: {moves}")

    def helper(self, *args):
        """Runs the session's helper with `args` and an output file; answers
        the helper's time before its change."""
        out = os.path.join(self.directory, "changed.txt")
        with contextlib.suppress(FileNotFoundError):
            os.remove(out)
        self.session.run_wine([self.session.helper_exe, *args, windows_path(out)])
        with open(out, encoding="utf-8") as f:
            fields = f.read().split("\t")
        if fields[0] != "changed" or fields[3].strip() != "0":
            raise SessionError(f"the helper's {' '.join(args)} failed: {fields}")
        return int(fields[1])

    def first_pass(self, *args):
        watcher = self.start(*args)
        moves = self.wait_moves(1, 20)
        if not moves:
            return watcher, [f"the watcher's first pass did not move the window from {WATCHED}; it "
                             f"{'ended with ' + str(watcher.poll()) if watcher.poll() is not None else 'runs'}"]
        if moves[0][1] != BACK:
            return watcher, [f"the watcher's first pass moved the window to {moves[0][1]}, wanted {BACK}"]
        return watcher, []

    def heard(self, change, since):
        """When the helper's window heard the broadcast of `change` made at
        `since` or later."""
        live = self.stem + ".live"
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            with open(live, encoding="utf-8") as f:
                times = [int(fields[2]) for fields in (line.rstrip("\n").split("\t") for line in f)
                         if fields[0] == "heard" and fields[1] == change and int(fields[2]) >= since]
            if times:
                return times[0]
            time.sleep(0.05)
        raise SessionError(f"the helper's window did not hear the {change} change")

    def corrected_after(self, change, changed, count, work_right):
        """The checks of the move that `change`, started at `changed`, must
        bring, with the window's `count` moves so far. The settle time counts
        from the broadcast, which comes while the change is under way."""
        changed = self.heard(change, changed)
        moves = self.wait_moves(count + 1, SETTLE + 10)
        if len(moves) <= count:
            return [f"no pass moved the window within {SETTLE + 10:.0f} s of the change"]
        at, rect = moves[count]
        failures = []
        want = (work_right - 400, 100, work_right, 500)
        if rect != want:
            failures.append(f"the pass after the change moved the window to {rect}, wanted {want}")
        after = (at - changed) / 1e6
        if after < SETTLE - 0.1:
            failures.append(f"the window was moved {after:.2f} s after the change, before the settle time")
        elif after > SETTLE + 5:
            failures.append(f"the window was moved only {after:.2f} s after the change")
        return failures

    def ends_with_quit(self, watcher):
        failures = []
        code = self.quit()
        if code != 0:
            failures.append(f"Tessel.exe -q ended with {code}, wanted 0")
        ended = self.session.finish(watcher, 10)
        if ended != 0:
            failures.append(f"the watcher ended with {ended} after -q, wanted 0" if ended is not None
                            else "the watcher did not end after -q")
        return failures

    def display(self):
        watcher, failures = self.first_pass()
        if failures:
            return failures
        self.move_away()
        # No polling: a window put off screen while nothing changes stays.
        time.sleep(SETTLE + 1.5)
        if len(self.moves()) != 2:
            return [f"the window was moved while nothing changed: {self.moves()}"]
        self.session._mode(1280, 1024)
        self.layout_changed = True
        changed = self.helper("--display", "1280", "1024")
        monitors = self.session.monitors()
        failures = self.corrected_after("display", changed, 2, max(work[2] for _, work, _ in monitors))
        if not failures:
            self.helper("--display", "1920", "1080")
        return failures + self.ends_with_quit(watcher)

    def work_area(self):
        watcher, failures = self.first_pass()
        if failures:
            return failures
        self.move_away()
        time.sleep(1)
        changed = self.helper("--workarea")
        return self.corrected_after("workarea", changed, 2, BACK[2]) + self.ends_with_quit(watcher)

    def replace(self):
        first, failures = self.first_pass()
        if failures:
            return failures
        self.move_away()
        second = self.start()
        code = self.session.finish(first, 20)
        if code != 0:
            failures.append(f"the first watcher ended with {code} when the second started, wanted 0"
                            if code is not None else "the first watcher did not end when the second started")
        moves = self.wait_moves(3, 20)
        if len(moves) < 3 or moves[2][1] != BACK:
            failures.append(f"the second watcher's first pass did not bring the window back: {moves}")
        failures += self.icons_shown(1, "while the second watcher runs")
        failures += self.ends_with_quit(second)
        code = self.quit()
        if code != 0:
            failures.append(f"Tessel.exe -q without a watcher ended with {code}, wanted 0")
        return failures

    # --- the icon in Wine's notification area and its menu ---

    # The menu's items above its separator, in order; Exit is the last item.
    MENU_ORDER = ["Fix now", "Pause", "Fix windows that open off screen", "Start with Windows"]

    def menu_keys(self, item):
        """The keys that choose `item` in a menu opened without a selection;
        "nothing" closes it without a choice."""
        if item == "nothing":
            return ("escape",)
        if item == "Exit":
            return "up", "return"
        return ("down",) * (self.MENU_ORDER.index(item) + 1) + ("return",)

    def first_pass_with_icon(self):
        watcher, failures = self.first_pass()
        return watcher, failures or self.icons_shown(1, "while the watcher runs")

    def icons_shown(self, count, when):
        """The checks that the notification area shows `count` icons."""
        out = os.path.join(self.directory, "tray.txt")
        with contextlib.suppress(FileNotFoundError):
            os.remove(out)
        self.session.run_wine([self.session.helper_exe, "--tray", windows_path(out)])
        with open(out, encoding="utf-8") as f:
            shown = int(f.read().split("\t")[1])
        return [] if shown == count else [f"the notification area shows {shown} icons {when}, wanted {count}"]

    def tip(self):
        """The icon's tooltip as the notification area keeps it, and the
        user's short time now and a minute before, read by a helper in the
        watcher's locale."""
        out = os.path.join(self.directory, "tip.txt")
        with contextlib.suppress(FileNotFoundError):
            os.remove(out)
        self.session.finish(self.session.start(self.session.helper_exe, ["--tip", windows_path(out)],
                                               env=self.env), 30)
        lines = {}
        with contextlib.suppress(FileNotFoundError), open(out, encoding="utf-8") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                lines[fields[0]] = fields[1:]
        return (lines.get("tip") or [None])[0], lines.get("clock", [])

    def tip_shown(self, state, outcome):
        """The checks that the tooltip says `state`, then the time of the
        last pass and its `outcome`. The tooltip changes once the pass is
        over, so it is read until it does."""
        deadline = time.monotonic() + 10
        while True:
            tip, clock = self.tip()
            if tip is None:
                return ["the notification area's tooltip for the icon could not be read"]
            shown = re.fullmatch(re.escape(state) + " — (.+): " + re.escape(outcome), tip)
            if shown or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        if not shown:
            return [f"the tooltip says {tip!r}, wanted '{state} — <time>: {outcome}'"]
        if shown.group(1) not in clock:
            return [f"the tooltip's time {shown.group(1)!r} is not the user's short time of the pass (now "
                    f"{' or a minute before '.join(map(repr, clock))})"]
        return []

    def refused(self):
        """The first pass moves the ordinary window; the other one puts
        itself back after each of the pass's moves. The tooltip counts one
        window moved and one that could not be."""
        watcher, failures = self.first_pass_with_icon()
        if failures:
            return failures
        failures += self.tip_shown("Tessel: 監視中", "1 個のウィンドウを移動、1 個は移動できませんでした")
        return failures + self.ends_with_quit(watcher)

    def fix_now_tip(self):
        """The first pass moves one window; then both are put off screen,
        and after Fix now the tooltip tells its time and its two moves."""
        watcher, failures = self.first_pass_with_icon()
        if failures:
            return failures
        failures += self.tip_shown("Tessel: watching", "1 window moved")
        self.move_away()
        self.move_away(1, SECOND_AWAY)
        _, chosen_failures = self.choose("right", "Fix now")
        if chosen_failures:
            return failures + chosen_failures
        if len(self.wait_moves(3, SETTLE + 5)) < 3 or len(self.wait_moves(2, 5, 1)) < 2:
            return failures + [f"Fix now did not move both windows within {SETTLE + 5:.0f} s"]
        failures += self.tip_shown("Tessel: watching", "2 windows moved")
        return failures + self.ends_with_quit(watcher)

    def choose(self, button, item):
        """A click with `button` on the icon, then the keys that choose
        `item` in the menu it opens; answers the helper's time of the last
        key and the failed checks."""
        out = os.path.join(self.directory, "menu.txt")
        with contextlib.suppress(FileNotFoundError):
            os.remove(out)
        if self.session.run_wine([self.session.helper_exe, "--click-tray", button, windows_path(out)]) != 0:
            return 0, [f"no icon to click for {item}"]
        self.session.run_wine([self.session.helper_exe, "--menu", windows_path(out), "5000",
                               *self.menu_keys(item)])
        with open(out, encoding="utf-8") as f:
            fields = f.read().rstrip("\n").split("\t")
        if fields[0] != "menu":
            return 0, [f"a {button} click on the icon opened no menu for {item}"]
        if fields[1] != fields[2]:
            return 0, [f"the menu opened by a {button} click is process {fields[1]}'s, not the watcher's {fields[2]}"]
        return int(fields[3]), []

    def fix_now(self):
        watcher, failures = self.first_pass_with_icon()
        if failures:
            return failures
        self.move_away()
        chosen, failures = self.choose("right", "Fix now")
        if failures:
            return failures
        moves = self.wait_moves(3, SETTLE + 5)
        if len(moves) < 3:
            return [f"Fix now moved nothing within {SETTLE + 5:.0f} s"]
        at, rect = moves[2]
        if rect != BACK:
            failures.append(f"Fix now moved the window to {rect}, wanted {BACK}")
        if (at - chosen) / 1e6 > SETTLE / 2:
            failures.append(f"Fix now moved the window {(at - chosen) / 1e6:.2f} s after it was chosen, not at once")
        return failures + self.ends_with_quit(watcher) + self.icons_shown(0, "after -q")

    def pause(self):
        watcher, failures = self.first_pass()
        if failures:
            return failures
        _, failures = self.choose("left", "Pause")
        if failures:
            return failures
        self.move_away()
        self.session._mode(1280, 1024)
        self.layout_changed = True
        self.helper("--display", "1280", "1024")
        time.sleep(SETTLE + 2)
        if len(self.moves()) != 2:
            return [f"the window was moved while the watcher was paused: {self.moves()}"]
        resumed, failures = self.choose("right", "Pause")
        if failures:
            return failures
        moves = self.wait_moves(3, SETTLE + 10)
        if len(moves) < 3:
            return [f"no pass moved the window within {SETTLE + 10:.0f} s of Resume"]
        at, rect = moves[2]
        work_right = max(work[2] for _, work, _ in self.session.monitors())
        want = (work_right - 400, 100, work_right, 500)
        if rect != want:
            failures.append(f"the pass after Resume moved the window to {rect}, wanted {want}")
        after = (at - resumed) / 1e6
        if not SETTLE - 0.1 <= after <= SETTLE + 5:
            failures.append(f"the window was moved {after:.2f} s after Resume, wanted the settle time ({SETTLE} s)")
        if not failures:
            self.helper("--display", "1920", "1080")
        return failures + self.ends_with_quit(watcher)

    def exit(self):
        watcher, failures = self.first_pass_with_icon()
        if failures:
            return failures
        _, failures = self.choose("right", "Exit")
        if failures:
            return failures
        code = self.session.finish(watcher, 10)
        if code != 0:
            failures.append(f"the watcher ended with {code} after Exit, wanted 0" if code is not None
                            else "the watcher did not end after Exit")
        return failures + self.icons_shown(0, "after Exit")

    def run_value(self):
        """The value Tessel under the user's Run key, read back with Wine's
        reg; None when there is none."""
        out = os.path.join(self.directory, "run.txt")
        with open(out, "wb") as f:
            code = self.session.finish(self.session.start("reg", ["query", RUN_KEY, "/v", "Tessel"], stdout=f), 30)
        with open(out, encoding="utf-8", errors="replace") as f:
            found = [line.split("REG_SZ", 1)[1].strip() for line in f if line.strip().startswith("Tessel ")]
        return found[0] if code == 0 and found else None

    def start_with_windows(self):
        rules = os.path.join(self.directory, "rules file.txt")
        with open(rules, "wb") as f:
            f.write(b"\xef\xbb\xbfx=y\r\n")
        self.session.run_wine(["reg", "delete", RUN_KEY, "/v", "Tessel", "/f"])
        try:
            watcher = self.start("-e", "rules file.txt")
            failures = self.icons_shown(1, "while the watcher runs") if self.wait_moves(1, 20) else \
                ["the watcher's first pass did not move the window"]
            if failures:
                return failures
            want = f'"{windows_path(self.program)}" -w -e "{windows_path(rules)}"'
            for click, wanted in (("right", want), ("left", None)):
                _, failures = self.choose(click, "Start with Windows")
                if failures:
                    return failures
                value = self.run_value()
                if value != wanted:
                    return [f"after a {click} click on Start with Windows the Run value is {value!r}, wanted "
                            f"{wanted!r}"]
            return self.ends_with_quit(watcher)
        finally:
            # Wine starts the Run key's programs when a session starts.
            self.session.run_wine(["reg", "delete", RUN_KEY, "/v", "Tessel", "/f"])

    def sign_out(self):
        watcher, failures = self.first_pass_with_icon()
        if failures:
            return failures
        self.session.run_wine(["wineboot", "--end-session"], timeout=60)
        code = self.session.finish(watcher, 10)
        if code != 0:
            failures.append(f"the watcher ended with {code} at the session's end, wanted 0" if code is not None
                            else "the watcher did not end with the session")
        return failures + self.icons_shown(0, "after the session's end")


    # --- windows that open off screen while the watcher runs ---

    def open_windows(self, windows, name="late"):
        """Starts a helper whose windows are made and shown at once; answers
        its stem once they exist."""
        stem = os.path.join(self.directory, name)
        self.session.install_helper(stem + ".exe")
        with open(stem + ".windows", "w", encoding="utf-8", newline="") as f:
            f.writelines(spec_line(w) for w in windows)
        self.helpers.append((stem, self.session.start(stem + ".exe", cwd=self.directory)))
        self.session.wait_for_file(stem + ".ready", 30, f"helper {name} did not start")
        return stem

    def placed(self, windows, stem):
        """The checks of the new windows' places: each one with moves is
        moved there within APPEAR_WITHIN seconds of its program's start, and
        none is moved otherwise within APPEAR_LEFT seconds."""
        start = read_report(stem + ".ready")["start"]
        deadline = time.monotonic() + APPEAR_LEFT
        while time.monotonic() < deadline:
            time.sleep(0.1)
        Session._touch(stem + ".quit")
        self.session.wait_for_file(stem + ".report", 10, "the helper of the new windows did not report")
        final = read_report(stem + ".report")
        failures = []
        for index, win in enumerate(windows):
            moves = final["moves"].get(index, [])
            if [rect for _, rect in moves] != win.moves:
                failures.append(f"{win.title!r} opened at {win.rect}: moved to {[r for _, r in moves] or 'nowhere'}, "
                                f"wanted {win.moves or 'no move'}")
            elif moves and (moves[-1][0] - start) / 1e6 > APPEAR_WITHIN:
                failures.append(f"{win.title!r} was inside only {(moves[-1][0] - start) / 1e6:.2f} s after its "
                                f"program started, wanted at most {APPEAR_WITHIN} s")
        return failures

    def new_windows(self, windows, *args, untick=False):
        watcher, failures = self.first_pass(*args)
        if failures:
            return failures
        if untick:
            _, failures = self.choose("right", "Fix windows that open off screen")
            if failures:
                return failures
        failures = self.placed(windows, self.open_windows(windows))
        if watcher.poll() is not None:
            failures.append(f"the watcher ended with {watcher.poll()} while the new windows were judged")
        return failures + self.ends_with_quit(watcher)

    def new_windows_moved(self):
        return self.new_windows([Win("off screen", (2500, 200, 2900, 500), [(1520, 200, 1920, 500)]),
                                 Win("title bar above", (300, -100, 700, 200), [(300, 0, 700, 300)])])

    def new_windows_left(self):
        return self.new_windows([Win("title bar in reach", (1700, 600, 2100, 900)),
                                 Win("popup", (2500, 600, 2900, 900), style="popup")])

    def new_window_exempt(self):
        rules = os.path.join(self.directory, "rules.txt")
        with open(rules, "wb") as f:
            f.write(b"*=Exempt\r\n")
        return self.new_windows([Win("exempt", (2500, 200, 2900, 500), cls="Exempt")], "-e", windows_path(rules))

    def new_windows_unticked(self):
        return self.new_windows([Win("off screen", (2500, 200, 2900, 500))], untick=True)

    def new_window_paused(self):
        watcher, failures = self.first_pass()
        if failures:
            return failures
        _, failures = self.choose("left", "Pause")
        if failures:
            return failures
        stem = self.open_windows([Win("off screen", (2500, 200, 2900, 500))])
        time.sleep(APPEAR_LEFT)

        def moved():
            return read_report(stem + ".live")["moves"].get(0, []) if os.path.exists(stem + ".live") else []

        if moved():
            return [f"the window was moved while the watcher was paused: {moved()}"]
        _, failures = self.choose("right", "Fix now")
        if failures:
            return failures
        deadline = time.monotonic() + SETTLE + 5
        while not moved() and time.monotonic() < deadline:
            time.sleep(0.05)
        if [rect for _, rect in moved()] != [(1520, 200, 1920, 500)]:
            failures.append(f"Fix now moved the window to {moved() or 'nowhere'}, wanted [(1520, 200, 1920, 500)]")
        return failures + self.ends_with_quit(watcher)

    def new_windows_burst(self):
        windows = [Win(f"burst {i}", (2500 + 10 * i, 100 + 20 * i, 2800 + 10 * i, 300 + 20 * i),
                       [(1620, 100 + 20 * i, 1920, 300 + 20 * i)]) for i in range(30)]
        watcher, failures = self.first_pass()
        if failures:
            return failures
        failures = self.placed(windows, self.open_windows(windows))
        _, answered = self.choose("right", "nothing")
        return failures + answered + self.ends_with_quit(watcher)


# --- the executable's resources, as the platform reads them ------------------

MANIFEST_PARTS = [
    ("per-monitor DPI awareness (2005)", r"<dpiAware[^>]*>\s*true/pm\s*</dpiAware>"),
    ("per-monitor DPI awareness (2016)", r"<dpiAwareness[^>]*>\s*PerMonitor\s*</dpiAwareness>"),
    ("asInvoker without UI access", r"<requestedExecutionLevel\s+level=\"asInvoker\"\s+uiAccess=\"false\"\s*/>"),
    ("common controls 6.0.0.0", r"name=\"Microsoft\.Windows\.Common-Controls\"\s+version=\"6\.0\.0\.0\""),
    ("Windows Vista", r"<supportedOS Id=\"\{e2011457-1546-43c5-a5fe-008deee3d3f0\}\"/>"),
    ("Windows 7", r"<supportedOS Id=\"\{35138b9a-5d96-4fbd-8e2d-a2440225f93a\}\"/>"),
    ("Windows 8", r"<supportedOS Id=\"\{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38\}\"/>"),
    ("Windows 8.1", r"<supportedOS Id=\"\{1f676c76-80e1-4239-95bb-83d0f6d0da78\}\"/>"),
    ("Windows 10", r"<supportedOS Id=\"\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}\"/>"),
]


def check_resources(session, tessel, work):
    """The version block and the manifest of the built executable, read back
    through the platform by the helper; answers the failed checks."""
    out = os.path.join(work, "resources.txt")
    if os.path.exists(out):
        os.remove(out)
    session.run_wine([session.helper_exe, "--resources", windows_path(tessel), windows_path(out)])
    if not os.path.exists(out):
        return ["the helper read no resources"]
    found = {}
    with open(out, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            found[tuple(fields[:2]) if fields[0] == "string" else fields[0]] = fields[1:]
    wanted = {
        "fixed": ["1.0.6.0", "1.0.6.0"],
        "translation": ["041103A4"],
        ("string", "FileVersion"): ["FileVersion", "1.0.6.0"],
        ("string", "ProductVersion"): ["ProductVersion", "1.0.6.0"],
        "icon": ["1"],
        # Language-neutral, as the texts are Japanese whatever the user's language.
        "stringlanguages": ["0000"],
    }
    failures = [f"{key}: {found.get(key)}, wanted {value}" for key, value in wanted.items() if found.get(key) != value]
    manifest = (found.get("manifest") or [""])[0]
    failures += [f"manifest: no {what}" for what, pattern in MANIFEST_PARTS if not re.search(pattern, manifest)]
    return failures


# The watcher's texts as the platform's loader picks them for a user of each
# locale (the failure report's caption beside them stays Japanese): string
# 1024, the watcher's tooltip, 1028, the menu's Exit, and 65517.
STRINGS_BY_LOCALE = [
    ("en_US.UTF-8", ["Tessel: watching", "E&xit", "アプリケーションエラー"]),
    ("ja_JP.UTF-8", ["Tessel: 監視中", "終了(&X)", "アプリケーションエラー"]),
    ("de_DE.UTF-8", ["Tessel: watching", "E&xit", "アプリケーションエラー"]),
]


def check_strings(session, tessel, work):
    """The string table read back by the helper under each locale; answers
    the failed checks."""
    failures = []
    out = os.path.join(work, "strings.txt")
    for locale, wanted in STRINGS_BY_LOCALE:
        with contextlib.suppress(FileNotFoundError):
            os.remove(out)
        session.finish(session.start(session.helper_exe, ["--strings", windows_path(tessel), windows_path(out),
                                                          "1024", "1028", "65517"], env={"LC_ALL": locale}), 30)
        if not os.path.exists(out):
            failures.append(f"{locale}: the helper read no strings")
            continue
        with open(out, encoding="utf-8") as f:
            got = [line.rstrip("\n").split("\t")[2] for line in f]
        if got != wanted:
            failures.append(f"{locale}: {got}, wanted {wanted}")
    return failures


# --- the executable's imports ------------------------------------------------

# Known system libraries, which the platform only ever loads from the system
# folder; any other library imported at load time is looked for in the
# program's own folder first.
KNOWN_LIBRARIES = {"kernel32.dll", "user32.dll", "shell32.dll", "msvcrt.dll"}


def read_pe(path):
    with open(path, "rb") as f:
        return PE(f.read())


def check_imports(tessel):
    pe = read_pe(tessel)
    loaded, delayed = pe.imported_libraries(), pe.imported_libraries(delayed=True)
    failures = [f"imports {name} at load time, which is looked for beside the program first"
                for name in loaded if name.lower() not in KNOWN_LIBRARIES]
    failures += [f"imports {name} through the linker's delayed loading" for name in delayed]
    return failures


# --- the suite ----------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="build directory with Tessel.exe and e2e_helper.exe (64-bit)")
    parser.add_argument("--bin32", help="32-bit build directory with the same programs; needs wine32")
    parser.add_argument("--helper", help="the helper program, if not the one in --bin")
    parser.add_argument("--exe", help="run on this Tessel.exe alone (32- or 64-bit, as its header says) instead "
                                      "of the builds' ones; the helper still comes from --bin")
    parser.add_argument("--work", required=True, help="directory for the prefix, logs and scenario files")
    parser.add_argument("--display", type=int, default=73)
    parser.add_argument("-k", "--filter", action="append",
                        help="run only scenarios whose name contains this; repeat for several")
    options = parser.parse_args()
    filters = options.filter or [""]

    tessel64 = os.path.abspath(options.exe or os.path.join(options.bin, "Tessel.exe"))
    helper = os.path.abspath(options.helper or os.path.join(options.bin, "e2e_helper.exe"))
    missing = [p for p in (tessel64, helper) if not os.path.exists(p)]
    if missing:
        print(f"SKIP e2e: {', '.join(missing)} not built (run: cmake --preset win64 && "
              f"cmake --build --preset win64)")
        return SKIP_EXIT
    tools = winesession.missing_tools()
    if tools:
        print(f"SKIP e2e: {', '.join(tools)} not installed (scripts/setup.sh installs them)")
        return SKIP_EXIT
    if os.geteuid() != 0:
        print("SKIP e2e: Xorg with the dummy driver and a config file of its own needs root")
        return SKIP_EXIT

    targets = [("win64", tessel64)]
    skipped = []
    passed = failed = 0
    # The 32-bit executable is the one shipped: it fails the suite when wine32
    # is missing, as a 32-bit program under wine64 alone only exits with 1.
    # A kernel that runs no 32-bit program at all is this machine's limit,
    # said in a skip line of every scenario.
    no_wine32 = winesession.why_no_wine32()
    win32_skipped = no_wine32 == winesession.WINE32_NOT_HERE
    if options.exe:
        if read_pe(tessel64).machine == 0x14C:  # i386
            targets = [("win32", tessel64)]
            if no_wine32:
                if not win32_skipped:
                    print(f"FAIL e2e [win32]: {options.exe} is a 32-bit program and {no_wine32}")
                    failed += 1
                targets = []
    elif options.bin32:
        tessel32 = os.path.abspath(os.path.join(options.bin32, "Tessel.exe"))
        if no_wine32:
            if not win32_skipped:
                print(f"FAIL e2e [win32]: {no_wine32}")
                failed += 1
        elif not os.path.exists(tessel32):
            print(f"FAIL e2e [win32]: {tessel32} not built (run: cmake --preset win32 && "
                  f"cmake --build --preset win32)")
            failed += 1
        else:
            targets.insert(0, ("win32", tessel32))

    scenarios = [s for s in SCENARIOS if any(f in s.name for f in filters)]
    if win32_skipped and (targets == [] if options.exe else options.bin32):
        skipped += [f"{s.name} [win32]: {no_wine32}" for s in scenarios]
    started = time.monotonic()
    try:
        with Session(options.work, helper, display=options.display) as session:
            print(f"e2e: X display :{session.display}, prefix {session.prefix} "
                  f"(ready after {time.monotonic() - started:.1f} s)", flush=True)
            work_areas_taken = {}
            for layout in sorted({s.layout for s in scenarios}, key=list(LAYOUTS).index):
                work_areas_taken[layout] = session.set_layout(LAYOUTS[layout])
                smaller = any(m.work for m in LAYOUTS[layout])
                for target, tessel in targets:
                    runner = Runner(session, tessel, options.work, target)
                    for scenario in (s for s in scenarios if s.layout == layout):
                        name = f"{scenario.name} [{target}]"
                        if smaller and not work_areas_taken[layout]:
                            skipped.append(f"{name}: Wine did not take the work areas set through "
                                           f"_GTK_WORKAREAS_D0, so a work area smaller than its monitor cannot "
                                           f"be set here")
                            continue
                        t = time.monotonic()
                        failures = runner.run(scenario)
                        took = time.monotonic() - t
                        if failures:
                            failed += 1
                            print(f"FAIL {name} ({took:.1f} s)")
                            for f in failures:
                                print(f"     {f}")
                        else:
                            passed += 1
                            print(f"ok   {name} ({took:.1f} s)")
                        sys.stdout.flush()
            if any(f in "imports only known system libraries" for f in filters):
                for target, tessel in targets:
                    failures = check_imports(tessel)
                    print(f"{'FAIL' if failures else 'ok  '} imports only known system libraries [{target}]")
                    for f in failures:
                        print(f"     {f}")
                    failed, passed = (failed + 1, passed) if failures else (failed, passed + 1)
            if any(f in "string table in the user's language" for f in filters):
                for target, tessel in targets:
                    failures = check_strings(session, tessel, options.work)
                    print(f"{'FAIL' if failures else 'ok  '} string table in the user's language [{target}]")
                    for f in failures:
                        print(f"     {f}")
                    failed, passed = (failed + 1, passed) if failures else (failed, passed + 1)
            if any(f in "version block and manifest" for f in filters):
                for target, tessel in targets:
                    failures = check_resources(session, tessel, options.work)
                    print(f"{'FAIL' if failures else 'ok  '} version block and manifest [{target}]")
                    for f in failures:
                        print(f"     {f}")
                    failed, passed = (failed + 1, passed) if failures else (failed, passed + 1)
    except SessionError as error:
        print(f"FAIL e2e session: {error}")
        failed += 1
    skipped += [f"{name}: {reason}" for name, reason in NOT_RUN_HERE if any(f in name for f in filters)]
    for reason in skipped:
        print(f"SKIP {reason}")
    print(f"e2e: {time.monotonic() - started:.1f} s")
    print(f"{passed} passed, {failed} failed, {len(skipped)} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
