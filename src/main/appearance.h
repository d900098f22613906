#pragma once
// The watcher's fix of windows that open off screen: a program that opens
// its window where it was last, on a monitor that has gone. Window events
// note each window that appears; once it has settled it is judged once, as
// a pass would judge it, and moved only when a user could not reach its
// title bar to drag it back. Windows a program places a moment later,
// splash screens, menus and other popups, and windows the user put partly
// off screen are left alone, so that the watcher never fights the user.
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "main/window_pass.h"
#include "platform/base.h"

namespace tessel {

class TWatchPlan;

/// How long a noted window must have had no event before it is judged: a
/// program often places or resizes its window right after showing it.
inline constexpr std::uint64_t AppearSettleMs = 1000;
/// The title bar's strip at the frame's top, and the piece of it a user
/// needs to grab, at 96 dpi; both scale with the monitor's DPI.
inline constexpr std::int32_t TitleStripHeight = 30;
inline constexpr std::int32_t TitleGrabWidth = 100;

/// What the window events say of a window.
enum class TWindowEvent { weCreate, weShow, weHide, weDestroy, weUncloak };

/// Which windows that appeared are due to be judged. It takes the window
/// events with the time they happened (milliseconds of one clock) and
/// answers the windows due; it neither waits nor judges. Whether the
/// watcher is held back (paused, the session locked or asleep) and whether
/// a pass is pending, it reads from the watch plan.
class TAppearancePlan {
public:
    explicit TAppearancePlan(const TWatchPlan& watch) : FWatch(watch) {}

    /// The user's switch; turned off, everything noted is forgotten and
    /// nothing more is noted.
    void Enable(bool enabled);
    bool Enabled() const { return FEnabled; }

    /// A window event. Create and show note a top-level window (or restart
    /// its wait); hide and destroy forget it; an uncloak counts only for a
    /// window kept because it was cloaked when its wait ended. Answers
    /// whether the window now waits, so that the caller can see to a timer.
    bool Event(std::uint64_t now, WindowHandle window, TWindowEvent event);

    /// The windows whose wait has ended, taken out of the plan's waiting:
    /// each counts as judged from here on, so that its later events, also
    /// those that come while it is being judged, are ignored. None while the
    /// watcher is held back: what was noted is then dropped.
    std::vector<WindowHandle> TakeDue(std::uint64_t now);
    /// What the judging of a window taken found: it was gone or hidden by
    /// then, so a later show notes it again; or it was cloaked, so it waits
    /// for its uncloak.
    void Gone(WindowHandle window);
    void Cloaked(WindowHandle window);

    /// The pass that was pending has been made: a window left to it counts
    /// as judged when `shown` says it was shown; one the pass found hidden
    /// waits again from `now`.
    void PassMade(std::uint64_t now, const std::function<bool(WindowHandle)>& shown);

    /// When the next window is due; none while none waits.
    std::optional<std::uint64_t> Due() const;

    /// Windows judged once stay noted until hidden or destroyed; a platform
    /// that does not tell of those leaves them. Once their number has
    /// doubled, those that `shown` no longer finds shown are forgotten, so
    /// that the plan stays as small as the desktop.
    void Sweep(const std::function<bool(WindowHandle)>& shown);
    std::size_t Size() const { return FWindows.size(); }

private:
    enum class TState { stWaiting, stLeftToPass, stJudged, stCloaked };
    struct TEntry {
        TState State;
        std::uint64_t LastEvent;
    };
    bool Held() const;

    const TWatchPlan& FWatch;
    bool FEnabled = true;
    std::unordered_map<WindowHandle, TEntry> FWindows;
    std::size_t FSweepAt = 64;
};

/// Whether a user could reach the frame's title bar to drag the window:
/// one work area holds a piece of its strip (the frame's top
/// TitleStripHeight pixels, or the whole frame if it is lower) at least
/// TitleGrabWidth wide, or the frame's width if that is less, and at least
/// half the strip's height; both scaled by dpi / 96. A frame without width
/// or height has nothing to reach and counts as in reach.
bool TitleBarInReach(const Rect& frame, const std::vector<Rect>& workAreas, std::uint32_t dpi);

/// Whether the window is one that a user is meant to see and move: a
/// top-level window with a title bar or a taskbar button of its own, owned
/// dialogs included; never a child or another popup (menus, tooltips,
/// lists, most splash screens, windows parked off screen on purpose).
bool MeantToBeMoved(WindowHandle window);

/// The judgement of a window that has appeared and is shown: none when it
/// is not meant to be moved, has no width or height, or its title bar is
/// in reach; otherwise the pass's treatment, whose decision it answers.
std::optional<TDecision> TreatAppearance(TPassContext& pass, WindowHandle window);

/// Judges the windows taken from the plan as due, each one once: one gone
/// or hidden by now, or cloaked, is handed back to the plan, every other
/// one to TreatAppearance. Answers the decisions of the windows treated.
std::vector<TDecision> FixAppearances(TAppearancePlan& plan, TPassContext& pass,
                                      const std::vector<WindowHandle>& due);

}  // namespace tessel
