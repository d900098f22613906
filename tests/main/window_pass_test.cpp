/*
 * Tests for one pass over the desktop's top-level windows. For each window the pass decides
 * whether to leave it alone and for what reason, or to move it, and then moves those it decided to
 * move. The Pass fixture is itself the pass's TDecisionSink, so every Decided call lands in
 * Decisions, and RunRules supplies the context and the built-in exemption rules. The tests vary
 * monitors, window states, the shell's auto-hide bars, cloaking, integrity levels and rules, and
 * check the decision, the moves asked, and which platform calls were made. The last two tests
 * compare WindowPass and ExemptingRule with reference versions over thousands of generated
 * desktops.
 */
#include "main/window_pass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "main/reference_exemption.h"
#include "main/tessel.h"
#include "rules/string_list.h"
#include "runtime/exception.h"
#include "runtime/version.h"
#include "wndinfo/wnd_info.h"

namespace tessel {
namespace {

// A pass with the built-in rules only, over windows without invisible
// borders so that the moves asked for are the frames the correction
// computed. The fixture is the pass's sink: it keeps each decision.
class Pass : public DesktopTest, public TDecisionSink {
protected:
    Pass() {
        // 0 means no process filter: the windows of every process are judged.
        TargetProcessId = 0;
        // The run's pass context reports each decision back to this fixture.
        run.Pass.Sink = this;
    }

    void Decided(TWindowTexts& texts, const TPlacement& placement) override {
        // Records the window and its decision in the order of the calls, which is the order in
        // which the pass visits the windows.
        Decisions.push_back({texts.Window(), placement.Decision});
    }

    WindowHandle Add(Rect frame, SimWindow window = {}) {
        window.Frame = frame;
        window.Margins = {};
        return desktop.AddWindow(window);
    }

    void RunPass() { WindowPass(run.Pass); }

    /// The decision of a pass over a desktop of this one window.
    TDecision DecideAlone(Rect frame, SimWindow window = {}) {
        // Windows, moves and decisions left from an earlier case are cleared, so each case is
        // judged on its own. An empty result is reported as exempt only after the check above it
        // has already failed.
        desktop.Windows.clear();
        desktop.Moves.clear();
        Decisions.clear();
        Add(frame, window);
        RunPass();
        EXPECT_EQ(Decisions.size(), 1u);
        return Decisions.empty() ? TDecision::dcExempt : Decisions.back().second;
    }

