#include "main/watcher_icon.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "runtime/string_table.h"
#include "runtime/text_format.h"
#include "runtime/top_level_handler.h"

namespace tessel {

namespace {

NotifyIconData IconRecord(WindowHandle window) {
    NotifyIconData data;
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = WatcherIconId;
    return data;
}

void RemoveIcon(WindowHandle window) {
    NotifyIconData data = IconRecord(window);
    Os().Shell_NotifyIconW(NIM_DELETE, &data);
}

// The window of the icon shown, for the end of a run that does not unwind.
WindowHandle ShownIconWindow = 0;

void RemoveShownIcon() { RemoveIcon(ShownIconWindow); }

/// The record of the icon as shown: the program's own icon, the callback,
/// and the tooltip of the state and the last outcome.
NotifyIconData ShownIcon(WindowHandle window, bool paused, const std::u16string& outcome) {
    NotifyIconData data = IconRecord(window);
    // Under version 4 the area shows the tooltip only when asked to.
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = WatcherIconMessage;
    // Shared: loaded once for the process and never destroyed, so that
    // every showing of the icon costs no handle.
    data.hIcon = Os().LoadImageW(u"MAINICON", IMAGE_ICON, Os().GetSystemMetrics(SM_CXSMICON),
                                 Os().GetSystemMetrics(SM_CYSMICON), LR_SHARED);
    std::u16string tip = LoadResString(paused ? SWatcherPausedTip : SWatcherWatchingTip);
    if (!outcome.empty()) tip = FormatText(LoadResString(STipWithOutcome), {tip, outcome});
    std::copy_n(tip.begin(), std::min(tip.size(), std::size(data.szTip) - 1), data.szTip);
    return data;
}

/// "10:42: 2 windows moved, 1 could not be", in the user's time format.
std::u16string OutcomeLine(int moved, int notMoved) {
    std::u16string counts;
    if (moved == 0)
        counts = FormatText(LoadResString(notMoved == 1 ? SNotMovedOne : SNotMovedMany), {notMoved});
    else if (notMoved == 0)
        counts = FormatText(LoadResString(moved == 1 ? SMovedOne : SMovedMany), {moved});
    else
        counts = FormatText(LoadResString(moved == 1 ? SMovedOneNotMoved : SMovedManyNotMoved), {moved, notMoved});
    char16_t time[64] = {};
    // Without the time the line still says what happened.
    if (Os().GetTimeFormatW(TIME_NOSECONDS, time, static_cast<int>(std::size(time))) <= 0) return counts;
    return FormatText(u"%0:s: %1:s", {std::u16string_view(time), counts});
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
    // A watcher run as administrator would never hear a new Explorer, which
    // runs with the user's rights, and its icon would be lost for good.
    Os().ChangeWindowMessageFilterEx(window, FTaskbarCreated, MSGFLT_ALLOW);
    ShownIconWindow = window;
    SetLastStep(&RemoveShownIcon);
    Add();
}

TWatcherIcon::~TWatcherIcon() {
    SetLastStep(nullptr);
    RemoveIcon(FWindow);
}

void TWatcherIcon::Add() {
    NotifyIconData data = ShownIcon(FWindow, FPaused, FOutcome);
    if (!Os().Shell_NotifyIconW(NIM_ADD, &data)) return;
    // Version 4 words every click as one event that names the icon and the
    // point: WM_CONTEXTMENU for the right button and the menu key,
    // NIN_SELECT and NIN_KEYSELECT for the left button and Enter.
    data.uVersion = NOTIFYICON_VERSION_4;
    Os().Shell_NotifyIconW(NIM_SETVERSION, &data);
}

void TWatcherIcon::ShowPaused(bool paused) {
    FPaused = paused;
    Show(NIM_MODIFY);
}

void TWatcherIcon::ShowOutcome(int moved, int notMoved) {
    if (moved == 0 && notMoved == 0) return;
    FOutcome = OutcomeLine(moved, notMoved);
    Show(NIM_MODIFY);
}

void TWatcherIcon::Show(std::uint32_t message) {
    NotifyIconData data = ShownIcon(FWindow, FPaused, FOutcome);
    Os().Shell_NotifyIconW(message, &data);
}

TWatcherCommand TrackWatcherMenu(WindowHandle window, Point at, TWatcherMenuState state) {
    // The items above the separator, in the menu's order; Exit comes last.
    const struct {
        TWatcherCommand Command;
        StringId Text;
        bool Checked;
    } items[] = {
        {wcFixNow, SMenuFixNow, false},
        {wcPause, SMenuPause, state.Paused},
        {wcFixAppearing, SMenuFixAppearing, state.FixingAppearances},
        {wcStartWithWindows, SMenuStartWithWindows, state.StartsWithWindows},
    };
    TPopupMenu menu;
    for (const auto& item : items) menu.Append(MF_STRING | (item.Checked ? MF_CHECKED : 0), item.Command, item.Text);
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
    if (chosen == wcExit) return wcExit;
    for (const auto& item : items)
        if (chosen == static_cast<std::int32_t>(item.Command)) return item.Command;
    return wcNone;
}

}  // namespace tessel
