/*
 * Tests watch mode at two levels. First, TWatchPlan is fed timed events directly and asked when
 * the next pass is due. Then MainBlock runs on a SimulatedDesktop against a simulated clock,
 * replaying changes, icon clicks, menu choices, busy periods and window events scripted before it
 * starts; the tests read back pass times, moves, menus, boxes, registry values and leftover
 * handles. Table rows that need a desktop of their own build a CaseDesktop, which is the platform
 * only for that loop iteration, while other tests use the fixture's desktop. Many tests end with
 * ExpectAllReleased, which checks that the watcher left nothing behind.
 */
#include "main/watch_mode.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures.h"
#include "main/appearance.h"
#include "main/start_with_windows.h"
#include "main/tessel.h"
#include "main/window_pass.h"
#include "runtime/exception.h"
#include "runtime/top_level_handler.h"
#include "runtime/version.h"

namespace tessel {
namespace {

// ---- The plan: events with their times in, the moment of the pass out ----

enum class Event { Change, Lock, Unlock, Suspend, Resume, Busy, PassStarting, FixNow, Pause, Unpause };

// One row of the plan table: events at clock values in milliseconds, the Due time expected once
// all have happened (or none), and whether the pending pass is the user's own request.
struct PlanCase {
    const char* Name;
    std::vector<std::pair<std::uint64_t, Event>> Events;
    std::optional<std::uint64_t> Due;
    bool UserAsked = false;  // the pending pass is made even for a busy user
};

// Due times are written in terms of SettleMs and BusyRecheckMs, so the rows hold whatever those
// constants are. For example, changes at 0, 1000 and 2500 expect 2500 + SettleMs: the settle time
// counts from the last change only.
const PlanCase PlanCases[] = {
    {"nothing happened: nothing is due", {}, std::nullopt},
    {"a change is due once the desktop has been still", {{1000, Event::Change}}, 1000 + SettleMs},
    {"changes in a row settle from the last", {{0, Event::Change}, {1000, Event::Change}, {2500, Event::Change}},
     2500 + SettleMs},
    {"a change while locked waits", {{0, Event::Lock}, {100, Event::Change}}, std::nullopt},
    {"an unlock is a change", {{0, Event::Lock}, {5000, Event::Unlock}}, 5000 + SettleMs},
    {"a change while asleep waits", {{0, Event::Suspend}, {10, Event::Change}}, std::nullopt},
    {"a resume is a change", {{0, Event::Suspend}, {9000, Event::Resume}}, 9000 + SettleMs},
    {"a resume while locked still waits for the unlock",
     {{0, Event::Lock}, {1, Event::Suspend}, {500, Event::Resume}}, std::nullopt},
    {"an unlock ends a sleep whose resume was not heard",
     {{0, Event::Suspend}, {1, Event::Lock}, {500, Event::Unlock}}, 500 + SettleMs},
    {"a busy user has the pass asked again later", {{0, Event::Change}, {3000, Event::Busy}}, 3000 + BusyRecheckMs},
    {"a change while busy settles again", {{0, Event::Change}, {3000, Event::Busy}, {3500, Event::Change}},
     3500 + SettleMs},
    {"the pass ends what was pending", {{0, Event::Change}, {3000, Event::PassStarting}}, std::nullopt},
    {"a change during the pass needs another",
     {{0, Event::Change}, {3000, Event::PassStarting}, {3100, Event::Change}}, 3100 + SettleMs},
    // The user's commands from the icon's menu.
    {"Fix now is due at once, also for a busy user", {{5000, Event::FixNow}}, 5000, true},
    {"Fix now does not wait for a change to settle", {{0, Event::Change}, {1000, Event::FixNow}}, 1000, true},
    {"Fix now's pass ends what was pending", {{0, Event::Change}, {1000, Event::FixNow}, {1000, Event::PassStarting}},
     std::nullopt},
    {"a change after Fix now's pass is a change's again",
     {{1000, Event::FixNow}, {1000, Event::PassStarting}, {2000, Event::Change}}, 2000 + SettleMs},
    {"a pause holds a change", {{0, Event::Pause}, {100, Event::Change}}, std::nullopt},
    {"a pause holds a pass already pending", {{0, Event::Change}, {1000, Event::Pause}}, std::nullopt},
    {"Resume makes a noted change's pass once the settle time has passed from it",
     {{0, Event::Pause}, {100, Event::Change}, {60000, Event::Unpause}}, 60000 + SettleMs},
    {"Resume without a noted change makes no pass", {{0, Event::Pause}, {60000, Event::Unpause}}, std::nullopt},
    {"Fix now while paused is made at once", {{0, Event::Pause}, {100, Event::FixNow}}, 100, true},
    {"Fix now's pass while paused ends the noted change",
     {{0, Event::Pause}, {10, Event::Change}, {20, Event::FixNow}, {20, Event::PassStarting}, {30, Event::Unpause}},
     std::nullopt},
    {"an unlock while paused is noted like any change",
     {{0, Event::Pause}, {1, Event::Lock}, {500, Event::Unlock}}, std::nullopt},
    {"Resume while locked waits for the unlock",
     {{0, Event::Pause}, {1, Event::Change}, {2, Event::Lock}, {500, Event::Unpause}}, std::nullopt},
    {"Fix now while asleep, its resume never heard, is made at once", {{0, Event::Suspend}, {5000, Event::FixNow}},
     5000, true},
    {"Fix now after a lock whose unlock was not heard is made at once", {{0, Event::Lock}, {5000, Event::FixNow}},
     5000, true},
    {"a change after Fix now's pass in a sleep not heard to end is a change's again",
     {{0, Event::Suspend}, {5000, Event::FixNow}, {5000, Event::PassStarting}, {6000, Event::Change}},
     6000 + SettleMs},
    {"the unlock after a Resume settles from the unlock",
     {{0, Event::Pause}, {2, Event::Lock}, {500, Event::Unpause}, {900, Event::Unlock}}, 900 + SettleMs},
};

// Each row replays its events in order on a fresh TWatchPlan, then compares Due and UserAsked.
TEST(WatchPlan, AnswersWhenThePassIsDue) {
    for (const PlanCase& c : PlanCases) {
        SCOPED_TRACE(c.Name);
        TWatchPlan plan;
        for (const auto& [at, event] : c.Events) {
            switch (event) {
            case Event::Change: plan.Change(at); break;
            // Lock, Suspend, PassStarting and Pause are called without a time; only the other
            // events hand their clock value to the plan.
            case Event::Lock: plan.Lock(); break;
            case Event::Unlock: plan.Unlock(at); break;
            case Event::Suspend: plan.Suspend(); break;
            case Event::Resume: plan.Resume(at); break;
            case Event::Busy: plan.Busy(at); break;
            case Event::PassStarting: plan.PassStarting(); break;
            case Event::FixNow: plan.FixNow(at); break;
            case Event::Pause: plan.Pause(); break;
            case Event::Unpause: plan.Unpause(at); break;
            }
        }
        EXPECT_EQ(plan.Due(), c.Due);
        EXPECT_EQ(plan.UserAsked(), c.UserAsked);
        if (c.Due) {
            // PassDue must turn true exactly at Due. For a change at 1000, 999 + SettleMs is still
            // false and 1000 + SettleMs is true.
            EXPECT_FALSE(plan.PassDue(*c.Due - 1));
            EXPECT_TRUE(plan.PassDue(*c.Due));
        }
    }
}

// ---- The loop on the simulated desktop -----------------------------------

// What reaches the icon's window for a user's click or key, as Windows sends
// it under NOTIFYICON_VERSION_4.
const std::vector<std::uint32_t> RightClick{WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU};
// A left click ends in NIN_SELECT and Enter on the icon sends only NIN_KEYSELECT; the menu rows
// expect each of these, like WM_CONTEXTMENU, to open the menu.
const std::vector<std::uint32_t> LeftClick{WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT};
const std::vector<std::uint32_t> EnterKey{NIN_KEYSELECT};
// Menu item texts as the rows choose them, ampersand accelerators included; the empty NoChoice
// closes a menu without choosing, per the menu rows.
const std::u16string FixNow = u"&Fix now", Pause = u"&Pause", FixAppearing = u"Fix windows that &open off screen",
                     StartWithWindows = u"&Start with Windows",
                     Exit = u"E&xit", NoChoice;

// A click on the icon at clock At, the messages it produces, and the item chosen in the menu that
// click opens.
struct MenuStep {
    std::uint64_t At;
    std::vector<std::uint32_t> Events;
    std::u16string Choice;
};

/// A desktop of its own for one case of a table, with the fixture's
/// monitors, installed as the platform while the case runs.
struct CaseDesktop : SimulatedDesktop {
    // Copies the fixture's monitors so that frames and work areas mean the same as on the
    // fixture's desktop; the command line defaults to watch mode.
    CaseDesktop(const std::vector<SimMonitor>& monitors, std::u16string commandLine = u"Tessel.exe -w") {
        Monitors = monitors;
        CommandLine = std::move(commandLine);
    }
    // As a member, Scope is built before the constructor's body sets the monitors and command
    // line. It is destroyed before the base desktop, so it never outlives the desktop it
    // installed.
    ScopedPlatform Scope{*this};
};

class WatchTest : public DesktopTest {
protected:
    // Every test on the fixture's desktop starts in watch mode unless it sets another command
    // line.
    WatchTest() { desktop.CommandLine = u"Tessel.exe -w"; }

