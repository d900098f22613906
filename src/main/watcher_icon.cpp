#include "main/watcher_icon.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "runtime/string_table.h"

namespace tessel {

namespace {

NotifyIconData IconRecord(WindowHandle window) {
    NotifyIconData data;
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = WatcherIconId;
    return data;
}

/// The record of the icon as shown: the program's own icon, the callback,
/// and the tooltip of the state.
NotifyIconData ShownIcon(WindowHandle window, bool paused) {
    NotifyIconData data = IconRecord(window);
    // Under version 4 the area shows the tooltip only when asked to.
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = WatcherIconMessage;
    // Shared: loaded once for the process and never destroyed, so that
    // every showing of the icon costs no handle.
    data.hIcon = Os().LoadImageW(u"MAINICON", IMAGE_ICON, Os().GetSystemMetrics(SM_CXSMICON),
                                 Os().GetSystemMetrics(SM_CYSMICON), LR_SHARED);
    const std::u16string tip = LoadResString(paused ? SWatcherPausedTip : SWatcherWatchingTip);
    std::copy_n(tip.begin(), std::min(tip.size(), std::size(data.szTip) - 1), data.szTip);
    return data;
}

/// A popup menu, destroyed with its guard.
class TPopupMenu {
public:
    TPopupMenu() : FHandle(Os().CreatePopupMenu()) {}
    ~TPopupMenu() {
        if (FHandle != 0) Os().DestroyMenu(FHandle);
    }
    TPopupMenu(const TPopupMenu&) = delete;
    TPopupMenu& operator=(const TPopupMenu&) = delete;

    MenuHandle Handle() const { return FHandle; }
    void Append(std::uint32_t flags, TWatcherCommand command, StringId text) {
        Os().AppendMenuW(FHandle, flags, command, LoadResString(text).c_str());
    }

private:
    MenuHandle FHandle;
};

}  // namespace

TWatcherIcon::TWatcherIcon(WindowHandle window)
    : FWindow(window), FTaskbarCreated(Os().RegisterWindowMessageW(u"TaskbarCreated")) {
    Add(false);
}

TWatcherIcon::~TWatcherIcon() {
    NotifyIconData data = IconRecord(FWindow);
    Os().Shell_NotifyIconW(NIM_DELETE, &data);
}

void TWatcherIcon::Add(bool paused) {
    NotifyIconData data = ShownIcon(FWindow, paused);
    if (!Os().Shell_NotifyIconW(NIM_ADD, &data)) return;
    // Version 4 words every click as one event that names the icon and the
    // point: WM_CONTEXTMENU for the right button and the menu key,
    // NIN_SELECT and NIN_KEYSELECT for the left button and Enter.
    data.uVersion = NOTIFYICON_VERSION_4;
    Os().Shell_NotifyIconW(NIM_SETVERSION, &data);
}

void TWatcherIcon::ShowPaused(bool paused) {
    NotifyIconData data = ShownIcon(FWindow, paused);
    Os().Shell_NotifyIconW(NIM_MODIFY, &data);
}

TWatcherCommand TrackWatcherMenu(WindowHandle window, Point at, bool paused, bool fixingAppearances) {
    TPopupMenu menu;
    menu.Append(MF_STRING, wcFixNow, SMenuFixNow);
    menu.Append(MF_STRING | (paused ? MF_CHECKED : 0), wcPause, SMenuPause);
    menu.Append(MF_STRING | (fixingAppearances ? MF_CHECKED : 0), wcFixAppearing, SMenuFixAppearing);
    Os().AppendMenuW(menu.Handle(), MF_SEPARATOR, 0, nullptr);
    menu.Append(MF_STRING, wcExit, SMenuExit);
    // A menu whose owner is not the foreground window does not close when
    // the user clicks elsewhere.
    Os().SetForegroundWindow(window);
    const std::uint32_t side = Os().GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const std::int32_t chosen =
        Os().TrackPopupMenuEx(menu.Handle(), TPM_RETURNCMD | TPM_RIGHTBUTTON | side, at.X, at.Y, window);
    // Without a message to the window in between, the menu opened again
    // while the window is still in the foreground would close at once.
    Os().PostMessageW(window, WM_NULL, 0, 0);
    const bool item = chosen == wcFixNow || chosen == wcPause || chosen == wcFixAppearing || chosen == wcExit;
    return item ? static_cast<TWatcherCommand>(chosen) : wcNone;
}

}  // namespace tessel
