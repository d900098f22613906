#pragma once
// The notification area and what a click on an icon there opens: the icon
// itself, the registered message by which Explorer says it has made the
// area anew, the program's icon image, and the popup menu.
#include <cstdint>

#include "platform/base.h"

namespace tessel {

using IconHandle = std::uintptr_t;
using MenuHandle = std::uintptr_t;

// GUID
struct Guid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};
};

// NOTIFYICONDATAW, field by field; uTimeout and uVersion share one field,
// named here for the one use the system makes of it.
struct NotifyIconData {
    std::uint32_t cbSize = 0;
    WindowHandle hWnd = 0;
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    IconHandle hIcon = 0;
    char16_t szTip[128] = {};
    std::uint32_t dwState = 0;
    std::uint32_t dwStateMask = 0;
    char16_t szInfo[256] = {};
    std::uint32_t uVersion = 0;
    char16_t szInfoTitle[64] = {};
    std::uint32_t dwInfoFlags = 0;
    Guid guidItem;
    IconHandle hBalloonIcon = 0;
};

constexpr std::uint32_t NIM_ADD = 0;
constexpr std::uint32_t NIM_MODIFY = 1;
constexpr std::uint32_t NIM_DELETE = 2;
constexpr std::uint32_t NIM_SETVERSION = 4;
constexpr std::uint32_t NIF_MESSAGE = 0x01;
constexpr std::uint32_t NIF_ICON = 0x02;
constexpr std::uint32_t NIF_TIP = 0x04;
constexpr std::uint32_t NIF_SHOWTIP = 0x80;
constexpr std::uint32_t NOTIFYICON_VERSION_4 = 4;
// What LOWORD(lParam) of an icon's callback message says under version 4;
// HIWORD(lParam) is the icon's id and wParam the anchor point (x, y as
// signed 16-bit halves).
constexpr std::uint32_t WM_CONTEXTMENU = 0x007B;
constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
constexpr std::uint32_t NIN_SELECT = 0x0400;
constexpr std::uint32_t NIN_KEYSELECT = 0x0401;

constexpr std::uint32_t IMAGE_ICON = 1;
constexpr std::uint32_t LR_SHARED = 0x8000;
constexpr std::int32_t SM_MENUDROPALIGNMENT = 40;
constexpr std::int32_t SM_CXSMICON = 49;
constexpr std::int32_t SM_CYSMICON = 50;

constexpr std::uint32_t MSGFLT_ALLOW = 1;
constexpr std::uint32_t TIME_NOSECONDS = 0x2;

constexpr std::uint32_t MF_STRING = 0x0000;
constexpr std::uint32_t MF_CHECKED = 0x0008;
constexpr std::uint32_t MF_SEPARATOR = 0x0800;
constexpr std::uint32_t TPM_LEFTALIGN = 0x0000;
constexpr std::uint32_t TPM_RIGHTBUTTON = 0x0002;
constexpr std::uint32_t TPM_RIGHTALIGN = 0x0008;
constexpr std::uint32_t TPM_RETURNCMD = 0x0100;

class NotificationAreaRole {
public:
    /// The same message for the same name in every process of the session;
    /// 0 on failure.
    virtual std::uint32_t RegisterWindowMessageW(const char16_t* name) = 0;
    virtual bool Shell_NotifyIconW(std::uint32_t message, NotifyIconData* data) = 0;
    /// An image of the program's own executable, by resource name; 0 when
    /// it has none.
    virtual IconHandle LoadImageW(const char16_t* name, std::uint32_t type, std::int32_t cx, std::int32_t cy,
                                  std::uint32_t flags) = 0;
    virtual bool SetForegroundWindow(WindowHandle window) = 0;
    /// 0 on failure.
    virtual MenuHandle CreatePopupMenu() = 0;
    virtual bool AppendMenuW(MenuHandle menu, std::uint32_t flags, std::uintptr_t id, const char16_t* text) = 0;
    /// Shows the menu and returns once it closes; with TPM_RETURNCMD the
    /// item chosen, 0 when none was.
    virtual std::int32_t TrackPopupMenuEx(MenuHandle menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                                          WindowHandle owner) = 0;
    virtual bool DestroyMenu(MenuHandle menu) = 0;
    /// Lets `message` reach `window` from programs at a lower integrity
    /// level (action MSGFLT_ALLOW). Windows Vista lacks the call; there the
    /// message is let through to the whole process with
    /// ChangeWindowMessageFilter, both resolved like the desktop window
    /// manager's, from the system folder's user32.dll.
    virtual bool ChangeWindowMessageFilterEx(WindowHandle window, std::uint32_t message, std::uint32_t action) = 0;
    /// The time of day now in the user's format, of the user's default
    /// locale; answers the units written with the terminating zero, 0 on
    /// failure.
    virtual int GetTimeFormatW(std::uint32_t flags, char16_t* buffer, int size) = 0;

protected:
    ~NotificationAreaRole() = default;
};

}  // namespace tessel
