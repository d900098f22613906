#include "main/appearance.h"

#include <algorithm>

#include "main/watch_mode.h"
#include "platform/platform.h"
#include "wndinfo/wnd_info.h"

namespace tessel {

bool TAppearancePlan::Held() const { return FWatch.Holding(); }

void TAppearancePlan::Enable(bool enabled) {
    FEnabled = enabled;
    if (!enabled) FWindows.clear();
}

bool TAppearancePlan::Event(std::uint64_t now, WindowHandle window, TWindowEvent event) {
    if (!FEnabled) return false;
    const auto found = FWindows.find(window);
    switch (event) {
    case TWindowEvent::weHide:
    case TWindowEvent::weDestroy:
        if (found != FWindows.end()) FWindows.erase(found);
        return false;
    case TWindowEvent::weUncloak:
        // Switching virtual desktops uncloaks every window of the desktop
        // switched to, and none of them has just appeared.
        if (found == FWindows.end() || found->second.State != TState::stCloaked || Held()) return false;
        found->second = {TState::stWaiting, now};
        return true;
    case TWindowEvent::weCreate:
    case TWindowEvent::weShow:
        if (found != FWindows.end()) {
            if (found->second.State != TState::stWaiting) return false;
            found->second.LastEvent = now;
            return true;
        }
        if (Held()) return false;
        const bool leftToPass = FWatch.PassPending();
        FWindows.emplace(window, TEntry{leftToPass ? TState::stLeftToPass : TState::stWaiting, now});
        return !leftToPass;
    }
    return false;
}

std::vector<WindowHandle> TAppearancePlan::TakeDue(std::uint64_t now) {
    std::vector<WindowHandle> due;
    const bool held = Held();
    for (auto entry = FWindows.begin(); entry != FWindows.end();) {
        TEntry& e = entry->second;
        if (e.State == TState::stWaiting && now >= e.LastEvent + AppearSettleMs) {
            if (held) {
                entry = FWindows.erase(entry);
                continue;
            }
            e.State = TState::stJudged;
            due.push_back(entry->first);
        }
        ++entry;
    }
    return due;
}

void TAppearancePlan::Gone(WindowHandle window) {
    const auto found = FWindows.find(window);
    // A window hidden and shown again while it was judged is noted anew.
    if (found != FWindows.end() && found->second.State == TState::stJudged) FWindows.erase(found);
}

void TAppearancePlan::Cloaked(WindowHandle window) {
    const auto found = FWindows.find(window);
    if (found != FWindows.end() && found->second.State == TState::stJudged) found->second.State = TState::stCloaked;
}

void TAppearancePlan::PassMade(std::uint64_t now, const std::function<bool(WindowHandle)>& shown) {
    for (auto& [window, entry] : FWindows)
        if (entry.State == TState::stLeftToPass)
            entry = shown(window) ? TEntry{TState::stJudged, entry.LastEvent} : TEntry{TState::stWaiting, now};
}

std::optional<std::uint64_t> TAppearancePlan::Due() const {
    std::optional<std::uint64_t> due;
    for (const auto& [window, entry] : FWindows)
        if (entry.State == TState::stWaiting && (!due || entry.LastEvent + AppearSettleMs < *due))
            due = entry.LastEvent + AppearSettleMs;
    return due;
}

void TAppearancePlan::Sweep(const std::function<bool(WindowHandle)>& shown) {
    if (FWindows.size() < FSweepAt) return;
    std::erase_if(FWindows, [&](const auto& entry) {
        const TState state = entry.second.State;
        return (state == TState::stJudged || state == TState::stCloaked) && !shown(entry.first);
    });
    FSweepAt = std::max<std::size_t>(64, 2 * FWindows.size());
}

bool TitleBarInReach(const Rect& frame, const std::vector<Rect>& workAreas, std::uint32_t dpi) {
    const std::int64_t width = frame.Width();
    const std::int64_t height = frame.Height();
    if (width <= 0 || height <= 0) return true;
    if (dpi == 0) dpi = 96;
    const std::int64_t strip = std::min<std::int64_t>(height, std::int64_t{TitleStripHeight} * dpi / 96);
    const std::int64_t grab = std::min<std::int64_t>(width, std::int64_t{TitleGrabWidth} * dpi / 96);
    const std::int64_t top = frame.Top;
    const std::int64_t bottom = top + strip;
    for (const Rect& work : workAreas) {
        const std::int64_t across = std::min<std::int64_t>(frame.Right, work.Right) -
                                    std::max<std::int64_t>(frame.Left, work.Left);
        const std::int64_t down = std::min<std::int64_t>(bottom, work.Bottom) - std::max<std::int64_t>(top, work.Top);
        if (across >= grab && down > 0 && 2 * down >= strip) return true;
    }
    return false;
}

bool MeantToBeMoved(WindowHandle window) {
    if (!IsTopLevelWindow(window)) return false;
    const auto style = static_cast<std::uint32_t>(Os().GetWindowLongW(window, GWL_STYLE));
    const auto exStyle = static_cast<std::uint32_t>(Os().GetWindowLongW(window, GWL_EXSTYLE));
    if ((style & WS_CHILD) != 0) return false;
    // WS_CAPTION is two bits, a border and a dialog frame; a title bar needs both.
    return (style & WS_CAPTION) == WS_CAPTION || (exStyle & WS_EX_APPWINDOW) != 0;
}

namespace {

bool CollectWorkArea(MonitorHandle monitor, std::intptr_t param) {
    MonitorInfo info;
    info.cbSize = MonitorInfoSize;
    if (Os().GetMonitorInfoW(monitor, &info)) reinterpret_cast<std::vector<Rect>*>(param)->push_back(info.rcWork);
    return true;
}

std::vector<Rect> WorkAreas() {
    std::vector<Rect> areas;
    Os().EnumDisplayMonitors(&CollectWorkArea, reinterpret_cast<std::intptr_t>(&areas));
    return areas;
}

/// The DPI of the window's nearest monitor; 96 where the system cannot
/// tell, as before Windows 8.1, whose monitors all have the system's DPI.
std::uint32_t MonitorDpi(WindowHandle window) {
    std::uint32_t x = 0, y = 0;
    const MonitorHandle monitor = Os().MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    if (monitor == 0 || Os().GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y) != S_OK || y == 0) return 96;
    return y;
}

}  // namespace

std::optional<TDecision> TreatAppearance(TPassContext& pass, WindowHandle window) {
    if (!MeantToBeMoved(window)) return std::nullopt;
    Rect frame;
    if (!GetVisibleFrame(window, frame) || TitleBarInReach(frame, WorkAreas(), MonitorDpi(window)))
        return std::nullopt;
    return TreatWindow(pass, window);
}

std::vector<TDecision> FixAppearances(TAppearancePlan& plan, TPassContext& pass,
                                      const std::vector<WindowHandle>& due) {
    std::vector<TDecision> decisions;
    for (WindowHandle window : due) {
        if (!Os().IsWindowVisible(window)) {
            plan.Gone(window);
        } else if (IsWindowCloaked(window, pass.Desktops)) {
            // A Store app starts cloaked and is judged once it uncloaks.
            plan.Cloaked(window);
        } else if (const std::optional<TDecision> decision = TreatAppearance(pass, window)) {
            decisions.push_back(*decision);
        }
    }
    plan.Sweep([](WindowHandle window) { return Os().IsWindowVisible(window); });
    return decisions;
}

}  // namespace tessel