    RunRules run;
    std::vector<std::pair<WindowHandle, TDecision>> Decisions;
};

const char* DecisionName(TDecision decision) {
    // Indexed by the enumerator's value, so this order must follow TDecision's. Comparing names
    // instead of values makes a wrong decision readable in the failure message.
    static const char* const Names[] = {"exempt",     "hidden",   "minimised",      "maximised", "cloaked",
                                        "no monitor", "no frame", "full screen",    "inside",    "docked bar",
                                        "elevated",   "not responding", "move",      "refused"};
    return Names[static_cast<int>(decision)];
}

// Each case must be left alone for its own reason: a case that ends in the
// wrong decision passes for the wrong reason, however unmoved the window.
TEST_F(Pass, DecidesEachWindowForItsOwnReasonAndMovesOnlyThoseItDecidesToMove) {
    // The primary with a bar along its top, a second monitor right of it with
    // a bar along its right side.
    desktop.Monitors = {{{0, 0, 1920, 1080}, {0, 40, 1920, 1080}}, {{1920, 0, 3200, 1024}, {1920, 0, 3150, 1024}}};
    // The union of both monitors, from the origin to the second monitor's right edge and the
    // primary's bottom.
    desktop.VirtualScreen = {0, 0, 3200, 1080};
    using enum TDecision;
    const Rect out{1700, 100, 2100, 500};  // mostly on the primary, out at its right
    const struct {
        const char* What;
        Rect Frame;
        SimWindow Window;
        TDecision Decision;
    } cases[] = {
        {"out at the right", out, {}, dcMove},
        {"inside", {100, 100, 500, 500}, {}, dcInside},
        {"touches the work area's right and bottom edges", {1520, 680, 1920, 1080}, {}, dcInside},
        {"hidden", out, {.Visible = false}, dcHidden},
        {"minimised", out, {.Iconic = true}, dcMinimised},
        {"maximised", out, {.Zoomed = true}, dcMaximised},
        {"not answering", out, {.Hung = true}, dcNotResponding},
        {"no monitor", out, {.NoMonitor = true}, dcNoMonitor},
        {"frame unreadable", out, {.RectUnreadable = true}, dcNoFrame},
        {"taskbar", out, {.ClassName = u"Shell_TrayWnd"}, dcExempt},
        {"secondary taskbar", out, {.ClassName = u"Shell_SecondaryTrayWnd"}, dcExempt},
        {"taskbar, folded", out, {.ClassName = u"shell_traywnd"}, dcExempt},
        {"taskbar class with a title", out, {.ClassName = u"Shell_TrayWnd", .Title = u"x"}, dcMove},
        {"the desktop", out, {.ClassName = u"Progman", .Title = u"Program Manager"}, dcExempt},
        {"behind the desktop", out, {.ClassName = u"WorkerW"}, dcExempt},
        {"behind the desktop, with a title", out, {.ClassName = u"WorkerW", .Title = u"x"}, dcExempt},
        // Full-screen windows cover their monitor on purpose.
        {"covers the primary", {0, 0, 1920, 1080}, {}, dcFullScreen},
        {"covers the second monitor", {1920, 0, 3200, 1024}, {}, dcFullScreen},
        {"covers every monitor", {0, 0, 3200, 1080}, {}, dcFullScreen},
        {"one pixel larger than the primary", {0, 0, 1921, 1080}, {}, dcMove},
        {"one pixel narrower than the primary", {0, 0, 1919, 1080}, {}, dcMove},
        {"one pixel lower than the second monitor", {1920, 1, 3200, 1025}, {}, dcMove},
        // Docked bars live in the band between a monitor's edge and its work
        // area, which Windows keeps clear of them: pulled in, they would
        // cover the user's windows.
        {"fills the top band", {0, 0, 1920, 40}, {}, dcDockedBar},
        {"part of the top band", {100, 0, 500, 30}, {}, dcDockedBar},
        {"fills the side band", {3150, 0, 3200, 1024}, {}, dcDockedBar},
        {"one pixel into the work area below the top band", {100, 0, 500, 41}, {}, dcMove},
        {"one pixel into the work area beside the side band", {3149, 100, 3200, 400}, {}, dcMove},
        {"in the band but beyond the monitor's edge", {100, -1, 500, 30}, {}, dcMove},
        {"in the side band and beyond the monitor's bottom", {3150, 900, 3200, 1100}, {}, dcMove},
    };
    // Each case runs alone, and a move is asked exactly when the expected decision is dcMove.
    for (const auto& c : cases) {
        EXPECT_STREQ(DecisionName(DecideAlone(c.Frame, c.Window)), DecisionName(c.Decision)) << c.What;
        EXPECT_EQ(!desktop.Moves.empty(), c.Decision == dcMove) << c.What;
    }
}

TEST_F(Pass, UnreadableMonitorInfoMeansNoMonitor) {
    // A monitor whose information cannot be read counts as no monitor, not as one with an empty
    // work area.
    desktop.Monitors[0].InfoUnreadable = true;
    EXPECT_EQ(DecideAlone({1800, 100, 2200, 500}), TDecision::dcNoMonitor);
    EXPECT_TRUE(desktop.Moves.empty());
}

TEST_F(Pass, CarriesOutTheCorrectionsRequestsInOrder) {
    const WindowHandle window = Add({-100, -100, 2100, 1200});
    RunPass();
    // The 2200 by 1300 frame is first placed so that its right and bottom meet the work area's
    // (1920 - 2200 = -280, 1040 - 1300 = -260), and then cut down to the work area itself.
    EXPECT_EQ(desktop.Moves, (std::vector<SimMove>{{window, -280, -260, 2200, 1300, true},
                                                   {window, 0, 0, 1920, 1040, true}}));
    EXPECT_EQ(desktop.Window(window).Frame, (Rect{0, 0, 1920, 1040}));
}

// A program that would change its window when moved must not make list
// mode read it back either.
TEST_F(Pass, ListModeJudgesEveryWindowAndMovesAndReadsBackNone) {
    // With MakeMoves off, as in list mode, decisions are still made and reported.
    run.Pass.MakeMoves = false;
    const WindowHandle out = Add({1800, 100, 2200, 500}, {.AnswersMove = SimAnswer::GrowsByHalfOnce});
    const WindowHandle inside = Add({100, 100, 500, 500});
    RunPass();
    EXPECT_TRUE(desktop.Moves.empty());
    // Read once to decide, and not again, since no move was made that would need reading back.
    EXPECT_EQ(desktop.RectReads[out], 1);
    EXPECT_EQ(Decisions, (std::vector<std::pair<WindowHandle, TDecision>>{{out, TDecision::dcMove},
                                                                           {inside, TDecision::dcInside}}));
}

// Windows keeps a program from moving the windows of one that runs at a
// higher integrity level (as administrator); where it cannot be told, the
// window is treated as any other.
TEST_F(Pass, WindowsOfProgramsAboveTesselsLevelAreLeftAlone) {
    // Integrity levels as the simulated tokens report them. A window is left alone only when its
    // process's level is above Tessel's own and both levels could be read.
    constexpr std::uint32_t Medium = 0x2000, High = 0x3000;
    using enum TDecision;
    const struct {
        const char* What;
        std::uint32_t Own, Theirs;
        bool Running;  // the process can be opened
        bool TheirTokenUnreadable, OwnTokenUnreadable;
        TDecision Decision;
    } cases[] = {
        {"an administrator's program", Medium, High, true, false, false, dcElevated},
        {"a program at Tessel's level", Medium, Medium, true, false, false, dcMove},
        {"Tessel run as administrator", High, High, true, false, false, dcMove},
        {"a process that cannot be opened", Medium, High, false, false, false, dcMove},
        {"its token cannot be read", Medium, High, true, true, false, dcMove},
        {"Tessel's own token cannot be read", Medium, High, true, false, true, dcMove},
    };
    for (const auto& c : cases) {
        desktop.OwnIntegrityLevel = c.Own;
        desktop.OwnTokenUnreadable = c.OwnTokenUnreadable;
        desktop.RunningProcesses.clear();
        if (c.Running)
            desktop.RunningProcesses.push_back(
                {.ProcessId = 7, .IntegrityLevel = c.Theirs, .TokenUnreadable = c.TheirTokenUnreadable});
        desktop.Pings.clear();
        TPassContext caseRun;  // Tessel's own level is read once per run
        caseRun.Sink = this;
        desktop.Windows.clear();
        desktop.Moves.clear();
        Decisions.clear();
        Add({1800, 100, 2200, 500}, {.ProcessId = 7});
        // A fresh context for each case, so Tessel's own level is read again under the case's
        // settings.
        WindowPass(caseRun);
        ASSERT_EQ(Decisions.size(), 1u) << c.What;
        EXPECT_STREQ(DecisionName(Decisions[0].second), DecisionName(c.Decision)) << c.What;
        EXPECT_EQ(desktop.Moves.empty(), c.Decision == dcElevated) << c.What;
        EXPECT_EQ(desktop.Pings.empty(), c.Decision == dcElevated) << c.What << ": not asked whether it answers";
        EXPECT_EQ(desktop.OpenHandles(), 0u) << c.What << ": the process handle is closed";
    }
}

TEST_F(Pass, AWindowThatNeedsNoMoveIsReadOnceAndNoProcessOpened) {
    const WindowHandle window = Add({100, 100, 500, 500});
    RunPass();
    // A window already inside needs no level check, so no process is opened and its frame is read
    // only once.
    EXPECT_EQ(desktop.RectReads[window], 1);
    EXPECT_TRUE(desktop.OpenedProcesses.empty());
}

// What the moves came to has the last word: a move that did not land is
// not called one, and a refusal of rights names them.
TEST_F(Pass, AMoveThatDidNotLandIsNotCalledAMove) {
    // Error codes for the simulated refusal. Only access denied turns a refused move into
    // dcElevated.
    constexpr std::uint32_t AccessDenied = 5, InvalidParameter = 87;
    using enum TDecision;
    const struct {
        const char* What;
        SimWindow Window;
        TDecision Decision;
    } cases[] = {
        {"obeys", {}, dcMove},
        {"grows by half, then fits", {.AnswersMove = SimAnswer::GrowsByHalfOnce}, dcMove},
        {"puts itself back once, then stays", {.AnswersMove = SimAnswer::GoesBackOnce}, dcMove},
        {"puts itself back every time", {.AnswersMove = SimAnswer::GoesBackAlways}, dcRefused},
        {"a request refused", {.MoveFails = true, .MoveError = InvalidParameter}, dcRefused},
        {"refused for want of rights Tessel could not read", {.MoveFails = true, .MoveError = AccessDenied},
         dcElevated},
        {"moved, but its minimum size keeps it larger than the work area", {.MinimumSize = {2400, 1300}}, dcMove},
    };
    for (const auto& c : cases) {
        desktop.Windows.clear();
        Decisions.clear();
        Add({1800, 100, 2200, 500}, c.Window);
        RunPass();
        ASSERT_EQ(Decisions.size(), 1u) << c.What;
        EXPECT_STREQ(DecisionName(Decisions[0].second), DecisionName(c.Decision)) << c.What;
    }
}

TEST_F(Pass, APassCorrectsAgainWhereTheProgramChangedTheFrame) {
    // The window grows by half after its first move: 1800..2200 goes to 1520..1920, grows to 600
    // by 600, and the second round puts it at 1320..1920 across and 100..700 down.
    const WindowHandle window = Add({1800, 100, 2200, 500}, {.AnswersMove = SimAnswer::GrowsByHalfOnce});
    RunPass();
    EXPECT_EQ(desktop.Window(window).Frame, (Rect{1320, 100, 1920, 700})) << "inside after the second round";
}

// An auto-hide bar, while hidden, lies almost wholly off its monitor; only
// the shell can tell it from a window that was left there.
TEST_F(Pass, AutoHideBarsThatTheShellNamesAreLeftAlone) {
    // Work areas equal to their monitors leave no band for a docked bar, so only the shell's
    // answer can exempt these bars.
    const Rect primary{0, 0, 1920, 1080};
    const Rect second{1920, 0, 3200, 1024};
    desktop.Monitors = {{primary, primary}, {second, second}};
    desktop.VirtualScreen = {0, 0, 3200, 1080};
    using enum TDecision;
    const struct {
        const char* What;
        std::uint32_t Major, Minor;
        Rect Frame;
        std::vector<SimAutoHideBar> Bars;  // the handle 0 stands for the window under test
        TDecision Decision;
    } cases[] = {
        {"Windows 10, the primary's bottom bar", 10, 0, {0, 1078, 1920, 1118}, {{primary, 3, 0}}, dcDockedBar},
        {"Windows 10, the second monitor's left bar", 10, 0, {1918, 0, 1958, 1024}, {{second, 0, 0}}, dcDockedBar},
        {"Windows 8, the second monitor's right bar", 6, 2, {3198, 0, 3238, 1024}, {{second, 2, 0}}, dcDockedBar},
        {"Windows 10, the second monitor's top bar", 10, 0, {1920, -38, 3200, 2}, {{second, 1, 0}}, dcDockedBar},
        {"Windows 10, another window is the bar", 10, 0, {0, 1078, 1920, 1118}, {{primary, 3, 0x42}}, dcMove},
        {"Windows 10, no bar", 10, 0, {0, 1078, 1920, 1118}, {}, dcMove},
        {"Windows 7, the primary's bottom bar", 6, 1, {0, 1078, 1920, 1118}, {{primary, 3, 0}}, dcDockedBar},
        // Windows 7 keeps auto-hide bars for the primary monitor only.
        {"Windows 7, a bar on the second monitor", 6, 1, {3198, 0, 3238, 1024}, {{second, 2, 0}}, dcMove},
    };
    for (const auto& c : cases) {
        desktop.Windows.clear();
        desktop.Moves.clear();
        desktop.AppBarMessages.clear();
        Decisions.clear();
        desktop.Version.dwMajorVersion = c.Major;
        desktop.Version.dwMinorVersion = c.Minor;
        // The version facts are captured again after the version is set, so that the pass picks
        // the message for that version.
        CaptureVersionFacts();
        const WindowHandle window = Add(c.Frame);
        desktop.AutoHideBars = c.Bars;
        // Fills in the handle of the window under test, which is known only after Add.
        for (SimAutoHideBar& bar : desktop.AutoHideBars)
            if (bar.Window == 0) bar.Window = window;
        RunPass();
        ASSERT_EQ(Decisions.size(), 1u) << c.What;
        EXPECT_STREQ(DecisionName(Decisions[0].second), DecisionName(c.Decision)) << c.What;
        EXPECT_EQ(!desktop.Moves.empty(), c.Decision == dcMove) << c.What;
        // Version 6.2 and later must be asked with ABM_GETAUTOHIDEBAREX, and older versions with
        // ABM_GETAUTOHIDEBAR, at every question asked.
        const std::uint32_t wanted = c.Major > 6 || c.Minor >= 2 ? ABM_GETAUTOHIDEBAREX : ABM_GETAUTOHIDEBAR;
        for (const std::uint32_t message : desktop.AppBarMessages) EXPECT_EQ(message, wanted) << c.What;
    }
}

TEST_F(Pass, AsksTheShellForAutoHideBarsOnlyAboutWindowsItWouldMove) {
    // A window inside, a docked bar and a hidden window are all decided before the shell would be
    // asked. Only the fourth window, which would move, leads to questions.
    Add({100, 100, 500, 500});
    Add({0, 1040, 1920, 1080});
    Add({1800, 100, 2200, 500}, {.Visible = false});
    RunPass();
    EXPECT_TRUE(desktop.AppBarMessages.empty());
    Add({1800, 100, 2200, 500});
    RunPass();
    EXPECT_EQ(desktop.AppBarMessages.size(), 4u) << "one question per edge";
}

// The shell's own surfaces (the Start menu, search) and suspended Store apps
// are visible top-level windows that the desktop window manager hides. The
// windows of other virtual desktops are hidden the same way, but they are
// the user's own.
TEST_F(Pass, CloakedWindowsAreLeftAloneButThoseOnAnotherVirtualDesktopCorrected) {
    desktop.Composition = true;
    desktop.Version.dwMajorVersion = 10;
    desktop.Version.dwMinorVersion = 0;
    // Composition on and version 10 captured, the settings under which the cloaking cases below
    // are expected to differ.
    CaptureVersionFacts();
    using enum TDecision;
    const struct {
        const char* What;
        SimWindow Window;
        bool ManagerMissing;
        TDecision Decision;
    } cases[] = {
        {"the query fails, as before Windows 8", {.CloakUnreadable = true}, false, dcMove},
        {"not cloaked", {.Cloaked = 0}, false, dcMove},
        {"cloaked by the shell, on the current desktop", {.Cloaked = 2}, false, dcCloaked},
        {"cloaked by its program", {.Cloaked = 1}, false, dcCloaked},
        {"cloaked, on another virtual desktop", {.Cloaked = 2, .OnOtherVirtualDesktop = true}, false, dcMove},
        {"cloaked, no virtual-desktop manager", {.Cloaked = 2, .OnOtherVirtualDesktop = true}, true, dcCloaked},
    };
    for (const auto& c : cases) {
        desktop.VirtualDesktopManagerMissing = c.ManagerMissing;
        // A run of its own: the manager is made once per run.
        TPassContext caseRun;
        caseRun.Sink = this;
        desktop.Windows.clear();
        Decisions.clear();
        Add({1800, 100, 2200, 500}, c.Window);
        WindowPass(caseRun);
        ASSERT_EQ(Decisions.size(), 1u) << c.What;
        EXPECT_STREQ(DecisionName(Decisions[0].second), DecisionName(c.Decision)) << c.What;
    }
}

TEST_F(Pass, COMIsLoadedOnlyForACloakedWindowAndTheManagerMadeOncePerRun) {
    desktop.Composition = true;
    desktop.Version.dwMajorVersion = 10;
    CaptureVersionFacts();
    // Held in an optional so that the context can be ended mid-test and its release of COM and of
    // the manager checked.
    std::optional<TPassContext> context(std::in_place);
    Add({1800, 100, 2200, 500});
    Add({100, 100, 500, 500});
    WindowPass(*context);
    EXPECT_EQ(desktop.ComInitialisations, 0) << "no cloaked window, no COM";
    Add({1800, 100, 2200, 500}, {.Cloaked = 2});
    Add({1800, 600, 2200, 900}, {.Cloaked = 2, .OnOtherVirtualDesktop = true});
    WindowPass(*context);
    WindowPass(*context);
    // Two more passes with cloaked windows initialise COM once and make the manager once, as the
    // context keeps both between passes.
    EXPECT_EQ(desktop.ComInitialisations, 1);
    EXPECT_EQ(desktop.VirtualDesktopManagers, 1);
    EXPECT_EQ(desktop.ComDepth, 1) << "kept for the run";
    // Ending the context releases the manager and balances COM's single initialisation.
    context.reset();
    EXPECT_EQ(desktop.ComObjectsReleased, 1);
    EXPECT_EQ(desktop.ComDepth, 0);
    EXPECT_EQ(desktop.UnbalancedComReleases, 0);
}

TEST_F(Pass, AsksWhetherAWindowAnswersOnlyBeforeMovingItAndGoesOnWithoutIt) {
    const WindowHandle inside = Add({100, 100, 500, 500});
    const WindowHandle hung = Add({1800, 100, 2200, 500}, {.Hung = true});
    const WindowHandle after = Add({1800, 600, 2200, 900});
    RunPass();
    // Only the two windows outside the work area are pinged. The hung one is left without a move,
    // and the pass goes on to move the next one.
    EXPECT_EQ(desktop.Pings, (std::vector<WindowHandle>{hung, after}));
    ASSERT_EQ(desktop.Moves.size(), 1u);
    EXPECT_EQ(desktop.Moves[0].Window, after);
    EXPECT_EQ(desktop.Window(inside).Frame, (Rect{100, 100, 500, 500}));
}

TEST_F(Pass, FiltersByTargetProcess) {
    SimWindow mine;
    mine.ProcessId = 7;
    SimWindow other;
    other.ProcessId = 8;
    const WindowHandle a = Add({1800, 100, 2200, 500}, mine);
    Add({1800, 100, 2200, 500}, other);
    // Set after the windows are added. The window of process 8 gets no decision at all.
    TargetProcessId = 7;
    RunPass();
    ASSERT_EQ(desktop.Moves.size(), 1u);
    EXPECT_EQ(desktop.Moves[0].Window, a);
    EXPECT_EQ(Decisions.size(), 1u) << "a window of another process is not judged at all";
}

TEST_F(Pass, VisitsEveryWindowOnceAndGoesOnAfterAFailedMove) {
    SimWindow stuck;
    stuck.MoveFails = true;
    // Each frame lies one pixel right of the last, so all five are outside. The second window
    // refuses its move.
    for (int i = 0; i < 5; ++i) Add({1800 + i, 100, 2200 + i, 500}, i == 1 ? stuck : SimWindow{});
    RunPass();
    EXPECT_EQ(desktop.WindowVisits, 5);
    // One request per window, the refused one included, in the order of the windows.
    EXPECT_EQ(desktop.Moves.size(), 5u);
    for (std::size_t i = 0; i < desktop.Moves.size(); ++i)
        EXPECT_EQ(desktop.Moves[i].Window, desktop.Windows[i].Handle) << "each window is moved once, in order";
}

TEST_F(Pass, RulesExemptByTitleAndClass) {
    // A 262-character title. A mask ending in xyz does not match it while one ending in a does, so
    // the title is compared only as far as its first 259 characters.
    const std::u16string longTitle = std::u16string(259, u'a') + u"xyz";
    const struct {
        std::vector<std::u16string> Rules;  // after the built-in rule
        const char16_t* ClassName;
        std::u16string Title;
        bool Exempt;
    } cases[] = {
        {{}, u"Notepad", u"memo", false},
        {{u"*=Notepad"}, u"Notepad", u"memo", true},
        {{u"memo=*"}, u"Other", u"MEMO", true},
        {{u"memo=Other"}, u"Notepad", u"memo", false},
        {{u"other=Notepad"}, u"Notepad", u"memo", false},
        {{u"=Notepad"}, u"Notepad", u"memo", false},
        {{u"no separator"}, u"Notepad", u"memo", false},
        {{u""}, u"", u"", true},
        {{u"x=y", u"m*=N*"}, u"Notepad", u"memo", true},
        {{u"*xyz=*"}, u"Notepad", longTitle, false},
        {{u"*a=*"}, u"Notepad", longTitle, true},
        {{u"a=b=c"}, u"b=c", u"a", true},
        {{u" a = b"}, u" b", u" a ", true},
        {{u" a = b"}, u"b", u"a", false},
    };
    // Each case builds the list afresh. A rule splits at its first equals sign into a title mask
    // and a class mask, with spaces kept. A rule without an equals sign exempts nothing here, and
    // an empty mask matches only empty text.
    for (const auto& c : cases) {
        ExclusionRules = std::make_unique<TStringList>();
        AddBuiltInRules(*ExclusionRules);
        for (const std::u16string& rule : c.Rules) ExclusionRules->Add(rule);
        const TDecision decision = DecideAlone({1800, 100, 2200, 500}, {.ClassName = c.ClassName, .Title = c.Title});
        EXPECT_EQ(decision, c.Exempt ? TDecision::dcExempt : TDecision::dcMove)
            << Narrow(c.ClassName) << " / " << Narrow(c.Title);
    }
}

TEST_F(Pass, AnEmptyRuleListExemptsNothing) {
    // Without the built-in rules, even a window of the taskbar's class is moved.
    ExclusionRules = std::make_unique<TStringList>();
    EXPECT_EQ(DecideAlone({1800, 100, 2200, 500}, {.ClassName = u"Shell_TrayWnd"}), TDecision::dcMove);
}

TEST_F(Pass, AnInvalidMaskEndsThePassAndKeepsEarlierMoves) {
    // A title mask that does not compile, reached only by a window of class Other.
    ExclusionRules->Add(u"[=Other");
    SimWindow other;
    other.ClassName = u"Other";
    const WindowHandle first = Add({1800, 100, 2200, 500});
    Add({1800, 100, 2200, 500}, other);
    Add({1800, 100, 2200, 500});
    // The exception ends the pass at the second window, after the first was moved and before the
    // third is reached.
    EXPECT_THROW(RunPass(), EMaskException);
    ASSERT_EQ(desktop.Moves.size(), 1u);
    EXPECT_EQ(desktop.Moves[0].Window, first);
}

TEST_F(Pass, AnInvalidClassMaskFailsAtTheFirstWindowTested) {
    // The exemption test comes before the visibility test.
    ExclusionRules->Add(u"=[");
    // Hidden, and still the broken class mask is tried on it and throws.
    Add({0, 0, 10, 10}, {.Visible = false});
    EXPECT_THROW(RunPass(), EMaskException);
}

TEST_F(Pass, NearestMonitorDecidesTheWorkArea) {
    // A left monitor reaching 200 above the primary, with its work area's bottom at 784.
    desktop.Monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{-1280, -200, 0, 824}, {-1280, -200, 0, 784}}};
    // Mostly on the left monitor, sticking out of its bottom.
    const WindowHandle left = Add({-1200, 700, -400, 900});
    // Spanning both, mostly on the primary.
    const WindowHandle span = Add({-100, 100, 700, 500});
    RunPass();
    // Moved up by 116 so that its bottom meets 784: 900 - 784 = 116, and 700 - 116 = 584.
    EXPECT_EQ(desktop.Window(left).Frame, (Rect{-1200, 584, -400, 784}));
    // Moved right by 100 onto the primary's work area, keeping its width of 800.
    EXPECT_EQ(desktop.Window(span).Frame, (Rect{0, 100, 800, 500}));
}