    /// A window of another program off the right edge.
    WindowHandle AddOffScreen(std::u16string className = u"AppWindow") {
        // Each call adds a separate window with this frame, so two calls give two windows that
        // need a move.
        return desktop.AddWindow({.ClassName = std::move(className), .Title = u"app", .Frame = {1800, 100, 2200, 500}});
    }

    void AddOtherWatcher(bool answers) {
        // The other watcher gets process id OtherProcess, which is what OwnWindowLeft uses to tell
        // its window from this watcher's.
        desktop.AddOtherWatcher(WatcherClassName, WatcherWindowName, WatcherMutexName, answers, OtherProcess);
    }

    /// The watcher's own window, whichever the desktop still has.
    bool OwnWindowLeft() const {
        // A window of the watcher's class owned by any process except OtherProcess counts as this
        // watcher's own.
        for (const SimWindow& window : desktop.Windows)
            if (window.ClassName == WatcherClassName && window.ProcessId != OtherProcess) return true;
        return false;
    }

    bool InsideWorkArea(WindowHandle window) {
        // The whole window rectangle must lie within the first monitor's work area; touching an
        // edge is allowed.
        const Rect r = desktop.Window(window).WindowRect();
        const Rect& work = desktop.Monitors[0].Work;
        return r.Left >= work.Left && r.Top >= work.Top && r.Right <= work.Right && r.Bottom <= work.Bottom;
    }

    /// Nothing of the watcher is left: its window, icon, menu, timer,
    /// notification and mutex.
    void ExpectAllReleased() {
        // EXPECT rather than ASSERT, so a single run reports every leftover at once.
        EXPECT_FALSE(OwnWindowLeft());
        EXPECT_TRUE(desktop.NotifyIcons.empty()) << "an icon is left in the notification area";
        EXPECT_TRUE(desktop.Menus.empty()) << "a menu is left";
        EXPECT_TRUE(desktop.Timers.empty());
        EXPECT_TRUE(desktop.WinEventHooks.empty()) << "a window-event hook is left";
        EXPECT_TRUE(desktop.SessionNotifications.empty());
        EXPECT_TRUE(desktop.Mutexes.empty()) << "a mutex handle is left open";
        EXPECT_TRUE(desktop.OwnedMutexes.empty()) << "the mutex is still owned";
    }

    /// A row's changes, and its clicks on the icon with the item chosen in
    /// each menu they open.
    static void Script(SimulatedDesktop& on, const std::vector<SimulatedDesktop::SimChange>& changes,
                       const std::vector<MenuStep>& steps) {
        // Changes are posted first, then the clicks; each click's choice is appended in step
        // order.
        for (const auto& change : changes) on.PostChange(change);
        for (const MenuStep& step : steps) {
            on.ClickNotifyIcon(step.At, step.Events);
            on.MenuChoices.push_back(step.Choice);
        }
    }

