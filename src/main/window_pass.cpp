#include "main/window_pass.h"

#include <algorithm>

#include "main/tessel.h"
#include "main/window_mover.h"
#include "platform/platform.h"
#include "rules/string_list.h"
#include "runtime/version.h"
#include "wndinfo/wnd_info.h"

namespace tessel {

std::uint32_t TargetProcessId = 0;

std::optional<int> ExemptingRule(TWindowTexts& texts, TMaskCache& masks) {
    const int count = ExclusionRules->Count();
    for (int i = 0; i < count; ++i) {
        const auto [titleMask, classMask] = ExclusionRules->SplitNameValue(ExclusionRules->Entry(i));
        if (WindowMatchesRule(texts, classMask, titleMask, masks)) return i;
    }
    return std::nullopt;
}

namespace {

/// The rectangle that holds every monitor.
Rect VirtualScreen() {
    const std::int32_t left = Os().GetSystemMetrics(SM_XVIRTUALSCREEN);
    const std::int32_t top = Os().GetSystemMetrics(SM_YVIRTUALSCREEN);
    return {left, top, ClampToInt32(std::int64_t{left} + Os().GetSystemMetrics(SM_CXVIRTUALSCREEN)),
            ClampToInt32(std::int64_t{top} + Os().GetSystemMetrics(SM_CYVIRTUALSCREEN))};
}

/// Whether the frame lies in the band between a monitor's edge and its work
/// area without reaching into the work area: where the bars that programs
/// dock at an edge live, which Windows keeps the work area clear of.
bool InDockingBand(const Rect& r, const MonitorInfo& info) {
    const Rect& m = info.rcMonitor;
    const Rect& w = info.rcWork;
    const bool withinMonitor = r.Left >= m.Left && r.Top >= m.Top && r.Right <= m.Right && r.Bottom <= m.Bottom;
    const bool overlapsWork = std::min(r.Right, w.Right) > std::max(r.Left, w.Left) &&
                              std::min(r.Bottom, w.Bottom) > std::max(r.Top, w.Top);
    return withinMonitor && !overlapsWork;
}

/// Whether the shell names the window as the auto-hide bar of an edge of its
/// monitor. Such a bar, while hidden, lies almost wholly off the monitor.
/// Before Windows 8 the shell keeps auto-hide bars for the primary monitor only.
bool IsAutoHideBar(WindowHandle window, const MonitorInfo& info) {
    const bool perMonitor = StartupVersion.Major > 6 || (StartupVersion.Major == 6 && StartupVersion.Minor >= 2);
    if (!perMonitor && (info.dwFlags & MONITORINFOF_PRIMARY) == 0) return false;
    for (std::uint32_t edge = ABE_LEFT; edge <= ABE_BOTTOM; ++edge) {
        AppBarData bar;
        bar.cbSize = AppBarDataSize;
        bar.uEdge = edge;
        bar.rc = info.rcMonitor;
        if (Os().SHAppBarMessage(perMonitor ? ABM_GETAUTOHIDEBAREX : ABM_GETAUTOHIDEBAR, &bar) == window) return true;
    }
    return false;
}

/// Whether the window's program handles a message within a second. Tessel's
/// only window, the watcher's, is hidden and never asked, so every window
/// asked belongs to another program; one that is hung is given up on at once.
bool Answers(WindowHandle window) {
    constexpr std::uint32_t AnswerTimeoutMs = 1000;
    std::uintptr_t result = 0;
    return Os().SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, AnswerTimeoutMs, &result);
}

}  // namespace

TPlacement JudgeWindow(TPassContext& pass, TWindowTexts& texts) {
    const WindowHandle window = texts.Window();
    TPlacement placement;
    const auto decided = [&](TDecision decision) {
        placement.Decision = decision;
        return placement;
    };
    placement.Rule = ExemptingRule(texts, pass.Masks);
    if (placement.Rule) return decided(TDecision::dcExempt);
    if (!Os().IsWindowVisible(window)) return decided(TDecision::dcHidden);
    if (Os().IsIconic(window)) return decided(TDecision::dcMinimised);
    // A maximised window's borders hang off the work area by design.
    if (Os().IsZoomed(window)) return decided(TDecision::dcMaximised);
    // Visible to the window manager but not shown: the Start menu, search
    // and the shell's other surfaces, suspended Store apps.
    if (IsWindowCloaked(window, pass.Desktops)) return decided(TDecision::dcCloaked);
    MonitorInfo info;
    if (!GetNearestMonitorInfo(window, info)) return decided(TDecision::dcNoMonitor);
    const Rect w = info.rcWork;
    placement.Work = w;
    Rect r;
    if (!GetVisibleFrame(window, r)) return decided(TDecision::dcNoFrame);
    placement.Frame = r;
    // A video, a presentation or a game covers its whole monitor, taskbar
    // included, or every monitor at once, on purpose.
    if (r == info.rcMonitor || r == VirtualScreen()) return decided(TDecision::dcFullScreen);
    placement.Correction = CorrectIntoWorkArea(r, w);
    if (placement.Correction.Requests.empty()) return decided(TDecision::dcInside);
    // Outside the work area by definition, and pulled into it would cover
    // the user's windows.
    if (InDockingBand(r, info) || IsAutoHideBar(window, info)) return decided(TDecision::dcDockedBar);
    // Windows refuses the move anyway; said so, instead of failing unseen.
    if (pass.Integrity.AboveOwn(window)) return decided(TDecision::dcElevated);
    // A move waits until the window's program handles it, so a program that
    // has stopped answering would hold the run up for good.
    if (!Answers(window)) return decided(TDecision::dcNotResponding);
    return decided(TDecision::dcMove);
}

namespace {

/// A move that did not land is not called one. A window that moved but
/// cannot fit (its minimum size is larger than the work area) is.
TDecision MovedDecision(const TMoveOutcome& outcome) {
    if (outcome.AccessDenied) return TDecision::dcElevated;
    if (outcome.Refused || outcome.Unmoved) return TDecision::dcRefused;
    return TDecision::dcMove;
}

}  // namespace

TDecision TreatWindow(TPassContext& pass, WindowHandle window) {
    TWindowTexts texts(window);
    TPlacement placement = JudgeWindow(pass, texts);
    if (placement.Decision == TDecision::dcMove && pass.MakeMoves)
        placement.Decision = MovedDecision(MoveWindowInside(window, *placement.Frame, placement.Correction));
    if (pass.Sink != nullptr) pass.Sink->Decided(texts, placement);
    return placement.Decision;
}

bool PlaceWindow(WindowHandle window, std::intptr_t param) {
    if (TargetProcessId != 0) {
        std::uint32_t processId = 0;
        Os().GetWindowThreadProcessId(window, &processId);
        if (processId != TargetProcessId) return true;
    }
    TreatWindow(*reinterpret_cast<TPassContext*>(param), window);
    return true;
}

void WindowPass(TPassContext& pass) {
    pass.Desktops.PassStarting();
    Os().EnumWindows(&PlaceWindow, reinterpret_cast<std::intptr_t>(&pass));
}

}  // namespace tessel