// ---- The pass against the reference exemption test ----------------------

// Desktops and rule lists drawn from small vocabularies, so that masks match
// often, windows fail rules at the class and at the title, and about half of
// the rule lists hold a mask that does not compile.
struct Trial {
    std::vector<SimWindow> Windows;
    std::vector<std::u16string> Rules;  // after the built-in rule
    // 0 for no filter. Next draws 0, 1 or 2, against windows of processes 1 and 2.
    std::uint32_t TargetProcessId = 0;
};

class TrialGenerator {
public:
    // Draws one to eight windows and zero to five rules. About one rule in eight has no equals
    // sign, and some masks do not compile.
    Trial Next() {
        static const char16_t* const Classes[] = {u"Notepad", u"Shell_TrayWnd", u"Shell_SecondaryTrayWnd", u"IME",
                                                  u"tooltips_class32", u"CabinetWClass", u""};
        static const char16_t* const Titles[] = {u"", u"memo", u"readme.txt - Notepad", u"Default IME", u"[draft]"};
        static const char16_t* const ClassMasks[] = {u"Notepad", u"*", u"Shell_*TrayWnd", u"I?E", u"[A-M]*",
                                                     u"*class*", u"", u"[", u"x[-a]", u"*[b-a]"};
        static const char16_t* const TitleMasks[] = {u"*", u"", u"memo", u"*Notepad", u"DEFAULT*", u"[[]*",
                                                     u"*e*", u"[]", u"[!"};
        Trial trial;
        for (std::size_t n = 1 + Pick(8); n > 0; --n) {
            // About three windows in four are visible.
            SimWindow window{.ProcessId = static_cast<std::uint32_t>(1 + Pick(2)),
                             .ClassName = Classes[Pick(std::size(Classes))],
                             .Title = Titles[Pick(std::size(Titles))],
                             .Visible = Pick(4) != 0};
            const int shift = 10 * static_cast<int>(n);
            // About half the windows lie inside, the others out at the right, each at its own
            // height.
            window.Frame = Pick(2) == 0 ? Rect{100, 100, 500, 400} : Rect{1800, 100 + shift, 2200, 500 + shift};
            window.Margins = {};
            trial.Windows.push_back(window);
        }
        for (std::size_t n = Pick(6); n > 0; --n) {
            std::u16string rule = TitleMasks[Pick(std::size(TitleMasks))];
            if (Pick(8) != 0) rule += u"=";
            trial.Rules.push_back(rule + ClassMasks[Pick(std::size(ClassMasks))]);
        }
        trial.TargetProcessId = static_cast<std::uint32_t>(Pick(3));
        return trial;
    }

private:
    // A uniform index below count; count must not be 0.
    std::size_t Pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(FRandom); }
    // A fixed seed, so every run draws the same trials.
    std::mt19937 FRandom{13};
};

