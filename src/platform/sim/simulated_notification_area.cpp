#include "platform/sim/simulated_support.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tessel {

namespace {

constexpr IconHandle MainIcon = 0x5000;

std::intptr_t MakeLong(std::uint32_t low, std::uint32_t high) {
    return static_cast<std::intptr_t>((low & 0xFFFF) | (high & 0xFFFF) << 16);
}

}  // namespace

void SimulatedDesktop::ClickNotifyIcon(std::uint64_t at, std::vector<std::uint32_t> events) {
    PostChange({at, 0, 0, 0, [this, events = std::move(events)] {
                    if (NotifyIcons.empty()) return;
                    const NotifyIconData& icon = NotifyIcons.front();
                    for (const std::uint32_t event : events) {
                        if (icon.uVersion == NOTIFYICON_VERSION_4)
                            PostMessageW(icon.hWnd, icon.uCallbackMessage,
                                         static_cast<std::uintptr_t>(MakeLong(static_cast<std::uint32_t>(Pointer.X),
                                                                              static_cast<std::uint32_t>(Pointer.Y))),
                                         MakeLong(event, icon.uID));
                        else if (event != WM_CONTEXTMENU && event != NIN_KEYSELECT && event != NIN_SELECT)
                            PostMessageW(icon.hWnd, icon.uCallbackMessage, icon.uID, event);
                    }
                }});
}

void SimulatedDesktop::RestartExplorer(std::uint64_t at) {
    PostChange({at, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0,
                [this] {
                    NotifyIcons.clear();
                    LiveManagers.clear();
                },
                true});
}

std::uint32_t SimulatedDesktop::RegisterWindowMessageW(const char16_t* name) {
    return RegisteredMessages.emplace(name, 0xC100 + static_cast<std::uint32_t>(RegisteredMessages.size()))
        .first->second;
}

bool SimulatedDesktop::Shell_NotifyIconW(std::uint32_t message, NotifyIconData* data) {
    if (NotificationAreaMissing || data->cbSize != sizeof(NotifyIconData)) return false;
    const auto icon = std::find_if(NotifyIcons.begin(), NotifyIcons.end(), [&](const NotifyIconData& shown) {
        return shown.hWnd == data->hWnd && shown.uID == data->uID;
    });
    if (message == NIM_ADD) {
        if (icon != NotifyIcons.end() || Find(data->hWnd) == nullptr) return false;
        NotifyIcons.push_back(NotifyIconData{.cbSize = data->cbSize, .hWnd = data->hWnd, .uID = data->uID});
        return Shell_NotifyIconW(NIM_MODIFY, data);
    }
    if (icon == NotifyIcons.end()) return false;
    switch (message) {
    case NIM_MODIFY:
        if (data->uFlags & NIF_MESSAGE) icon->uCallbackMessage = data->uCallbackMessage;
        if (data->uFlags & NIF_ICON) icon->hIcon = data->hIcon;
        if (data->uFlags & NIF_TIP) std::copy(std::begin(data->szTip), std::end(data->szTip), icon->szTip);
        // The flags that say how the icon shows stay for the tests to read.
        icon->uFlags = data->uFlags;
        return true;
    case NIM_DELETE:
        NotifyIcons.erase(icon);
        return true;
    case NIM_SETVERSION:
        icon->uVersion = data->uVersion;
        return data->uVersion <= NOTIFYICON_VERSION_4;
    default:
        return false;
    }
}

IconHandle SimulatedDesktop::LoadImageW(const char16_t* name, std::uint32_t type, std::int32_t, std::int32_t,
                                        std::uint32_t) {
    return type == IMAGE_ICON && std::u16string_view(name) == u"MAINICON" ? MainIcon : 0;
}

bool SimulatedDesktop::SetForegroundWindow(WindowHandle window) {
    if (Find(window) == nullptr) return false;
    Foreground = window;
    return true;
}

MenuHandle SimulatedDesktop::CreatePopupMenu() {
    NextMenu += 4;
    Menus[NextMenu];
    return NextMenu;
}

bool SimulatedDesktop::AppendMenuW(MenuHandle menu, std::uint32_t flags, std::uintptr_t id, const char16_t* text) {
    const auto found = Menus.find(menu);
    if (found == Menus.end()) return false;
    found->second.push_back({flags, id, text != nullptr ? text : u""});
    return true;
}

std::int32_t SimulatedDesktop::TrackPopupMenuEx(MenuHandle menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                                                WindowHandle owner) {
    const auto found = Menus.find(menu);
    if (found == Menus.end() || Find(owner) == nullptr) return 0;
    ShownMenus.push_back({found->second, {x, y}, flags, owner, Foreground == owner});
    std::u16string choice;
    if (!MenuChoices.empty()) {
        choice = std::move(MenuChoices.front());
        MenuChoices.erase(MenuChoices.begin());
    }
    for (const SimMenuItem& item : found->second)
        if (!choice.empty() && item.Text == choice && (flags & TPM_RETURNCMD) != 0)
            return static_cast<std::int32_t>(item.Id);
    return 0;
}

bool SimulatedDesktop::DestroyMenu(MenuHandle menu) { return Menus.erase(menu) != 0; }

bool SimulatedDesktop::ChangeWindowMessageFilterEx(WindowHandle window, std::uint32_t message, std::uint32_t action) {
    if (Find(window) == nullptr || action != MSGFLT_ALLOW) return false;
    AllowedMessages.insert({window, message});
    return true;
}

int SimulatedDesktop::GetTimeFormatW(std::uint32_t, char16_t* buffer, int size) {
    if (TimeFormatFails) return 0;
    const std::uint64_t minutes = (TimeOfDayAtStart + Clock) / 60000 % (24 * 60);
    const std::string text = std::to_string(minutes / 60) + ":" + (minutes % 60 < 10 ? "0" : "") +
                             std::to_string(minutes % 60);
    return CopyOut(std::u16string(text.begin(), text.end()), buffer, size) + 1;
}

}  // namespace tessel
