#include "platform/win32/win32_support.h"

#include <shellapi.h>

#include <cstddef>

namespace tessel {

static_assert(sizeof(Guid) == sizeof(GUID));
// NOTIFYICONDATAW holds handles: 956 bytes in the 32-bit build, 976 in the
// 64-bit one.
static_assert(sizeof(NotifyIconData) == sizeof(NOTIFYICONDATAW) &&
              sizeof(NOTIFYICONDATAW) == (sizeof(void*) == 4 ? 956 : 976));
static_assert(offsetof(NotifyIconData, hWnd) == offsetof(NOTIFYICONDATAW, hWnd) &&
              offsetof(NotifyIconData, hIcon) == offsetof(NOTIFYICONDATAW, hIcon) &&
              offsetof(NotifyIconData, szTip) == offsetof(NOTIFYICONDATAW, szTip) &&
              offsetof(NotifyIconData, uVersion) == offsetof(NOTIFYICONDATAW, uVersion) &&
              offsetof(NotifyIconData, guidItem) == offsetof(NOTIFYICONDATAW, guidItem) &&
              offsetof(NotifyIconData, hBalloonIcon) == offsetof(NOTIFYICONDATAW, hBalloonIcon));

namespace {

SystemLibrary User32{L"user32.dll", nullptr};

using ChangeWindowMessageFilterExFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
using ChangeWindowMessageFilterFn = BOOL(WINAPI*)(UINT, DWORD);
ChangeWindowMessageFilterExFn ChangeWindowMessageFilterExSlot = nullptr;
ChangeWindowMessageFilterFn ChangeWindowMessageFilterSlot = nullptr;

}  // namespace

std::uint32_t Win32Platform::RegisterWindowMessageW(const char16_t* name) { return ::RegisterWindowMessageW(W(name)); }

bool Win32Platform::Shell_NotifyIconW(std::uint32_t message, NotifyIconData* data) {
    return ::Shell_NotifyIconW(message, reinterpret_cast<NOTIFYICONDATAW*>(data)) != FALSE;
}

IconHandle Win32Platform::LoadImageW(const char16_t* name, std::uint32_t type, std::int32_t cx, std::int32_t cy,
                                     std::uint32_t flags) {
    return reinterpret_cast<IconHandle>(::LoadImageW(::GetModuleHandleW(nullptr), W(name), type, cx, cy, flags));
}

bool Win32Platform::SetForegroundWindow(WindowHandle window) { return ::SetForegroundWindow(Hwnd(window)) != FALSE; }

MenuHandle Win32Platform::CreatePopupMenu() { return reinterpret_cast<MenuHandle>(::CreatePopupMenu()); }

bool Win32Platform::AppendMenuW(MenuHandle menu, std::uint32_t flags, std::uintptr_t id, const char16_t* text) {
    return ::AppendMenuW(reinterpret_cast<HMENU>(menu), flags, id, W(text)) != FALSE;
}

std::int32_t Win32Platform::TrackPopupMenuEx(MenuHandle menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                                             WindowHandle owner) {
    return ::TrackPopupMenuEx(reinterpret_cast<HMENU>(menu), flags, x, y, Hwnd(owner), nullptr);
}

bool Win32Platform::DestroyMenu(MenuHandle menu) { return ::DestroyMenu(reinterpret_cast<HMENU>(menu)) != FALSE; }

bool Win32Platform::ChangeWindowMessageFilterEx(WindowHandle window, std::uint32_t message, std::uint32_t action) {
    const ChangeWindowMessageFilterExFn perWindow =
        OptionalSystemFunction(ChangeWindowMessageFilterExSlot, User32, "ChangeWindowMessageFilterEx");
    if (perWindow != nullptr) return perWindow(Hwnd(window), message, action, nullptr) != FALSE;
    // MSGFLT_ADD of the older call has MSGFLT_ALLOW's value.
    return SystemFunction(ChangeWindowMessageFilterSlot, User32, "ChangeWindowMessageFilter")(message, action) !=
           FALSE;
}

int Win32Platform::GetTimeFormatW(std::uint32_t flags, char16_t* buffer, int size) {
    return ::GetTimeFormatW(LOCALE_USER_DEFAULT, flags, nullptr, nullptr, W(buffer), size);
}

}  // namespace tessel