std::string Failure(const Exception& error) { return Narrow(error.ClassName()) + ": " + Narrow(error.Message()); }

// What one pass did: its moves, and the failure with the window it met.
struct PassOutcome {
    std::vector<SimMove> Moves;
    std::string Failure;
    std::vector<std::string> ReadFaults;  // windows read more often than the goal allows
    // ReadFaults are left out of the comparison and checked on their own.
    friend bool operator==(const PassOutcome& a, const PassOutcome& b) {
        return a.Moves == b.Moves && a.Failure == b.Failure;
    }
};

// Whether any rule's class mask matches the class: only then may a pass read
// a window's title.
bool SomeClassMaskMatches(const std::u16string& className) {
    // A mask that does not compile counts as no match here, so it never justifies reading a title.
    for (int i = 0; i < ExclusionRules->Count(); ++i) {
        try {
            if (TextMatchesMask(className, ExclusionRules->GetValueFromIndex(i))) return true;
        } catch (const EMaskException&) {
        }
    }
    return false;
}

// Two passes of one run over the trial's desktop, the second finding the
// moves of the first and the masks the first compiled.
std::vector<PassOutcome> RunPasses(const Trial& trial, void (*pass)(TPassContext&)) {
    // A desktop of its own for each run, with one monitor, so the passes compared start from
    // identical states.
    SimulatedDesktop desktop;
    desktop.Monitors.push_back({{0, 0, 1920, 1080}, {0, 0, 1920, 1040}});
    for (const SimWindow& window : trial.Windows) desktop.AddWindow(window);
    ScopedPlatform scope(desktop);
    RunRules runRules;
    // RunRules has added the built-in rules; the trial's rules follow them.
    for (const std::u16string& rule : trial.Rules) ExclusionRules->Add(rule);
    TargetProcessId = trial.TargetProcessId;
    std::vector<PassOutcome> outcomes;
    for (int i = 0; i < 2; ++i) {
        PassOutcome outcome;
        desktop.Moves.clear();
        // Counts are reset for each pass, so that a failure names the window within that pass and
        // reads are counted per pass.
        desktop.WindowVisits = 0;
        desktop.ClassNameReads.clear();
        desktop.TitleReads.clear();
        try {
            pass(runRules.Pass);
        } catch (const Exception& error) {
            // The visit count at the throw tells the window that failed.
            outcome.Failure = Failure(error) + " at window " + std::to_string(desktop.WindowVisits);
        }
        outcome.Moves = desktop.Moves;
        for (const SimWindow& window : desktop.Windows) {
            const int classReads = desktop.ClassNameReads[window.Handle];
            const int titleReads = desktop.TitleReads[window.Handle];
            // A class or title read twice in one pass, or a title read while no class mask
            // matches, is a fault even when the moves agree.
            if (classReads > 1 || titleReads > 1 || (titleReads > 0 && !SomeClassMaskMatches(window.ClassName)))
                outcome.ReadFaults.push_back(Narrow(window.ClassName) + " read " + std::to_string(classReads) +
                                             " and " + std::to_string(titleReads) + " times");
        }
        outcomes.push_back(outcome);
    }
    // Reset so that the filter does not carry into later tests.
    TargetProcessId = 0;
    return outcomes;
}

