#pragma once
// What a user sees of the running watcher: its icon in the notification
// area, whose tooltip says whether it watches or is paused, and the menu a
// click on the icon opens, to ask for a pass now, to hold the watcher back
// for a while, to turn the fix of windows that open off screen off and on,
// or to end it.
#include <cstdint>

#include "platform/base.h"

namespace tessel {

/// The icon's callback message to its window (WM_APP + 1) and its id.
inline constexpr std::uint32_t WatcherIconMessage = 0x8001;
inline constexpr std::uint32_t WatcherIconId = 1;

/// The items of the menu, as TrackWatcherMenu answers the one chosen.
enum TWatcherCommand : std::uint32_t { wcNone, wcFixNow, wcPause, wcFixAppearing, wcExit };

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
    void Add(bool paused);
    /// The tooltip says whether the watcher is paused.
    void ShowPaused(bool paused);

private:
    WindowHandle FWindow;
    std::uint32_t FTaskbarCreated;
};

/// Opens the menu at `at`, the point the icon's callback gave, with a check
/// mark at Pause while `paused` and at the fix of windows that open off
/// screen while `fixingAppearances`, and answers the item the user chose
/// once the menu has closed; wcNone when the user closed it without one.
TWatcherCommand TrackWatcherMenu(WindowHandle window, Point at, bool paused, bool fixingAppearances);

}  // namespace tessel
