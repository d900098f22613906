#include "main/watcher_icon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"

namespace tessel {
namespace {

class WatcherIconTest : public DesktopTest {
protected:
    std::u16string Tip() { return desktop.NotifyIcons.at(0).szTip; }

    const WindowHandle window = desktop.AddWindow({.ProcessId = desktop.OwnProcessId, .ClassName = u"TesselWatcher",
                                                   .Title = u"Tessel", .Visible = false});
};

TEST_F(WatcherIconTest, ShowsTheProgramsIconWithTheStateAsItsTooltipUntilItGoes) {
    {
        TWatcherIcon icon(window);
        ASSERT_EQ(desktop.NotifyIcons.size(), 1u);
        const NotifyIconData& shown = desktop.NotifyIcons[0];
        EXPECT_EQ(shown.hWnd, window);
        EXPECT_EQ(shown.uID, WatcherIconId);
        EXPECT_EQ(shown.uCallbackMessage, WatcherIconMessage);
        EXPECT_NE(shown.hIcon, 0u) << "the program's own icon";
        EXPECT_EQ(shown.uVersion, NOTIFYICON_VERSION_4);
        EXPECT_NE(shown.uFlags & NIF_SHOWTIP, 0u) << "version 4 shows no tooltip unless asked";
        EXPECT_EQ(Tip(), u"Tessel: watching");
        icon.ShowPaused(true);
        EXPECT_EQ(Tip(), u"Tessel: paused");
        icon.ShowPaused(false);
        EXPECT_EQ(Tip(), u"Tessel: watching");
    }
    EXPECT_TRUE(desktop.NotifyIcons.empty());

    desktop.DisplayLanguage = 0x0411;
    TWatcherIcon icon(window);
    EXPECT_EQ(Tip(), u"Tessel: 監視中");
}

TEST_F(WatcherIconTest, WithoutANotificationAreaItIsAddedOnceOneComes) {
    desktop.NotificationAreaMissing = true;
    TWatcherIcon icon(window);
    EXPECT_TRUE(desktop.NotifyIcons.empty());
    icon.ShowPaused(true);
    EXPECT_TRUE(desktop.NotifyIcons.empty());

    desktop.NotificationAreaMissing = false;
    EXPECT_EQ(icon.TaskbarCreated(), desktop.RegisterWindowMessageW(u"TaskbarCreated"));
    icon.Add(true);
    ASSERT_EQ(desktop.NotifyIcons.size(), 1u);
    EXPECT_EQ(Tip(), u"Tessel: paused");
    EXPECT_EQ(desktop.NotifyIcons[0].uVersion, NOTIFYICON_VERSION_4);
    icon.Add(true);
    EXPECT_EQ(desktop.NotifyIcons.size(), 1u) << "added again while it is there, it stays one icon";
}

struct MenuCase {
    const char* Name;
    bool Paused;
    std::u16string Choice;  // empty: closed without a choice
    TWatcherCommand Command;
    bool FixingAppearances = true;
};

const MenuCase MenuCases[] = {
    {"Fix now", false, u"&Fix now", wcFixNow},
    {"Pause", false, u"&Pause", wcPause},
    {"Pause again, to resume", true, u"&Pause", wcPause},
    {"the fix of windows that open off screen, to turn it off", false, u"Fix windows that &open off screen",
     wcFixAppearing},
    {"the same, to turn it on", true, u"Fix windows that &open off screen", wcFixAppearing, false},
    {"Exit", false, u"E&xit", wcExit},
    {"closed without a choice", false, u"", wcNone},
};

TEST_F(WatcherIconTest, TheMenuOffersFixNowPauseTheFixOfNewWindowsAndExitAndAnswersTheChoice) {
    for (const MenuCase& c : MenuCases) {
        SCOPED_TRACE(c.Name);
        desktop.ShownMenus.clear();
        desktop.Foreground = 0;
        desktop.MenuChoices = {c.Choice};
        EXPECT_EQ(TrackWatcherMenu(window, {-300, 1050}, c.Paused, c.FixingAppearances), c.Command);
        ASSERT_EQ(desktop.ShownMenus.size(), 1u);
        const SimulatedDesktop::SimShownMenu& menu = desktop.ShownMenus[0];
        const std::vector<SimulatedDesktop::SimMenuItem> items{
            {MF_STRING, wcFixNow, u"&Fix now"},
            {c.Paused ? MF_CHECKED : MF_STRING, wcPause, u"&Pause"},
            {c.FixingAppearances ? MF_CHECKED : MF_STRING, wcFixAppearing, u"Fix windows that &open off screen"},
            {MF_SEPARATOR, 0, u""},
            {MF_STRING, wcExit, u"E&xit"}};
        EXPECT_EQ(menu.Items, items);
        EXPECT_EQ(menu.At, (Point{-300, 1050})) << "at the point the click gave";
        EXPECT_EQ(menu.Owner, window);
        EXPECT_TRUE(menu.OwnerInForeground) << "else the menu stays open when the user clicks elsewhere";
        EXPECT_NE(menu.Flags & TPM_RETURNCMD, 0u);
        EXPECT_TRUE(desktop.Menus.empty()) << "the menu is destroyed";
    }
}

TEST_F(WatcherIconTest, TheMenuSpeaksTheUsersLanguage) {
    desktop.DisplayLanguage = 0x0411;
    desktop.MenuChoices = {u"一時停止(&P)"};
    EXPECT_EQ(TrackWatcherMenu(window, {0, 0}, false, true), wcPause);
    ASSERT_EQ(desktop.ShownMenus.size(), 1u);
    std::vector<std::u16string> texts;
    for (const SimulatedDesktop::SimMenuItem& item : desktop.ShownMenus[0].Items) texts.push_back(item.Text);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"今すぐ戻す(&F)", u"一時停止(&P)", u"画面外に開くウィンドウを戻す(&O)", u"",
                                                  u"終了(&X)"}));
}

}  // namespace
}  // namespace tessel