std::string Describe(const Trial& trial) {
    std::string text = "target " + std::to_string(trial.TargetProcessId) + ", rules:";
    for (const std::u16string& rule : trial.Rules) text += " '" + Narrow(rule) + "'";
    text += ", windows:";
    for (const SimWindow& w : trial.Windows)
        text += " [" + Narrow(w.ClassName) + " / " + Narrow(w.Title) + (w.Visible ? "" : ", hidden") + "]";
    return text;
}

TEST(PassAgainstReference, SameMovesAndTheSameFailureAtTheSameWindow) {
    TrialGenerator generator;
    int failed = 0, moved = 0;
    for (int i = 0; i < 3000; ++i) {
        const Trial trial = generator.Next();
        // The same trial through the reference pass and through WindowPass. Both passes of each
        // run must agree in moves and in failure.
        const std::vector<PassOutcome> want = RunPasses(trial, &ReferenceWindowPass);
        const std::vector<PassOutcome> got = RunPasses(trial, &WindowPass);
        ASSERT_EQ(got, want) << Describe(trial) << "\nwanted failure '" << want[0].Failure << "', got '"
                             << got[0].Failure << "'";
        for (const PassOutcome& outcome : got)
            ASSERT_TRUE(outcome.ReadFaults.empty()) << Describe(trial) << ": " << outcome.ReadFaults[0];
        failed += !got[0].Failure.empty();
        moved += !got[0].Moves.empty();
    }
    // Guards the generator: enough trials must fail, and enough must move, for the comparison to
    // mean something.
    EXPECT_GT(failed, 500);
    EXPECT_GT(moved, 500);
}

