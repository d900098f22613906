#pragma once
// The desktop as a pass sees it: top-level windows, their texts and frames,
// the monitors, the desktop window manager, the shell's docked bars and the
// virtual desktops (through COM).
#include <cstdint>

#include "platform/base.h"

namespace tessel {

using ComObject = std::uintptr_t;  // an interface pointer, kept opaque above the seam

// MONITORINFO
struct MonitorInfo {
    std::uint32_t cbSize = 0;
    Rect rcMonitor;
    Rect rcWork;
    std::uint32_t dwFlags = 0;
};
constexpr std::uint32_t MonitorInfoSize = 40;

// APPBARDATA
struct AppBarData {
    std::uint32_t cbSize = 0;
    WindowHandle hWnd = 0;
    std::uint32_t uCallbackMessage = 0;
    std::uint32_t uEdge = 0;
    Rect rc;
    std::intptr_t lParam = 0;
};
// sizeof(APPBARDATA) on the target.
constexpr std::uint32_t AppBarDataSize = sizeof(void*) == 4 ? 36 : 48;

constexpr std::uint32_t MONITOR_DEFAULTTONEAREST = 2;
constexpr std::uint32_t MDT_EFFECTIVE_DPI = 0;
constexpr HResult E_NOTIMPL = static_cast<HResult>(0x80004001);
constexpr std::uint32_t GA_PARENT = 1;
constexpr std::uint32_t DWMWA_EXTENDED_FRAME_BOUNDS = 9;
constexpr std::uint32_t DWMWA_CLOAKED = 14;
constexpr std::uint32_t MONITORINFOF_PRIMARY = 1;
constexpr std::uint32_t ABM_GETAUTOHIDEBAR = 7;
constexpr std::uint32_t ABM_GETAUTOHIDEBAREX = 11;
constexpr std::uint32_t ABE_LEFT = 0;
constexpr std::uint32_t ABE_BOTTOM = 3;
constexpr std::uint32_t COINIT_APARTMENTTHREADED = 2;
constexpr std::uint32_t COINIT_DISABLE_OLE1DDE = 4;
constexpr std::int32_t SM_XVIRTUALSCREEN = 76;
constexpr std::int32_t SM_YVIRTUALSCREEN = 77;
constexpr std::int32_t SM_CXVIRTUALSCREEN = 78;
constexpr std::int32_t SM_CYVIRTUALSCREEN = 79;
constexpr std::uint32_t WM_NULL = 0;
constexpr std::uint32_t SMTO_ABORTIFHUNG = 2;
// What the launch follow-up reads of a window.
constexpr std::uint32_t GW_OWNER = 4;
constexpr std::int32_t GWL_STYLE = -16;
constexpr std::int32_t GWL_EXSTYLE = -20;
constexpr std::uint32_t WS_CAPTION = 0x00C00000;
constexpr std::uint32_t WS_CHILD = 0x40000000;
constexpr std::uint32_t WS_EX_APPWINDOW = 0x00040000;

/// Called once per top-level window by `EnumWindows`; answering false ends
/// the enumeration.
using EnumWindowsProc = bool (*)(WindowHandle window, std::intptr_t param);
/// Called once per monitor by `EnumDisplayMonitors`; answering false ends
/// the enumeration.
using MonitorEnumProc = bool (*)(MonitorHandle monitor, std::intptr_t param);

class DesktopRole {
public:
    // Window texts: at most size - 1 units and a terminating zero.
    virtual int GetWindowTextW(WindowHandle window, char16_t* buffer, int size) = 0;
    virtual int GetClassNameW(WindowHandle window, char16_t* buffer, int size) = 0;

    // Windows and monitors.
    virtual bool EnumWindows(EnumWindowsProc proc, std::intptr_t param) = 0;
    virtual std::uint32_t GetWindowThreadProcessId(WindowHandle window, std::uint32_t* processId) = 0;
    virtual bool IsWindowVisible(WindowHandle window) = 0;
    virtual bool IsIconic(WindowHandle window) = 0;
    virtual bool IsZoomed(WindowHandle window) = 0;
    virtual MonitorHandle MonitorFromWindow(WindowHandle window, std::uint32_t flags) = 0;
    virtual bool GetMonitorInfoW(MonitorHandle monitor, MonitorInfo* info) = 0;
    /// Every monitor of the desktop.
    virtual bool EnumDisplayMonitors(MonitorEnumProc proc, std::intptr_t param) = 0;
    /// shcore.dll's, from Windows 8.1 on; where the system lacks it, a
    /// failure (E_NOTIMPL) instead of a raise, as the caller has a fallback.
    virtual HResult GetDpiForMonitor(MonitorHandle monitor, std::uint32_t type, std::uint32_t* dpiX,
                                     std::uint32_t* dpiY) = 0;
    virtual WindowHandle GetAncestor(WindowHandle window, std::uint32_t flags) = 0;
    virtual WindowHandle GetDesktopWindow() = 0;
    virtual bool GetWindowRect(WindowHandle window, Rect* rect) = 0;
    virtual bool MoveWindow(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height, bool repaint) = 0;
    virtual std::int32_t GetSystemMetrics(std::int32_t index) = 0;
    /// Non-zero when the window's thread handled the message within
    /// `timeout` milliseconds; `result` receives its answer.
    virtual bool SendMessageTimeoutW(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t lParam, std::uint32_t flags, std::uint32_t timeout,
                                     std::uintptr_t* result) = 0;
    virtual WindowHandle GetForegroundWindow() = 0;
    virtual WindowHandle GetWindow(WindowHandle window, std::uint32_t command) = 0;
    virtual std::int32_t GetWindowLongW(WindowHandle window, std::int32_t index) = 0;

    // Desktop window manager, resolved from the system folder's dwmapi.dll on
    // the first call of each function; a module or function that cannot be
    // resolved raises EExternalException with code C06D007E or C06D007F.
    virtual HResult DwmIsCompositionEnabled(std::int32_t* enabled) = 0;
    virtual HResult DwmGetWindowAttribute(WindowHandle window, std::uint32_t attribute, void* value,
                                          std::uint32_t size) = 0;

    // The shell's bars docked at the monitors' edges (shell32).
    virtual std::uintptr_t SHAppBarMessage(std::uint32_t message, AppBarData* data) = 0;

    // COM, resolved like the desktop window manager's functions, from the
    // system folder's ole32.dll, with the same failures.
    virtual HResult CoInitializeEx(std::uint32_t flags) = 0;
    virtual void CoUninitialize() = 0;
    /// CoCreateInstance of the shell's VirtualDesktopManager for its
    /// IVirtualDesktopManager; `*manager` is 0 unless the answer is S_OK.
    virtual HResult CreateVirtualDesktopManager(ComObject* manager) = 0;
    virtual HResult IsWindowOnCurrentVirtualDesktop(ComObject manager, WindowHandle window,
                                                    std::int32_t* onCurrent) = 0;
    /// IUnknown::Release.
    virtual void Release(ComObject object) = 0;

protected:
    ~DesktopRole() = default;
};

/// COM on the calling thread for the life of the object, in the apartment
/// the shell's objects expect. A thread that already has COM keeps it; each
/// successful initialisation, S_FALSE included, is balanced on release.
class TComApartment {
public:
    TComApartment();
    ~TComApartment();
    TComApartment(const TComApartment&) = delete;
    TComApartment& operator=(const TComApartment&) = delete;

private:
    bool FInitialised;
};

}  // namespace tessel