    // The process id given to another program's windows and to a second watcher; OwnWindowLeft
    // relies on it.
    static constexpr std::uint32_t OtherProcess = 0x4444;
};

struct LoopCase {
    const char* Name;
    std::vector<SimulatedDesktop::SimChange> Changes;
    std::vector<SimulatedDesktop::SimBusy> Busy;
    std::vector<std::uint64_t> Passes;  // the clock at each pass, the first one at the start
    int TimerWakeups;                   // how often the watcher's timer woke it
};

// A busy period from 0 to 9000 with a change at 1000 keeps the pass rechecking BusyRecheckMs apart
// until the period has ended. The row puts the pass at the third recheck, 1000 + SettleMs + 3 *
// BusyRecheckMs, with four wakeups: one for the settle and three rechecks. In the sleep row, the
// later resume notice at 900400 sets the single pass.
const LoopCase LoopCases[] = {
    {"without a change the first pass is the only one", {}, {}, {0}, 0},
    {"a display change makes a pass once the desktop has been still",
     {{1000, WM_DISPLAYCHANGE}}, {}, {0, 1000 + SettleMs}, 1},
    {"several changes in a row make one pass",
     {{1000, WM_DISPLAYCHANGE}, {2000, WM_DISPLAYCHANGE}, {4500, WM_SETTINGCHANGE, SPI_SETWORKAREA}},
     {}, {0, 4500 + SettleMs}, 1},
    {"changes apart make a pass each",
     {{1000, WM_DISPLAYCHANGE}, {60000, WM_DISPLAYCHANGE}}, {}, {0, 1000 + SettleMs, 60000 + SettleMs}, 2},
    {"a work-area change makes a pass", {{1000, WM_SETTINGCHANGE, SPI_SETWORKAREA}}, {}, {0, 1000 + SettleMs}, 1},
    {"another setting wakes nothing", {{1000, WM_SETTINGCHANGE, 0x0014}}, {}, {0}, 0},
    {"a lock defers the pass until the unlock",
     {{1000, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK}, {2000, WM_DISPLAYCHANGE},
      {600000, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK}},
     {}, {0, 600000 + SettleMs}, 1},
    {"an unlock alone makes a pass", {{5000, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK}}, {}, {0, 5000 + SettleMs}, 1},
    {"another session change wakes nothing", {{1000, WM_WTSSESSION_CHANGE, 0x1}}, {}, {0}, 0},
    {"sleep defers the pass until the resume; both resume notices make one",
     {{1000, WM_POWERBROADCAST, PBT_APMSUSPEND}, {1500, WM_DISPLAYCHANGE},
      {900000, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC}, {900400, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND}},
     {}, {0, 900400 + SettleMs}, 1},
    {"another power notice wakes nothing", {{1000, WM_POWERBROADCAST, 0xA}}, {}, {0}, 0},
    {"a full-screen program defers the pass until it ends",
     {{1000, WM_DISPLAYCHANGE}}, {{0, 9000, QUNS_RUNNING_D3D_FULL_SCREEN}},
     {0, 1000 + SettleMs + 3 * BusyRecheckMs}, 4},
    {"a presentation defers the pass", {{1000, WM_DISPLAYCHANGE}}, {{0, 5000, QUNS_PRESENTATION_MODE}},
     {0, 1000 + SettleMs + BusyRecheckMs}, 2},
    {"a busy user defers the pass", {{1000, WM_DISPLAYCHANGE}}, {{0, 5000, QUNS_BUSY}},
     {0, 1000 + SettleMs + BusyRecheckMs}, 2},
    {"a busy state before the change costs nothing", {{10000, WM_DISPLAYCHANGE}}, {{0, 5000, QUNS_BUSY}},
     {0, 10000 + SettleMs}, 1},
};

// Each row runs MainBlock on its own CaseDesktop. It then compares the clock at every pass with
// the row and counts how often the timer woke the watcher.
TEST_F(WatchTest, MakesOnePassPerSettledChangeAndWakesForNothingElse) {
    for (const LoopCase& c : LoopCases) {
        SCOPED_TRACE(c.Name);
        CaseDesktop fresh(desktop.Monitors);
        for (const auto& change : c.Changes) fresh.PostChange(change);
        fresh.BusyTimes = c.Busy;
        MainBlock();
        EXPECT_EQ(fresh.PassTimes, c.Passes);
        // Without polling, an idle watcher has no timer to wake it: the
        // session's end finds it waiting for a message, so the loop ends here.
        EXPECT_EQ(fresh.TimerMessages, c.TimerWakeups);
        EXPECT_TRUE(fresh.Timers.empty());
    }
}

TEST_F(WatchTest, EachPassIsAPlainRunsPassAndLeavesItsOwnWindowAlone) {
    const WindowHandle app = AddOffScreen();
    // The lambda runs when the change is delivered, so the window is off the left edge only for
    // the second pass, which must bring it back to x 0.
    desktop.PostChange({5000, WM_DISPLAYCHANGE, 0, 0, [&] { desktop.Window(app).Frame = {-300, 100, 100, 500}; }});
    MainBlock();
    ASSERT_EQ(desktop.PassTimes, (std::vector<std::uint64_t>{0, 5000 + SettleMs}));
    std::vector<SimMove> moves;
    for (const SimMove& move : desktop.Moves) {
        EXPECT_EQ(move.Window, app) << "only the other program's window is moved";
        moves.push_back(move);
    }
    ASSERT_EQ(moves.size(), 2u) << "one move at the start, one after the change";
    EXPECT_EQ(moves[1].X, 0) << "brought back from the left edge";
    EXPECT_TRUE(InsideWorkArea(app));
    // In watch mode TargetProcessId stays 0, so passes consider windows of every process.
    EXPECT_EQ(TargetProcessId, 0u);
    ExpectAllReleased();
}

// SettleMs exceeds 2500, as the plan rows show, so the close at 2000 comes before the change's
// pass at 1000 + SettleMs.
TEST_F(WatchTest, ClosingItsWindowEndsTheWatcher) {
    desktop.PostChange({1000, WM_DISPLAYCHANGE});
    desktop.PostChange({2000, WM_CLOSE});
    MainBlock();
    EXPECT_EQ(desktop.PassTimes, (std::vector<std::uint64_t>{0})) << "the pending pass goes with the watcher";
    ExpectAllReleased();
}

// ---- The icon and its menu -----------------------------------------------

struct MenuCase {
    // Busy defaults to none, so most rows give only steps, changes, passes and menus.
    const char* Name;
    std::vector<MenuStep> Steps;
    std::vector<SimulatedDesktop::SimChange> Changes;
    std::vector<std::uint64_t> Passes;  // the clock at each pass, the first one at the start
    std::size_t Menus;                  // menus opened
    std::vector<SimulatedDesktop::SimBusy> Busy = {};
};

// In the Pause row, Pause at 1000, a change at 2000 and the same item chosen again at 60000 give a
// pass at 60000 + SettleMs, not at 2000 + SettleMs. While paused, the change is only noted, and
// choosing the item again resumes. Fix now bypasses both the pause and a busy user.
const MenuCase MenuCases[] = {
    {"a right click opens the menu, and Fix now makes a pass at once", {{5000, RightClick, FixNow}}, {}, {0, 5000}, 1},
    {"a left click opens it too", {{5000, LeftClick, FixNow}}, {}, {0, 5000}, 1},
    {"so does Enter on the icon", {{5000, EnterKey, FixNow}}, {}, {0, 5000}, 1},
    {"a menu closed without a choice does nothing", {{5000, RightClick, NoChoice}}, {}, {0}, 1},
    {"Fix now makes a pending change's pass at once, and only that one",
     {{5000, RightClick, FixNow}}, {{4000, WM_DISPLAYCHANGE}}, {0, 5000}, 1},
    {"Fix now is made in full screen too",
     {{5000, RightClick, FixNow}}, {}, {0, 5000}, 1, {{0, 60000, QUNS_RUNNING_D3D_FULL_SCREEN}}},
    {"Pause holds a change's pass until Resume, which makes it after the settle time",
     {{1000, RightClick, Pause}, {60000, RightClick, Pause}}, {{2000, WM_DISPLAYCHANGE}}, {0, 60000 + SettleMs}, 2},
    {"Resume without a change makes no pass",
     {{1000, RightClick, Pause}, {5000, LeftClick, Pause}}, {}, {0}, 2},
    {"Pause holds a pass already pending", {{2000, RightClick, Pause}}, {{1000, WM_DISPLAYCHANGE}}, {0}, 1},
    {"Fix now while paused makes its pass, and the watcher stays paused",
     {{1000, RightClick, Pause}, {5000, RightClick, FixNow}}, {{8000, WM_DISPLAYCHANGE}}, {0, 5000}, 2},
    {"a lock and an unlock while paused make no pass until Resume",
     {{1000, RightClick, Pause}, {90000, RightClick, Pause}},
     {{2000, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK}, {50000, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK}},
     {0, 90000 + SettleMs}, 2},
    {"Exit ends the watcher; the pending pass goes with it",
     {{2000, RightClick, Exit}}, {{1000, WM_DISPLAYCHANGE}, {60000, WM_DISPLAYCHANGE}}, {0}, 1},
};

// Every row must end through a SimProcessExit carrying code 0. If the handler returned without
// one, the 99 would remain and fail the check.
TEST_F(WatchTest, TheIconsMenuMakesAPassNowPausesAndEnds) {
    for (const MenuCase& c : MenuCases) {
        SCOPED_TRACE(c.Name);
        CaseDesktop fresh(desktop.Monitors);
        Script(fresh, c.Changes, c.Steps);
        fresh.BusyTimes = c.Busy;
        std::uint32_t exitCode = 99;
        try {
            RunUnderTopLevelHandler(&MainBlock);
        } catch (const SimProcessExit& exit) {
            exitCode = exit.ExitCode;
        }
        EXPECT_EQ(exitCode, 0u);
        EXPECT_EQ(fresh.PassTimes, c.Passes);
        EXPECT_EQ(fresh.ShownMenus.size(), c.Menus);
        EXPECT_EQ(fresh.PassesInProcedure, 0) << "a pass made inside the window procedure or the menu's loop";
        EXPECT_TRUE(fresh.Timers.empty());
        EXPECT_TRUE(fresh.NotifyIcons.empty());
        EXPECT_TRUE(fresh.Menus.empty());
    }
}

// Tooltips are read at 500, 1500 and 2500, between the clicks at 1000 and 2000 that pause and then
// resume. The third menu, opened at 3000 and closed without a choice, must show the mark cleared.
TEST_F(WatchTest, TheTooltipAndTheCheckMarkShowWhetherItIsPaused) {
    std::vector<std::string> tips;
    for (std::uint64_t at : {500, 1500, 2500})
        desktop.PostChange({at, 0, 0, 0, [&] { tips.push_back(Narrow(desktop.NotifyIcons.at(0).szTip)); }});
    Script(desktop, {}, {{1000, RightClick, Pause}, {2000, RightClick, Pause}, {3000, RightClick, NoChoice}});
    MainBlock();
    EXPECT_EQ(tips, (std::vector<std::string>{"Tessel: watching", "Tessel: paused", "Tessel: watching"}));
    ASSERT_EQ(desktop.ShownMenus.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(desktop.ShownMenus[i].Items.at(1).Flags & MF_CHECKED, i == 1 ? MF_CHECKED : 0u) << "menu " << i;
    ExpectAllReleased();
}

// The tooltip's line comes from the decisions of the watcher's own passes,
// and of its fixes of windows that open off screen.
TEST_F(WatchTest, TheTooltipCountsWhatEachPassOrFixMovedAndCouldNotMove) {
    // Three windows start off screen. Two are moved at the first pass; the third, answering
    // GoesBackAlways, returns after every move and is counted as not moved.
    std::vector<std::string> tips;
    const auto look = [&](std::uint64_t at) {
        desktop.PostChange({at, 0, 0, 0, [&] { tips.push_back(Narrow(desktop.NotifyIcons.at(0).szTip)); }});
    };
    const WindowHandle first = AddOffScreen();
    AddOffScreen();
    desktop.AddWindow({.Title = u"refuses", .Frame = {1800, 600, 2200, 900}, .AnswersMove = SimAnswer::GoesBackAlways});
    look(1000);
    // Only the window that puts itself back is met at this pass, again.
    desktop.PostChange({60000, WM_DISPLAYCHANGE});
    // By 60000 only the refusing window is off screen again, so this pass reports one window not
    // moved and nothing moved.
    look(70000);
    // At 120000 the first window is pushed off the left edge, so the next pass moves it and again
    // meets the refusing one.
    desktop.PostChange({120000, WM_DISPLAYCHANGE, 0, 0, [&] { desktop.Window(first).Frame = {-300, 100, 100, 500}; }});
    look(130000);
    // A hidden window of another process is shown at 180000. The fix for windows that open off
    // screen moves it, not a pass, and the tooltip counts that single move.
    const WindowHandle opened = desktop.AddWindow(
        {.ProcessId = OtherProcess, .Title = u"opened", .Frame = {3000, 100, 3400, 400}, .Visible = false});
    desktop.At(180000, [&] { desktop.Window(opened).Visible = true; });
    desktop.FireWinEvent(180000, EVENT_OBJECT_SHOW, opened);
    look(185000);
    MainBlock();
    // Each line counts the windows moved and those that could not be, singular for one, and leaves
    // out a count of zero.
    EXPECT_EQ(tips, (std::vector<std::string>{
                        "Tessel: watching \\u2014 10:00: 2 windows moved, 1 could not be",
                        "Tessel: watching \\u2014 10:01: 1 window could not be moved",
                        "Tessel: watching \\u2014 10:02: 1 window moved, 1 could not be",
                        "Tessel: watching \\u2014 10:03: 1 window moved",
                    }));
    ExpectAllReleased();
}

struct EndCase {
    const char* Name;
    std::vector<SimulatedDesktop::SimChange> Changes;
    std::vector<MenuStep> Steps;
    bool Ends;
};

// WM_ENDSESSION with wParam 1 ends the session. With wParam 0 the sign-out was cancelled, so the
// watcher must still make the pass for the change at 10000.
const EndCase EndCases[] = {
    {"-q or a second -w closes its window", {{2000, WM_CLOSE}}, {}, true},
    {"Exit in the menu", {}, {{2000, RightClick, Exit}}, true},
    {"the session ends at sign-out", {{2000, WM_ENDSESSION, 1, 0x80000000}}, {}, true},
    {"a sign-out that was cancelled ends nothing", {{2000, WM_ENDSESSION, 0}}, {}, false},
};

// Icons are counted at 1000 and 3000, around an end at 2000. The pass for the change at 10000 then
// shows whether the loop was still running.
TEST_F(WatchTest, EveryEndRemovesTheIcon) {
    for (const EndCase& c : EndCases) {
        SCOPED_TRACE(c.Name);
        CaseDesktop fresh(desktop.Monitors);
        std::size_t iconsBefore = 0, iconsAfter = 0, hooksAfter = 0;
        fresh.PostChange({1000, 0, 0, 0, [&] { iconsBefore = fresh.NotifyIcons.size(); }});
        fresh.PostChange({3000, 0, 0, 0, [&] {
                              iconsAfter = fresh.NotifyIcons.size();
                              hooksAfter = fresh.WinEventHooks.size();
                          }});
        // Whose pass shows whether the watcher still runs.
        fresh.PostChange({10000, WM_DISPLAYCHANGE});
        Script(fresh, c.Changes, c.Steps);
        MainBlock();
        EXPECT_EQ(iconsBefore, 1u);
        EXPECT_EQ(iconsAfter, c.Ends ? 0u : 1u);
        EXPECT_EQ(fresh.PassTimes.size(), c.Ends ? 1u : 2u);
        // When the simulation recorded the icons at the session's end, none may remain at that
        // moment.
        if (fresh.IconsLeftAtSessionEnd) {
            EXPECT_EQ(*fresh.IconsLeftAtSessionEnd, 0u) << "the icon is gone before the process may be ended";
        }
        EXPECT_TRUE(fresh.NotifyIcons.empty());
        // Both window-event hooks, the two that the hook test expects, are still there at 3000
        // only when the watcher did not end.
        EXPECT_EQ(hooksAfter, c.Ends ? 0u : 2u);
        EXPECT_TRUE(fresh.WinEventHooks.empty());
    }
}

// The watcher is paused at 1000 and Explorer restarts at 5000. The icon added again must still say
// paused and use NOTIFYICON_VERSION_4. A second TaskbarCreated at 7000, arriving while the icon
// exists, must not leave two icons.
TEST_F(WatchTest, ANewExplorerGetsTheIconAgainInItsState) {
    std::vector<std::string> tips;
    const auto look = [&](std::uint64_t at) {
        desktop.PostChange({at, 0, 0, 0, [&] {
                                for (const NotifyIconData& icon : desktop.NotifyIcons)
                                    tips.push_back(Narrow(icon.szTip) + (icon.uVersion == NOTIFYICON_VERSION_4 ? "" : " (version 0)"));
                                // The bar separates the reads, so a duplicate icon would show as
                                // two tips before one bar.
                                tips.push_back("|");
                            }});
    };
    Script(desktop, {}, {{1000, RightClick, Pause}});
    desktop.RestartExplorer(5000);
    look(6000);
    // TaskbarCreated also comes while the icon is still there.
    desktop.PostChange({7000, desktop.RegisterWindowMessageW(u"TaskbarCreated")});
    look(8000);
    MainBlock();
    EXPECT_EQ(tips, (std::vector<std::string>{"Tessel: paused", "|", "Tessel: paused", "|"}));
    ExpectAllReleased();
}

// A window on another virtual desktop is cloaked; only the shell's manager
// tells it from the shell's own surfaces. One failure to make the manager,
// or an Explorer that started again, must not hide such windows for good.
TEST_F(WatchTest, TheVirtualDesktopManagerIsMadeAgainAfterAFailureAndAfterExplorerRestarts) {
    const struct {
        const char* What;
        bool MissingAtStart;
        bool ExplorerRestarts;
    } cases[] = {
        {"not ready at the first pass", true, false},
        {"made, then Explorer starts again", false, true},
    };
    // Each case needs composition and Windows 10 so that the pass consults the virtual desktop
    // manager.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        CaseDesktop fresh(desktop.Monitors);
        fresh.Composition = true;
        fresh.Version.dwMajorVersion = 10;
        fresh.Version.dwMinorVersion = 0;
        // Called after the version fields are set, so the captured facts are those of Windows 10.
        CaptureVersionFacts();
        fresh.VirtualDesktopManagerMissing = c.MissingAtStart;
        // Inside at first, so that it needs no move but makes the pass ask.
        const WindowHandle app = fresh.AddWindow({.ClassName = u"AppWindow", .Title = u"app",
                                                  .Frame = {100, 100, 500, 500}, .Cloaked = 2,
                                                  .OnOtherVirtualDesktop = true});
        // The manager can be made from 1000 on, after the first pass and before the change at
        // 5000.
        fresh.PostChange({1000, 0, 0, 0, [&] { fresh.VirtualDesktopManagerMissing = false; }});
        if (c.ExplorerRestarts) fresh.RestartExplorer(2000);
        fresh.PostChange({5000, WM_DISPLAYCHANGE, 0, 0, [&] { fresh.Window(app).Frame = {1800, 100, 2200, 500}; }});
        MainBlock();
        EXPECT_EQ(fresh.PassTimes, (std::vector<std::uint64_t>{0, 5000 + SettleMs}));
        // A cloaked window on another virtual desktop still counts as the user's, so its move at
        // 5000 + SettleMs shows that a working manager was made again.
        EXPECT_EQ(MovedTitles(fresh), std::vector<std::u16string>{u"app"}) << "its own desktop's window is the user's";
        // Managers made and released must match, including the one made before Explorer restarted.
        EXPECT_EQ(fresh.ComObjectsReleased, fresh.VirtualDesktopManagers) << "every manager made is released";
    }
}

// Explorer runs with the user's rights; a watcher run as administrator
// hears its TaskbarCreated only where it let the message through.
TEST_F(WatchTest, AWatcherRunAsAdministratorGetsItsIconBackFromANewExplorer) {
    // With this raised integrity level, the count taken at 6000 shows whether the new Explorer's
    // TaskbarCreated reached the watcher and brought the icon back.
    desktop.OwnIntegrityLevel = 0x3000;
    std::size_t icons = 99;
    desktop.RestartExplorer(5000);
    desktop.PostChange({6000, 0, 0, 0, [&] { icons = desktop.NotifyIcons.size(); }});
    MainBlock();
    EXPECT_EQ(icons, 1u);
    ExpectAllReleased();
}

// There is no notification area at the start, yet the passes at 0 and 1000 + SettleMs run. Once it
// appears with Explorer's restart at 20000, the icon is added, and the click at 30000 finds it and
// makes a pass.
TEST_F(WatchTest, WithoutANotificationAreaTheWatcherGoesOnAndTheIconComesWithExplorer) {
    const WindowHandle app = AddOffScreen();
    desktop.NotificationAreaMissing = true;
    desktop.PostChange({1000, WM_DISPLAYCHANGE, 0, 0, [&] { desktop.Window(app).Frame = {-300, 100, 100, 500}; }});
    std::size_t icons = 99;
    desktop.PostChange({20000, 0, 0, 0, [&] { desktop.NotificationAreaMissing = false; }});
    desktop.RestartExplorer(20000);
    // The icon count is read at 30000, the same moment as the click.
    Script(desktop, {{30000, 0, 0, 0, [&] { icons = desktop.NotifyIcons.size(); }}}, {{30000, RightClick, FixNow}});
    MainBlock();
    EXPECT_EQ(desktop.PassTimes, (std::vector<std::uint64_t>{0, 1000 + SettleMs, 30000}));
    EXPECT_TRUE(InsideWorkArea(app));
    EXPECT_EQ(icons, 1u);
    ExpectAllReleased();
}

// The Run value after each click on Start with Windows, a box when one was
// shown, and the check mark of each menu opened.
struct StartCase {
    const char* Name;
    // The name's length equals this value: 9 gives rrrrr.txt, and 230 gives 226 letters followed
    // by .txt.
    std::size_t RulesLength;  // of the rules file's name, which makes the command line long
    // Registry keys whose writes the simulated registry refuses.
    std::set<std::u16string> ReadOnly;
    // nullopt means no Run value is present when it is read.
    std::vector<std::optional<std::u16string>> Values;  // the Run value's command line after each click
    std::vector<bool> Ticks;                            // the item's check mark in each menu
    std::size_t Boxes;
};

// A Run value of another copy, present before the watcher starts; rows that write nothing still
// read it afterwards.
const std::u16string OtherCopy = u"\"D:\\Old\\Tessel.exe\" -w";

// In the first row, the first click writes this watcher's command, marked $C, and the second click
// removes it. The menu's mark follows: unticked at first, with OtherCopy present, then ticked. In
// the long-name row, each click shows a box and keeps OtherCopy.
const StartCase StartCases[] = {
    {"ticked, then unticked", 9, {}, {u"$C", std::nullopt}, {false, true}, 0},
    {"too long a command line: a box each time, and nothing written", 230, {}, {OtherCopy, OtherCopy}, {false, false},
     2},
    {"a refused write: nothing changes and nothing is shown", 9, {RunKeyPath}, {OtherCopy, OtherCopy}, {false, false},
     0},
};

TEST_F(WatchTest, TheIconsStartWithWindowsWritesAndRemovesTheRunValue) {
    for (const StartCase& c : StartCases) {
        SCOPED_TRACE(c.Name);
        TempFiles files;
        // Example: a RulesLength of 9 makes a name of 5 letters plus ".txt".
        const std::string name = std::string(c.RulesLength - 4, 'r') + ".txt";
        const std::u16string rules = files.WriteText(name, "x=y\r\n");
        CaseDesktop fresh(desktop.Monitors, u"Tessel.exe -w -e " + std::u16string(name.begin(), name.end()));
        // The last character of Path("") is dropped so the current directory has no trailing
        // separator. The relative rules name on the command line resolves against it, while the
        // expected Run value holds the full path.
        fresh.CurrentDirectory = files.Path("");
        fresh.CurrentDirectory.pop_back();
        fresh.Registry[RunKeyPath][u"Tessel"] = SimulatedDesktop::RegistryText(OtherCopy);
        fresh.ReadOnlyKeys = c.ReadOnly;
        std::vector<std::optional<std::u16string>> values;
        // Reads the Run value through ReadStartEntry; the script calls it at 1500 and 2500, half a
        // second after each click.
        const auto look = [&] {
            const TStartEntry entry = ReadStartEntry();
            values.push_back(entry.Command);
        };
        Script(fresh, {{1500, 0, 0, 0, look}, {2500, 0, 0, 0, look}, {8000, WM_DISPLAYCHANGE}},
               {{1000, RightClick, StartWithWindows}, {2000, LeftClick, StartWithWindows}});
        MainBlock();
        std::vector<std::optional<std::u16string>> wanted = c.Values;
        for (auto& value : wanted)
            if (value == u"$C") value = u"\"" + fresh.ExecutablePath + u"\" -w -e \"" + rules + u"\"";
        EXPECT_EQ(values, wanted);
        std::vector<bool> ticks;
        // The item at index 3 is Start with Windows in every menu shown.
        for (const auto& menu : fresh.ShownMenus) ticks.push_back((menu.Items.at(3).Flags & MF_CHECKED) != 0);
        EXPECT_EQ(ticks, c.Ticks);
        ASSERT_EQ(fresh.MessageBoxes.size(), c.Boxes);
        for (const SimMessageBox& box : fresh.MessageBoxes) {
            EXPECT_NE(box.Text.find(u"260 characters"), std::u16string::npos) << Narrow(box.Text);
            EXPECT_EQ(box.Caption, u"Tessel");
            EXPECT_EQ(box.Style, 0x30u) << "MB_OK | MB_ICONWARNING";
        }
        EXPECT_EQ(fresh.PassTimes, (std::vector<std::uint64_t>{0, 8000 + SettleMs})) << "the watcher goes on";
        // Every key opened to read or write the Run value must be closed again, refused writes
        // included.
        EXPECT_EQ(fresh.OpenRegistryKeys(), 0u);
    }
}

// ---- Windows that open off screen ----------------------------------------

TEST_F(WatchTest, HearsWindowsAppearThroughTwoHooksOfOtherProcessesWindowsAlone) {
    // The hooks are read at 1000, while the watcher runs. The first spans EVENT_OBJECT_CREATE
    // through EVENT_OBJECT_HIDE, which covers show and destroy; the second covers uncloaking only.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> hooks;
    desktop.PostChange({1000, 0, 0, 0, [&] {
                            for (const auto& hook : desktop.WinEventHooks)
                                hooks.emplace_back(hook.EventMin, hook.EventMax, hook.Flags);
                        }});
    MainBlock();
    // Out-of-context hooks that skip the watcher's own process, so its own windows raise no events
    // for it.
    const std::uint32_t flags = WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS;
    EXPECT_EQ(hooks, (std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>{
                         {EVENT_OBJECT_CREATE, EVENT_OBJECT_HIDE, flags},
                         {EVENT_OBJECT_UNCLOAKED, EVENT_OBJECT_UNCLOAKED, flags}}));
    ExpectAllReleased();
}

/// What happens to the one window of a case: its program shows it, moves
/// it, hides or destroys it, each with the event the platform sends.
enum class Does { Show, ShowSilently, Create, Hide, Destroy, GoOffScreen, ComeInside, Uncloak, Reshow };

struct AppearCase {
    const char* Name;
    std::vector<std::pair<std::uint64_t, Does>> Steps;
    // Clock values at which this one window is moved; an empty list means it is left where it
    // opened.
    std::vector<std::uint64_t> Moves;  // the clock at each move of the window
    SimWindow Window = {};
    std::vector<MenuStep> Menu = {};
    std::vector<SimulatedDesktop::SimChange> Changes = {};
    std::vector<SimulatedDesktop::SimBusy> Busy = {};
};

// The expected move time of a window shown at 5000: AppearSettleMs after it appears.
constexpr std::uint64_t Settled = 5000 + AppearSettleMs;
// Starting at x 1800 keeps the title bar within reach, so the Reachable row expects no move.
const SimWindow Reachable{.Frame = {1800, 100, 2200, 400}};
// A popup without a caption; its row expects no move.
const SimWindow Splash{.Style = 0x80800000};  // WS_POPUP | WS_BORDER

// In the Uncloak row, a window shown cloaked at 5000 is moved only AppearSettleMs after it
// uncloaks at 8000. In the Reshow row it is moved twice, once per appearance. When a pass is
// pending for the display change at 4500, that pass at 4500 + SettleMs moves the window instead of
// the fix.
const AppearCase AppearCases[] = {
    {"a window shown off screen is moved once it has settled", {{5000, Does::Show}}, {Settled}},
    {"under Wine only its creation is heard, while it is still hidden; shown within the wait, it is moved",
     {{5000, Does::Create}, {5300, Does::ShowSilently}}, {Settled}},
    {"created hidden and never shown: forgotten", {{5000, Does::Create}}, {}},
    {"placed inside by its program a moment after it showed: left", {{5000, Does::Show}, {5500, Does::ComeInside}},
     {}},
    {"a splash screen destroyed before the wait ends", {{5000, Does::Show}, {5800, Does::Destroy}}, {}},
    {"a popup without a title bar", {{5000, Does::Show}}, {}, Splash},
    {"its title bar in reach: left where it opened", {{5000, Does::Show}}, {}, Reachable},
    {"put back outside by its program: no second fix within one appearance",
     {{5000, Does::Show}, {7000, Does::GoOffScreen}}, {Settled}},
    {"hidden and shown again off screen: a new appearance, fixed again",
     {{5000, Does::Show}, {8000, Does::Hide}, {9000, Does::Reshow}}, {Settled, 9000 + AppearSettleMs}},
    {"started cloaked, as a Store app: fixed once it uncloaks",
     {{5000, Does::Show}, {8000, Does::Uncloak}}, {8000 + AppearSettleMs}, {.Cloaked = 1}},
    {"paused: left, and Fix now still reaches it", {{5000, Does::Show}}, {9000}, {},
     {{1000, RightClick, Pause}, {9000, RightClick, FixNow}}},
    {"the session locked: left until the unlock's pass", {{5000, Does::Show}}, {20000 + SettleMs}, {}, {},
     {{1000, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK}, {20000, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK}}},
    {"asleep: left until the resume's pass", {{5000, Does::Show}}, {20000 + SettleMs}, {}, {},
     {{1000, WM_POWERBROADCAST, PBT_APMSUSPEND}, {20000, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC}}},
    {"the user presents: left", {{5000, Does::Show}}, {}, {}, {}, {}, {{0, 60000, QUNS_PRESENTATION_MODE}}},
    {"a pass pending for a change of monitors takes it", {{5000, Does::Show}}, {4500 + SettleMs}, {}, {},
     {{4500, WM_DISPLAYCHANGE}}},
    {"the menu item unticked: nothing is moved", {{5000, Does::Show}}, {}, {}, {{1000, RightClick, FixAppearing}}},
    {"unticked and ticked again: moved", {{5000, Does::Show}}, {Settled}, {},
     {{1000, RightClick, FixAppearing}, {2000, LeftClick, FixAppearing}}},
};

TEST_F(WatchTest, FixesAWindowThatOpensOffScreenOncePerAppearanceAndHeldBackWithThePasses) {
    for (const AppearCase& c : AppearCases) {
        SCOPED_TRACE(c.Name);
        CaseDesktop fresh(desktop.Monitors);
        fresh.Composition = true;
        CaptureVersionFacts();
        // Each row's window belongs to another process, starts hidden, and is given the AppWindow
        // class whatever the row's window says.
        SimWindow made = c.Window;
        made.ProcessId = OtherProcess;
        made.ClassName = u"AppWindow";
        made.Visible = false;
        // An empty frame means the row set none, so the window opens at x 3000, out of reach.
        if (made.Frame == Rect{}) made.Frame = {3000, 100, 3400, 400};
        // Kept so that GoOffScreen and Reshow can put the window back where it first opened.
        const Rect opened = made.Frame;
        const WindowHandle window = fresh.AddWindow(made);
        // Schedules a change of the window at a clock value and, when given, the window event the
        // platform sends with it.
        const auto on = [&](std::uint64_t at, std::function<void()> change, std::optional<std::uint32_t> event) {
            fresh.At(at, std::move(change));
            if (event) fresh.FireWinEvent(at, *event, window);
        };
        for (const auto& [at, does] : c.Steps) {
            // Looked up when it happens: the watcher's own window is added meanwhile.
            const auto w = [&]() -> SimWindow& { return fresh.Window(window); };
            switch (does) {
            case Does::Show: on(at, [=] { w().Visible = true; }, EVENT_OBJECT_SHOW); break;
            // No event is fired: only the earlier creation's event was heard, as under Wine.
            case Does::ShowSilently: on(at, [=] { w().Visible = true; }, std::nullopt); break;
            // The event fires with no change, so the window stays hidden.
            case Does::Create: on(at, [] {}, EVENT_OBJECT_CREATE); break;
            case Does::Hide: on(at, [=] { w().Visible = false; }, EVENT_OBJECT_HIDE); break;
            // fresh and window live until the iteration ends, and MainBlock runs before that, so
            // capturing them by reference is enough.
            case Does::Destroy: on(at, [&] { fresh.DestroyWindow(window); }, EVENT_OBJECT_DESTROY); break;
            case Does::GoOffScreen: on(at, [=] { w().Frame = opened; }, std::nullopt); break;
            case Does::ComeInside: on(at, [=] { w().Frame = {100, 100, 500, 400}; }, std::nullopt); break;
            case Does::Uncloak: on(at, [=] { w().Cloaked = 0; }, EVENT_OBJECT_UNCLOAKED); break;
            // The comma operator makes both assignments in one expression: visible again, at the
            // frame it first opened with.
            case Does::Reshow: on(at, [=] { w().Visible = true, w().Frame = opened; }, EVENT_OBJECT_SHOW); break;
            }
        }
        // The clock must reach the last step's wait.
        fresh.PostChange({30000, 0});
        Script(fresh, c.Changes, c.Menu);
        fresh.BusyTimes = c.Busy;
        MainBlock();
        std::vector<std::uint64_t> moves;
        // Moves and MoveTimes share indexes, so the time of each of this window's moves is taken
        // at the same index.
        for (std::size_t i = 0; i < fresh.Moves.size(); ++i)
            if (fresh.Moves[i].Window == window) moves.push_back(fresh.MoveTimes[i]);
        EXPECT_EQ(moves, c.Moves);
        EXPECT_EQ(fresh.PassesInProcedure, 0);
        EXPECT_TRUE(fresh.WinEventHooks.empty());
        EXPECT_TRUE(fresh.Timers.empty());
    }
}

// Fifty hidden windows show 10 ms apart, from 5000 to 5490. Each must be moved exactly once, the
// last by 5490 + AppearSettleMs + 100, with at most 7 timer wakeups in all.
TEST_F(WatchTest, ABurstOfWindowsIsJudgedInAFewRoundsEachWindowOnce) {
    std::vector<WindowHandle> burst;
    for (int i = 0; i < 50; ++i) {
        const WindowHandle window = desktop.AddWindow(
            {.ProcessId = OtherProcess, .ClassName = u"AppWindow", .Frame = {3000, 100, 3400, 400}, .Visible = false});
        // For the last window, i = 49 gives 5000 + 490 = 5490.
        const std::uint64_t at = 5000 + 10 * i;
        // Captures this and window by value, since the lambda runs later, when the clock reaches
        // the given time.
        desktop.At(at, [this, window] { desktop.Window(window).Visible = true; });
        desktop.FireWinEvent(at, EVENT_OBJECT_SHOW, window);
        burst.push_back(window);
    }
    desktop.PostChange({30000, 0});
    MainBlock();
    EXPECT_EQ(MovedTitles(desktop).size(), burst.size());
    EXPECT_EQ(desktop.Moves.size(), burst.size()) << "each window is moved once";
    EXPECT_LE(desktop.MoveTimes.back(), 5490 + AppearSettleMs + 100) << "the last one at most a round late";
    EXPECT_LE(desktop.TimerMessages, 7) << "a round per window";
    ExpectAllReleased();
}

// ---- One watcher per session ---------------------------------------------

// Elevated: the running watcher was run as administrator and this start
// was not, so Windows refuses its post; Guarded: the watcher's mutex too.
enum class Other { None, Answers, Silent, Elevated, ElevatedGuarded };

// 17476 in both messages is OtherProcess, 0x4444, written in decimal.
constexpr const char16_t* NotEnding = u"実行中の監視（プロセス 17476）が 10 秒以内に終了しません";
constexpr const char16_t* OutOfReach =
    u"実行中の監視（プロセス 17476）に終了を求められません。監視は管理者として実行されています。"
    u"アイコンのメニューの [終了] で終了するか、このコマンドを管理者として実行してください";

struct HandshakeCase {
    const char16_t* CommandLine;
    Other Running;
    const char16_t* Failure;  // EWatchError's message: the running watcher did not end; none when it did
    // Expected enumerations: 1 when -w goes on to watch, 0 for -q or a failed start.
    int Passes;
};

// -q only ends a running watcher and makes no pass; -w ends one, then watches and makes its first
// pass. Option letters match in either case, as /Q and /W show. A silent watcher makes either
// start fail with NotEnding, and an elevated one with OutOfReach, before any pass.
const HandshakeCase HandshakeCases[] = {
    {u"Tessel.exe -q", Other::None, nullptr, 0},
    {u"Tessel.exe /Q", Other::Answers, nullptr, 0},
    {u"Tessel.exe -q", Other::Silent, NotEnding, 0},
    {u"Tessel.exe -w", Other::None, nullptr, 1},
    {u"Tessel.exe /W", Other::Answers, nullptr, 1},
    {u"Tessel.exe -w", Other::Silent, NotEnding, 0},
    {u"Tessel.exe -q", Other::Elevated, OutOfReach, 0},
    {u"Tessel.exe -w", Other::Elevated, OutOfReach, 0},
    {u"Tessel.exe -q", Other::ElevatedGuarded, OutOfReach, 0},
};

TEST_F(WatchTest, AStartEndsTheRunningWatcherWithinABound) {
    for (const HandshakeCase& c : HandshakeCases) {
        SCOPED_TRACE(Narrow(c.CommandLine) + " beside running watcher kind " + std::to_string(static_cast<int>(c.Running)));
        CaseDesktop fresh(desktop.Monitors, c.CommandLine);
        if (c.Running != Other::None)
            fresh.AddOtherWatcher(WatcherClassName, WatcherWindowName, WatcherMutexName, c.Running == Other::Answers,
                                  OtherProcess);
        // The elevated watchers are marked as answering, so the failure comes from the refusal to
        // reach them, not from silence. The guarded one also refuses its mutex to a lower level.
        if (c.Running == Other::Elevated || c.Running == Other::ElevatedGuarded) {
            fresh.OtherWatcher->IntegrityLevel = 0x3000;
            fresh.OtherWatcher->MutexRefusesLower = c.Running == Other::ElevatedGuarded;
            fresh.OtherWatcher->Answers = true;  // it would, if it could be asked
        }
        // 0 when there is no other watcher.
        const WindowHandle other = fresh.OtherWatcher ? fresh.OtherWatcher->Window : 0;
        if (c.Failure != nullptr) {
            try {
                MainBlock();
                ADD_FAILURE() << "the start did not fail";
            } catch (const EWatchError& error) {
                EXPECT_EQ(error.Message(), c.Failure);
            }
            // A silent watcher is waited for WatcherEndTimeoutMs and less than a second more; an
            // elevated one fails before the clock reaches a second.
            if (c.Running == Other::Silent) {
                EXPECT_GE(fresh.Clock, WatcherEndTimeoutMs);
                EXPECT_LT(fresh.Clock, WatcherEndTimeoutMs + 1000) << "the wait is bounded";
            } else {
                EXPECT_LT(fresh.Clock, 1000u) << "a watcher out of reach is reported at once";
            }
        } else {
            MainBlock();
        }
        int closes = 0;
        // Counts WM_CLOSE posts to the other watcher's window, each match adding one. The guarded
        // case expects none, and the other running cases expect one.
        for (const Msg& posted : fresh.Posted) closes += posted.hwnd == other && posted.message == WM_CLOSE;
        EXPECT_EQ(closes, c.Running == Other::None || c.Running == Other::ElevatedGuarded ? 0 : 1)
            << "the running watcher is asked once";
        // The other watcher remains exactly when the start failed.
        EXPECT_EQ(fresh.OtherWatcher.has_value(), c.Failure != nullptr);
        EXPECT_EQ(fresh.Enumerations, c.Passes);
        EXPECT_TRUE(fresh.Mutexes.empty());
        EXPECT_TRUE(fresh.OwnedMutexes.empty());
    }
}

// ---- Command lines that cannot be carried out, and failures --------------

struct ConflictCase {
    const char16_t* Tail;
    const char16_t* Message;
};

// Each message names the conflicting options in a fixed order, whatever their order on the line,
// and keeps each option's spelling as typed: -L /w is reported as /w and -L. When three options
// clash, as in -q -w -l, the -w and -q pair is the one reported.
const ConflictCase ConflictCases[] = {
    {u"-w app.exe", u"オプション -w はプログラム 'app.exe' と同時には指定できません"},
    {u"app.exe /W", u"オプション /W はプログラム 'app.exe' と同時には指定できません"},
    {u"-w -l", u"オプション -w と -l は同時には指定できません"},
    {u"-L /w", u"オプション /w と -L は同時には指定できません"},
    {u"-w -q", u"オプション -w と -q は同時には指定できません"},
    {u"-q -w -l app.exe", u"オプション -w と -q は同時には指定できません"},
    {u"-q -l", u"オプション -q と -l は同時には指定できません"},
    {u"-q app.exe", u"オプション -q はプログラム 'app.exe' と同時には指定できません"},
    // Reported before any rules file is read, whatever else is wrong.
    {u"-e missing.txt -w app.exe", u"オプション -w はプログラム 'app.exe' と同時には指定できません"},
};

// One fixture desktop serves every row, so work done by any row would also show in the checks of
// the rows after it.
TEST_F(WatchTest, ConflictingOptionsAreReportedAndNothingIsDone) {
    AddOffScreen();
    // app.exe would launch successfully if it were reached, so an empty Launches shows the
    // conflict stopped the run first.
    desktop.Programs[u"app.exe"] = {LaunchResult::Success, 11, {}};
    for (const ConflictCase& c : ConflictCases) {
        SCOPED_TRACE(Narrow(c.Tail));
        desktop.CommandLine = std::u16string(u"Tessel.exe ") + c.Tail;
        try {
            MainBlock();
            ADD_FAILURE() << "no failure";
        } catch (const EArgumentException& error) {
            EXPECT_EQ(error.Message(), c.Message);
        }
        EXPECT_EQ(desktop.Enumerations, 0);
        EXPECT_TRUE(desktop.Launches.empty());
        EXPECT_TRUE(desktop.Moves.empty());
        EXPECT_TRUE(desktop.Mutexes.empty());
        EXPECT_FALSE(OwnWindowLeft());
    }
}

TEST_F(WatchTest, AFailureInALaterPassEndsTheWatcherWithTheReportAndExitCodeOne) {
    TempFiles files;
    // The rule's title mask throws EMaskException when it is evaluated. The top-level handler then
    // reports the exception in a box and ends with exit code 1.
    const std::u16string rules = files.WriteText("rules.txt", "[abc=Special\r\n");
    desktop.CommandLine = u"Tessel.exe -w -e " + rules;
    const WindowHandle moved = AddOffScreen();
    // The faulty rule is met only once a window of its class appears.
    desktop.PostChange({1000, WM_DISPLAYCHANGE, 0, 0, [&] { AddOffScreen(u"Special"); }});
    // This later change would make a third pass if the watcher had survived the failure.
    desktop.PostChange({8000, WM_DISPLAYCHANGE});
    std::uint32_t exitCode = 99;
    try {
        RunUnderTopLevelHandler(&MainBlock);
    } catch (const SimProcessExit& exit) {
        exitCode = exit.ExitCode;
    }
    EXPECT_EQ(exitCode, 1u);
    EXPECT_EQ(desktop.PassTimes, (std::vector<std::uint64_t>{0, 1000 + SettleMs})) << "no pass after the failure";
    ASSERT_EQ(desktop.MessageBoxes.size(), 1u);
    EXPECT_NE(desktop.MessageBoxes[0].Text.find(u"EMaskException"), std::u16string::npos)
        << Narrow(desktop.MessageBoxes[0].Text);
    EXPECT_TRUE(InsideWorkArea(moved)) << "moves before the failure stay";
    ExpectAllReleased();
}

TEST_F(WatchTest, RulesAreReadOnceBeforeTheWatcherStarts) {
    TempFiles files;
    // The rule app=AppWindow matches the window added below by title and class, so neither pass
    // moves it, even after the file is rewritten at 1000.
    const std::u16string rules = files.WriteText("rules.txt", "app=AppWindow\r\n");
    desktop.CommandLine = u"Tessel.exe -e " + rules + u" -w";
    const WindowHandle exempt = AddOffScreen();
    // Edited rules take effect only through a new start.
    desktop.PostChange({1000, WM_DISPLAYCHANGE, 0, 0, [&] { files.WriteText("rules.txt", "x=y\r\n"); }});
    MainBlock();
    EXPECT_EQ(desktop.PassTimes.size(), 2u);
    EXPECT_TRUE(desktop.Moves.empty());
    EXPECT_EQ(desktop.Window(exempt).Frame, (Rect{1800, 100, 2200, 500}));

    // A second start with a missing rules file fails before any pass and still leaves nothing
    // behind.
    desktop.CommandLine = u"Tessel.exe -w -e missing-rules.txt";
    desktop.PassTimes.clear();
    EXPECT_THROW(MainBlock(), EFOpenError);
    EXPECT_TRUE(desktop.PassTimes.empty());
    ExpectAllReleased();
}

TEST_F(WatchTest, ASessionLibraryThatCannotBeLoadedEndsTheStart) {
    // Without the session library the start throws EExternalException before its first pass, so
    // the off-screen window stays where it is.
    desktop.WtsMissing = true;
    AddOffScreen();
    EXPECT_THROW(MainBlock(), EExternalException);
    EXPECT_TRUE(desktop.Moves.empty());
    ExpectAllReleased();
}

}  // namespace
}  // namespace tessel