// The rule that exempts each window, window after window of one run; unlike
// a pass this goes on after a failure, so a mask that failed once must fail
// again at every later window that needs it.
TEST(PassAgainstReference, SameRuleExemptsEachWindow) {
    TrialGenerator generator;
    std::map<std::string, int> seen;
    for (int i = 0; i < 3000; ++i) {
        const Trial trial = generator.Next();
        SimulatedDesktop desktop;
        for (const SimWindow& window : trial.Windows) desktop.AddWindow(window);
        ScopedPlatform scope(desktop);
        RunRules runRules;
        for (const std::u16string& rule : trial.Rules) ExclusionRules->Add(rule);
        // Turns a rule index, no rule, or an exception into one comparable string.
        const auto decide = [](const std::function<std::optional<int>()>& test) -> std::string {
            try {
                const std::optional<int> rule = test();
                return rule ? "rule " + std::to_string(*rule) : "not exempt";
            } catch (const Exception& error) {
                return Failure(error);
            }
        };
        for (const SimWindow& window : desktop.Windows) {
            const std::string want = decide([&] { return ReferenceExemptingRule(window.Handle); });
            TWindowTexts texts(window.Handle);
            // Uses the masks the run has compiled so far, so a mask that failed at an earlier
            // window is met again here.
            const std::string got = decide([&] { return ExemptingRule(texts, runRules.Pass.Masks); });
            ASSERT_EQ(got, want) << Describe(trial) << ", at " << Narrow(window.ClassName) << " / "
                                 << Narrow(window.Title);
            // The first four characters sort the outcomes into a rule, not exempt, or a failure
            // keyed by the start of its class name.
            ++seen[want.substr(0, 4)];
        }
    }
    // Each kind of outcome must occur often enough for the comparison to cover it.
    EXPECT_GT(seen["rule"], 1000);
    EXPECT_GT(seen["not "], 1000);
    EXPECT_GT(seen["EMas"], 1000);
}

}  // namespace
}  // namespace tessel
