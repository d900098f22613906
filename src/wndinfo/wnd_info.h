#pragma once
// Queries and moves of one window: its texts, the exemption test of one
// rule, and the visible frame without the invisible resize borders.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.h"

namespace tessel {

/// The title, at most its first 259 units; empty when it has none.
std::u16string GetWindowCaption(WindowHandle window);

/// The class name, at most its first 259 units; empty on failure.
std::u16string GetWindowClassName(WindowHandle window);

/// One window's class name and title, each read on first need and then
/// kept, so that testing a window against many rules reads each text once.
/// Reading another program's window text does not go through that program
/// (the system reads the text it keeps for the window, so a hung program
/// cannot block it), but each read is a call into the system, under Wine a
/// round trip to its server: re-reading them per rule was the bulk of a pass.
class TWindowTexts {
public:
    explicit TWindowTexts(WindowHandle window) : FWindow(window) {}

    WindowHandle Window() const { return FWindow; }
    const std::u16string& ClassName();
    const std::u16string& Caption();

private:
    WindowHandle FWindow;
    std::optional<std::u16string> FClassName;
    std::optional<std::u16string> FCaption;
};

class TMaskCache;

/// Whether the window's class matches `classMask` and its title `titleMask`.
/// The title is read and its mask compiled only when the class matched, so
/// an invalid title mask raises only for such windows.
bool WindowMatchesRule(TWindowTexts& texts, std::u16string_view classMask, std::u16string_view titleMask,
                       TMaskCache& masks);

bool IsTopLevelWindow(WindowHandle window);

/// The shell's virtual-desktop manager, made on first need and kept for the
/// run: most runs meet no cloaked window and never load COM. One that could
/// not be made is tried once per pass, not for every cloaked window.
class TVirtualDesktops {
public:
    TVirtualDesktops() = default;
    ~TVirtualDesktops();
    TVirtualDesktops(const TVirtualDesktops&) = delete;
    TVirtualDesktops& operator=(const TVirtualDesktops&) = delete;

    /// True only when the shell answers that the window is on a virtual
    /// desktop other than the current one; false when it cannot tell.
    bool OnOtherDesktop(WindowHandle window);
    /// A pass begins: a manager that could not be made (the shell was not
    /// ready yet at sign-in, say) is tried again at its next need.
    void PassStarting();
    /// Explorer has started again: the manager made belongs to the one that
    /// ended, and a new one is made at the next need.
    void ShellRestarted();

private:
    void ReleaseManager();

    std::optional<TComApartment> FApartment;
    ComObject FManager = 0;
    bool FTried = false;
};

/// Whether a window's program runs at a higher integrity level than Tessel
/// (as administrator while Tessel does not): Windows keeps a lesser program
/// from moving its windows. Tessel's own level is read on first need and kept.
class TIntegrityLevels {
public:
    /// False where either level cannot be read: such a window is treated as
    /// any other.
    bool AboveOwn(WindowHandle window);

private:
    bool FOwnRead = false;
    std::optional<std::uint32_t> FOwn;
};

/// Whether the desktop window manager hides the window though it counts as
/// visible (the shell's own surfaces, suspended Store apps). A window hidden
/// only because it is on another virtual desktop is not counted: it is the
/// user's own, as `desktops` tells. Asked only where the visible frame would
/// ask the manager.
bool IsWindowCloaked(WindowHandle window, TVirtualDesktops& desktops);

/// The monitor nearest to the window, with its work area; false when there
/// is none or its information cannot be read.
bool GetNearestMonitorInfo(WindowHandle window, MonitorInfo& info);

/// The extended frame bounds where the system and composition offer them,
/// otherwise the window rectangle.
bool GetVisibleFrame(WindowHandle window, Rect& frame);

/// Moves the window so that its visible frame lands on (x, y, x + width,
/// y + height); answers whether the platform's move succeeded.
bool MoveVisibleFrame(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      bool repaint);

}  // namespace tessel
