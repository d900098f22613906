#include "main/appearance.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "main/watch_mode.h"
#include "runtime/version.h"

namespace tessel {
namespace {

// ---- The plan: window events with their times in, the windows due out ----

enum class Step {
    Create, Show, Hide, Destroy, Uncloak,  // window events
    Take,                                  // the loop takes the due windows and judges them
    Change, Pass,                          // the watch plan's pending pass, then its pass
    Pause, Unpause, Lock, Suspend,         // the watch plan's hold
    Off, On,                               // the user's switch
};

constexpr WindowHandle A = 0xA0, B = 0xB0;

struct PlanStep {
    std::uint64_t At;
    Step What;
    WindowHandle Window = A;
};

struct PlanCase {
    const char* Name;
    std::vector<PlanStep> Steps;
    std::vector<std::vector<WindowHandle>> Taken;  // what each Take took
    std::set<WindowHandle> Hidden = {};            // found hidden when judged, or by the pass
    std::set<WindowHandle> Cloaked = {};           // found cloaked when judged
};

const PlanCase PlanCases[] = {
    {"created and shown within the settle time: judged once, a settle time after the last event",
     {{0, Step::Create}, {300, Step::Show}, {1299, Step::Take}, {1300, Step::Take}, {5000, Step::Take}},
     {{}, {A}, {}}},
    {"a splash screen destroyed before its wait ends is never judged",
     {{0, Step::Create}, {10, Step::Show}, {600, Step::Destroy}, {2000, Step::Take}}, {{}}},
    {"each new event restarts the wait",
     {{0, Step::Create}, {800, Step::Show}, {1700, Step::Show}, {2699, Step::Take}, {2700, Step::Take}},
     {{}, {A}}},
    {"two windows wait each on its own",
     {{0, Step::Create, A}, {500, Step::Create, B}, {1000, Step::Take}, {1500, Step::Take}}, {{A}, {B}}},
    {"a judged window's later events are ignored until it is hidden; shown again, it is a new appearance",
     {{0, Step::Create}, {1000, Step::Take}, {1500, Step::Show}, {3000, Step::Take}, {4000, Step::Hide},
      {5000, Step::Show}, {6000, Step::Take}},
     {{A}, {}, {A}}},
    {"a window gone by its judging is noted again at its next show",
     {{0, Step::Create}, {1000, Step::Take}, {2000, Step::Show}, {3000, Step::Take}}, {{A}, {A}}, {A}},
    {"a window cloaked when its wait ended is kept until it uncloaks, then waits again",
     {{0, Step::Create}, {1000, Step::Take}, {1500, Step::Show}, {5000, Step::Take}, {6000, Step::Uncloak},
      {6999, Step::Take}, {7000, Step::Take}},
     {{A}, {}, {}, {A}}, {}, {A}},
    {"an uncloak of a window not noted is ignored", {{0, Step::Uncloak}, {2000, Step::Take}}, {{}}},
    {"an uncloak of a waiting window does not restart its wait",
     {{0, Step::Create}, {500, Step::Uncloak}, {1000, Step::Take}}, {{A}}},
    {"a virtual-desktop switch uncloaks windows already judged: ignored",
     {{0, Step::Create}, {1000, Step::Take}, {3000, Step::Uncloak}, {5000, Step::Take}}, {{A}, {}}},
    {"a hide or destroy of a window not noted is ignored",
     {{0, Step::Hide, B}, {0, Step::Destroy, B}, {0, Step::Create}, {1000, Step::Take}}, {{A}}},
    // Held back with the passes.
    {"noted while paused: dropped, and not judged after Resume",
     {{0, Step::Pause}, {100, Step::Create}, {2000, Step::Take}, {3000, Step::Unpause}, {5000, Step::Take}},
     {{}, {}}},
    {"noted before a pause and due during it: dropped",
     {{0, Step::Create}, {500, Step::Pause}, {1000, Step::Take}, {1500, Step::Unpause}, {3000, Step::Take}},
     {{}, {}}},
    {"noted while locked: dropped", {{0, Step::Lock}, {100, Step::Create}, {2000, Step::Take}}, {{}}},
    {"noted while asleep: dropped", {{0, Step::Suspend}, {100, Step::Show}, {2000, Step::Take}}, {{}}},
    {"noted while a pass is pending: left to the pass, and judged by it",
     {{0, Step::Change}, {100, Step::Create}, {2000, Step::Take}, {3000, Step::Pass}, {3500, Step::Show},
      {5000, Step::Take}},
     {{}, {}}},
    {"left to the pass, which found it hidden: it waits again from the pass",
     {{0, Step::Change}, {100, Step::Create}, {3000, Step::Pass}, {3999, Step::Take}, {4000, Step::Take}},
     {{}, {A}}, {A}},
    {"a window noted before the change is not the pass's",
     {{0, Step::Create}, {100, Step::Change}, {1000, Step::Take}}, {{A}}},
    // The switch.
    {"switched off: nothing is noted", {{0, Step::Off}, {100, Step::Create}, {2000, Step::Take}}, {{}}},
    {"switched off, what was noted is forgotten; on again, new windows only",
     {{0, Step::Create}, {500, Step::Off}, {600, Step::On}, {700, Step::Create, B}, {2000, Step::Take}}, {{B}}},
};

TEST(AppearancePlan, AnswersTheWindowsDueOncePerAppearance) {
    for (const PlanCase& c : PlanCases) {
        SCOPED_TRACE(c.Name);
        TWatchPlan watch;
        TAppearancePlan plan(watch);
        std::vector<std::vector<WindowHandle>> taken;
        const auto shown = [&](WindowHandle window) { return c.Hidden.count(window) == 0; };
        for (const PlanStep& step : c.Steps) {
            switch (step.What) {
            case Step::Create: plan.Event(step.At, step.Window, TWindowEvent::weCreate); break;
            case Step::Show: plan.Event(step.At, step.Window, TWindowEvent::weShow); break;
            case Step::Hide: plan.Event(step.At, step.Window, TWindowEvent::weHide); break;
            case Step::Destroy: plan.Event(step.At, step.Window, TWindowEvent::weDestroy); break;
            case Step::Uncloak: plan.Event(step.At, step.Window, TWindowEvent::weUncloak); break;
            case Step::Take: {
                const std::vector<WindowHandle> due = plan.TakeDue(step.At);
                for (WindowHandle window : due) {
                    if (!shown(window)) plan.Gone(window);
                    if (c.Cloaked.count(window) != 0) plan.Cloaked(window);
                }
                taken.push_back(due);
                break;
            }
            case Step::Change: watch.Change(step.At); break;
            case Step::Pass:
                watch.PassStarting();
                plan.PassMade(step.At, shown);
                break;
            case Step::Pause: watch.Pause(); break;
            case Step::Unpause: watch.Unpause(step.At); break;
            case Step::Lock: watch.Lock(); break;
            case Step::Suspend: watch.Suspend(); break;
            case Step::Off: plan.Enable(false); break;
            case Step::On: plan.Enable(true); break;
            }
        }
        EXPECT_EQ(taken, c.Taken);
    }
}

TEST(AppearancePlan, IsDueAtTheEarliestWaitsEndAndAnswersWhetherAWindowNowWaits) {
    TWatchPlan watch;
    TAppearancePlan plan(watch);
    EXPECT_EQ(plan.Due(), std::nullopt) << "an idle watcher sets no timer";
    EXPECT_TRUE(plan.Event(100, A, TWindowEvent::weCreate));
    EXPECT_TRUE(plan.Event(400, B, TWindowEvent::weShow));
    EXPECT_TRUE(plan.Event(700, A, TWindowEvent::weShow));
    EXPECT_EQ(plan.Due(), 400 + AppearSettleMs);
    EXPECT_FALSE(plan.Event(800, B, TWindowEvent::weHide));
    EXPECT_EQ(plan.Due(), 700 + AppearSettleMs);
    EXPECT_EQ(plan.TakeDue(700 + AppearSettleMs), std::vector<WindowHandle>{A});
    EXPECT_EQ(plan.Due(), std::nullopt);
    EXPECT_FALSE(plan.Event(2000, A, TWindowEvent::weShow)) << "judged: nothing waits";
    watch.Change(3000);
    EXPECT_FALSE(plan.Event(3000, B, TWindowEvent::weCreate)) << "left to the pending pass";
}

TEST(AppearancePlan, StaysAsSmallAsTheDesktopWhereDestroysAreNotHeard) {
    TWatchPlan watch;
    TAppearancePlan plan(watch);
    std::size_t largest = 0;
    for (WindowHandle window = 1; window <= 10000; ++window) {
        plan.Event(window * 10, window, TWindowEvent::weCreate);
        for (WindowHandle due : plan.TakeDue(window * 10 + AppearSettleMs)) (void)due;
        // Only the last ten windows are still shown.
        plan.Sweep([&](WindowHandle w) { return w + 10 > window; });
        largest = std::max(largest, plan.Size());
    }
    EXPECT_LE(largest, 200u);
}

// ---- Whether a user can reach the title bar ------------------------------

std::string Show(const Rect& r) {
    return "(" + std::to_string(r.Left) + ", " + std::to_string(r.Top) + ", " + std::to_string(r.Right) + ", " +
           std::to_string(r.Bottom) + ")";
}

TEST(TitleBarInReach, NeedsAPieceOfTheStripInOneWorkArea) {
    const Rect w{0, 0, 1920, 1040};
    const Rect left{-1280, 0, 0, 984};
    const struct {
        const char* Name;
        Rect Frame;
        std::vector<Rect> Work;
        std::uint32_t Dpi;
        bool InReach;
    } cases[] = {
        {"wholly inside", {100, 100, 500, 400}, {w}, 96, true},
        {"wholly outside, at the right", {3000, 100, 3400, 400}, {w}, 96, false},
        {"wholly outside, on a monitor that has gone", {-1400, 100, -1000, 400}, {w}, 96, false},
        {"the title bar above the top of the work area", {100, -20, 500, 400}, {w}, 96, false},
        {"the title bar half above: half the strip's height is enough", {100, -15, 500, 400}, {w}, 96, true},
        {"the title bar below the bottom, the frame's top 14 px in", {100, 1026, 500, 1400}, {w}, 96, false},
        {"partly outside at the right, 120 px of the title bar in", {1800, 100, 2200, 400}, {w}, 96, true},
        {"1 px outside", {1521, 100, 1921, 400}, {w}, 96, true},
        {"only 99 px of the title bar in", {1821, 100, 2221, 400}, {w}, 96, false},
        {"exactly 100 px in", {1820, 100, 2220, 400}, {w}, 96, true},
        {"a narrow window wholly in", {1870, 100, 1920, 400}, {w}, 96, true},
        {"a narrow window with 49 of its 50 px in", {1871, 100, 1921, 400}, {w}, 96, false},
        {"a frame lower than the strip counts whole", {100, -10, 500, 10}, {w}, 96, true},
        {"across two monitors, neither holding 100 px", {-60, 100, 60, 400}, {left, w}, 96, false},
        {"across two monitors, one holding 100 px", {-100, 100, 200, 400}, {left, w}, 96, true},
        {"in the gap beside a smaller monitor", {-600, 990, -200, 1300}, {left, w}, 96, false},
        {"at 150 %, 120 px are less than the 150 needed", {1800, 100, 2200, 400}, {w}, 144, false},
        {"at 150 %, 150 px are enough", {1770, 100, 2170, 400}, {w}, 144, true},
        {"at 150 %, the strip is 45 px: 20 of it in is not half", {100, -25, 500, 400}, {w}, 144, false},
        {"no width: nothing to reach", {3000, 100, 3000, 400}, {w}, 96, true},
        {"no monitor at all", {100, 100, 500, 400}, {}, 96, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + Show(c.Frame));
        EXPECT_EQ(TitleBarInReach(c.Frame, c.Work, c.Dpi), c.InReach);
    }
}

// ---- Which windows are fixed ---------------------------------------------

constexpr std::uint32_t Overlapped = 0x00CF0000;        // WS_OVERLAPPEDWINDOW
constexpr std::uint32_t Popup = 0x80800000;             // WS_POPUP | WS_BORDER
constexpr std::uint32_t Dialog = 0x80C80000;            // WS_POPUP | WS_CAPTION | WS_SYSMENU
constexpr std::uint32_t DialogFrameOnly = 0x80400000;   // WS_POPUP | WS_DLGFRAME: half of WS_CAPTION
constexpr std::uint32_t Child = 0x40C00000;             // WS_CHILD | WS_CAPTION

class AppearanceTest : public DesktopTest {};

TEST_F(AppearanceTest, FixesOnlyWindowsAUserMovesWhoseTitleBarIsOutOfReach) {
    const Rect away{3000, 100, 3400, 400};
    const struct {
        const char* Name;
        SimWindow Window;
        std::optional<TDecision> Decision;
    } cases[] = {
        {"a captioned window wholly off screen", {.Style = Overlapped}, TDecision::dcMove},
        {"a popup without a title bar", {.Style = Popup}, std::nullopt},
        {"a popup with a taskbar button", {.Style = Popup, .ExStyle = WS_EX_APPWINDOW}, TDecision::dcMove},
        {"a tool window with a title bar", {.Style = Dialog, .ExStyle = WS_EX_TOOLWINDOW}, TDecision::dcMove},
        {"a tool window without one", {.Style = Popup, .ExStyle = WS_EX_TOOLWINDOW}, std::nullopt},
        {"an owned dialog", {.Owner = 0x77, .Style = Dialog}, TDecision::dcMove},
        {"a dialog frame without a border is no title bar", {.Style = DialogFrameOnly}, std::nullopt},
        {"a child window", {.TopLevel = false, .Style = Child}, std::nullopt},
        {"no width", {.Frame = {3000, 100, 3000, 400}, .Margins = {}, .Style = Overlapped}, std::nullopt},
        {"no height", {.Frame = {3000, 100, 3400, 100}, .Margins = {}, .Style = Overlapped}, std::nullopt},
        {"partly outside with its title bar in reach", {.Frame = {1800, 100, 2200, 400}, .Style = Overlapped},
         std::nullopt},
        {"maximised, as the pass decides", {.Zoomed = true, .Style = Overlapped}, TDecision::dcMaximised},
        {"a hung program's, as the pass decides", {.Hung = true, .Style = Overlapped},
         TDecision::dcNotResponding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        desktop.Windows.clear();
        desktop.Moves.clear();
        SimWindow window = c.Window;
        window.ClassName = u"AppWindow";
        if (window.Frame == Rect{}) window.Frame = away;
        const WindowHandle handle = desktop.AddWindow(window);
        RunRules run;
        EXPECT_EQ(TreatAppearance(run.Pass, handle), c.Decision);
        EXPECT_EQ(desktop.Moves.empty(), c.Decision != TDecision::dcMove);
    }
}

TEST_F(AppearanceTest, ScalesTheTitleBarWithTheMonitorsDpiAndTakes96WhereTheSystemCannotTell) {
    const struct {
        std::uint32_t Dpi;
        bool Missing;
        bool Moved;
    } cases[] = {{96, false, false}, {144, false, true}, {144, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Dpi) + (c.Missing ? " dpi, GetDpiForMonitor missing" : " dpi"));
        desktop.Windows.clear();
        desktop.Moves.clear();
        desktop.Monitors[0].Dpi = c.Dpi;
        desktop.DpiPerMonitorMissing = c.Missing;
        // 120 px of its title bar in: enough at 96 dpi, not at 144.
        const WindowHandle window = desktop.AddWindow({.ClassName = u"AppWindow", .Frame = {1800, 100, 2200, 400}});
        RunRules run;
        EXPECT_EQ(TreatAppearance(run.Pass, window).has_value(), c.Moved);
        EXPECT_EQ(!desktop.Moves.empty(), c.Moved);
    }
}

TEST_F(AppearanceTest, HandsGoneAndCloakedWindowsBackToThePlanAndAnswersTheDecisions) {
    desktop.Composition = true;
    CaptureVersionFacts();
    const WindowHandle moved = desktop.AddWindow({.ClassName = u"AppWindow", .Frame = {3000, 100, 3400, 400}});
    const WindowHandle hidden =
        desktop.AddWindow({.ClassName = u"AppWindow", .Frame = {3000, 100, 3400, 400}, .Visible = false});
    const WindowHandle cloaked =
        desktop.AddWindow({.ClassName = u"AppWindow", .Frame = {3000, 100, 3400, 400}, .Cloaked = 1});
    const WindowHandle popup =
        desktop.AddWindow({.ClassName = u"AppWindow", .Frame = {3000, 100, 3400, 400}, .Style = Popup});
    TWatchPlan watch;
    TAppearancePlan plan(watch);
    for (WindowHandle window : {moved, hidden, cloaked, popup}) plan.Event(0, window, TWindowEvent::weShow);
    RunRules run;
    EXPECT_EQ(FixAppearances(plan, run.Pass, plan.TakeDue(AppearSettleMs)),
              std::vector<TDecision>{TDecision::dcMove});
    EXPECT_EQ(MovedTitles(desktop).size(), 1u);
    // The hidden window shows later: a new appearance. The cloaked one
    // uncloaks: now it is judged. The others were judged once.
    desktop.Window(hidden).Visible = true;
    desktop.Window(cloaked).Cloaked = 0;
    for (WindowHandle window : {moved, hidden, popup}) plan.Event(5000, window, TWindowEvent::weShow);
    plan.Event(5000, cloaked, TWindowEvent::weUncloak);
    EXPECT_EQ(FixAppearances(plan, run.Pass, plan.TakeDue(5000 + AppearSettleMs)),
              (std::vector<TDecision>{TDecision::dcMove, TDecision::dcMove}));
    EXPECT_EQ(MovedTitles(desktop).size(), 3u);
}

}  // namespace
}  // namespace tessel
