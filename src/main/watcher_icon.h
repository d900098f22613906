#pragma once
// What a user sees of the running watcher: its icon in the notification
// area, whose tooltip says whether it watches or is paused and what it last
// did, and the menu a click on the icon opens, to ask for a pass now, to
// hold the watcher back for a while, to turn the fix of windows that open
// off screen off and on, to have Windows start it at each sign-in, or to
// end it.
#include <cstdint>
#include <string>

#include "platform/base.h"

namespace tessel {

/// The icon's callback message to its window (WM_APP + 1) and its id.
inline constexpr std::uint32_t WatcherIconMessage = 0x8001;
inline constexpr std::uint32_t WatcherIconId = 1;

/// The items of the menu, as TrackWatcherMenu answers the one chosen.
enum TWatcherCommand : std::uint32_t { wcNone, wcFixNow, wcPause, wcFixAppearing, wcStartWithWindows, wcExit };

/// What the menu's check marks show.
struct TWatcherMenuState {
    bool Paused = false;
    bool FixingAppearances = false;  // windows that open off screen are fixed
    bool StartsWithWindows = false;
};

/// The watcher's icon, shown from construction to destruction. The icon is
/// a convenience: where the notification area refuses it (no shell runs),
/// the watcher goes on without, and Explorer's next start brings it.
class TWatcherIcon {
public:
    explicit TWatcherIcon(WindowHandle window);
    ~TWatcherIcon();
    TWatcherIcon(const TWatcherIcon&) = delete;
    TWatcherIcon& operator=(const TWatcherIcon&) = delete;

    /// The message by which a new Explorer says it has made the notification
    /// area anew, every icon lost; Add then shows the icon again.
    std::uint32_t TaskbarCreated() const { return FTaskbarCreated; }
    /// Shows the icon in its state as last shown.
    void Add();
    /// The tooltip says whether the watcher is paused.
    void ShowPaused(bool paused);
    /// A pass, a fix or an appearance moved `moved` windows and could not
    /// move `notMoved`: when either is not 0, the tooltip says so under the
    /// state, with the time, until the next such event.
    void ShowOutcome(int moved, int notMoved);

private:
    void Show(std::uint32_t message);

    WindowHandle FWindow;
    std::uint32_t FTaskbarCreated;
    bool FPaused = false;
    std::u16string FOutcome;  // the line of the last outcome; empty before the first
};

/// Opens the menu at `at`, the point the icon's callback gave, with the
/// check marks of `state`, and answers the item the user chose once the
/// menu has closed; wcNone when the user closed it without one.
TWatcherCommand TrackWatcherMenu(WindowHandle window, Point at, TWatcherMenuState state);

}  // namespace tessel
