/*
 * Tests for the notification-area icon the watcher shows and for its context menu, all run on the
 * simulated desktop of DesktopTest. Each test makes a TWatcherIcon for a hidden window of Tessel's
 * own process and reads back what the desktop holds in NotifyIcons, whose first entry's tip
 * carries the state and the last outcome. The icon adds itself when made and is gone after it is
 * destroyed or the process ends. The menu tests script the user's choice through MenuChoices, call
 * TrackWatcherMenu, and compare the items, flags, position and owner the desktop recorded with the
 * command returned.
 */
#include "main/watcher_icon.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "runtime/exception.h"
#include "runtime/top_level_handler.h"

namespace tessel {
namespace {

class WatcherIconTest : public DesktopTest {
protected:
    // Reads the tip of the first icon. at() throws instead of reading past the end, so a test that
    // expects no icon must not call this.
    std::u16string Tip() { return desktop.NotifyIcons.at(0).szTip; }

    // The hidden window of Tessel's own process that every icon in these tests is attached to. The
    // fixture makes it anew for each test.
    const WindowHandle window = desktop.AddWindow({.ProcessId = desktop.OwnProcessId, .ClassName = u"TesselWatcher",
                                                   .Title = u"Tessel", .Visible = false});
};

TEST_F(WatcherIconTest, ShowsTheProgramsIconWithTheStateAsItsTooltipUntilItGoes) {
    {
        // Scoped so that the icon's destructor runs before the check, after the block, that no
        // icon is left.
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

    // Under this display language the state word of the tip is expected in Japanese, while the
    // program's name stays as it is.
    desktop.DisplayLanguage = 0x0411;
    TWatcherIcon icon(window);
    EXPECT_EQ(Tip(), u"Tessel: 監視中");
}

// A fault that the outermost handler takes, or the terminate handler, ends
// the process without unwinding: the icon goes first, before the report's
// box, whose loop would still deliver its clicks.
TEST_F(WatcherIconTest, AnEndWithoutUnwindingRemovesTheIconBeforeTheReport) {
    // Held in an optional so that the icon can still be destroyed after the simulated end of the
    // process, to show that its destructor leaves the list empty.
    std::optional<TWatcherIcon> icon(std::in_place, window);
    // Starts at a count no icon list here reaches, so the check below fails if no message box was
    // shown at all.
    std::size_t iconsAtTheBox = 99;
    desktop.OnMessageBox = [&] { iconsAtTheBox = desktop.NotifyIcons.size(); };
    try {
        // On the simulated platform the end of the process is thrown as SimProcessExit, so the
        // test goes on after it.
        ReportUnhandledException(EWatchError(u"fault"), nullptr);
    } catch (const SimProcessExit& exit) {
        EXPECT_EQ(exit.ExitCode, 1u);
    }
    EXPECT_EQ(iconsAtTheBox, 0u);
    EXPECT_TRUE(desktop.NotifyIcons.empty());
    icon.reset();
    EXPECT_TRUE(desktop.NotifyIcons.empty());
}

TEST_F(WatcherIconTest, WithoutANotificationAreaItIsAddedOnceOneComes) {
    // With no notification area, neither adding the icon nor changing its tip leaves an entry, but
    // the icon keeps the paused state for a later Add.
    desktop.NotificationAreaMissing = true;
    TWatcherIcon icon(window);
    EXPECT_TRUE(desktop.NotifyIcons.empty());
    icon.ShowPaused(true);
    EXPECT_TRUE(desktop.NotifyIcons.empty());

    desktop.NotificationAreaMissing = false;
    // The registered message id that the window must answer by calling Add again once a taskbar
    // appears.
    EXPECT_EQ(icon.TaskbarCreated(), desktop.RegisterWindowMessageW(u"TaskbarCreated"));
    icon.Add();
    ASSERT_EQ(desktop.NotifyIcons.size(), 1u);
    EXPECT_EQ(Tip(), u"Tessel: paused");
    EXPECT_EQ(desktop.NotifyIcons[0].uVersion, NOTIFYICON_VERSION_4);
    icon.Add();
    EXPECT_EQ(desktop.NotifyIcons.size(), 1u) << "added again while it is there, it stays one icon";
}

// What the watcher last did stays under its state, also through a pause and
// a new Explorer, until the next pass that moves, or fails to move, a window.
TEST_F(WatcherIconTest, TheTooltipTellsTheLastOutcomeUnderTheState) {
    const struct {
        const char* What;
        std::uint16_t Language;
        int Moved, NotMoved;
        std::u16string Tip;
    } cases[] = {
        {"one moved", 0x0409, 1, 0, u"Tessel: watching — 10:00: 1 window moved"},
        {"several moved", 0x0409, 2, 0, u"Tessel: watching — 10:00: 2 windows moved"},
        {"moved and not", 0x0409, 2, 1, u"Tessel: watching — 10:00: 2 windows moved, 1 could not be"},
        {"one moved and several not", 0x0409, 1, 3, u"Tessel: watching — 10:00: 1 window moved, 3 could not be"},
        {"none could be", 0x0409, 0, 1, u"Tessel: watching — 10:00: 1 window could not be moved"},
        {"several could not be", 0x0409, 0, 4, u"Tessel: watching — 10:00: 4 windows could not be moved"},
        {"in Japanese", 0x0411, 2, 1, u"Tessel: 監視中 — 10:00: 2 個のウィンドウを移動、1 個は移動できませんでした"},
        {"in Japanese, none could be", 0x0411, 0, 1, u"Tessel: 監視中 — 10:00: 1 個のウィンドウを移動できませんでした"},
    };
    // A fresh icon for each case, so each tip shows one outcome. The simulated clock at its start
    // reads as 10:00 in these tips.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        desktop.DisplayLanguage = c.Language;
        TWatcherIcon icon(window);
        icon.ShowOutcome(c.Moved, c.NotMoved);
        EXPECT_EQ(Tip(), c.Tip);
    }

    desktop.DisplayLanguage = 0x0409;
    TWatcherIcon icon(window);
    EXPECT_EQ(Tip(), u"Tessel: watching") << "no line before the first outcome";
    icon.ShowOutcome(3, 0);
    // Two hours and five minutes after the start, shown as 12:05 once the next outcome is set. The
    // pass between, which moved nothing, must keep the 10:00 line.
    desktop.Clock = 2 * 60 * 60 * 1000 + 5 * 60 * 1000;
    icon.ShowOutcome(0, 0);
    EXPECT_EQ(Tip(), u"Tessel: watching — 10:00: 3 windows moved") << "a pass that did nothing leaves the line";
    icon.ShowPaused(true);
    EXPECT_EQ(Tip(), u"Tessel: paused — 10:00: 3 windows moved");
    desktop.NotifyIcons.clear();  // a new Explorer
    icon.Add();
    EXPECT_EQ(Tip(), u"Tessel: paused — 10:00: 3 windows moved") << "the line survives the icon's re-adding";
    icon.ShowOutcome(1, 0);
    EXPECT_EQ(Tip(), u"Tessel: paused — 12:05: 1 window moved");
    // With time formatting failing, the line drops its time and dash but still gives both counts.
    desktop.TimeFormatFails = true;
    icon.ShowOutcome(99999, 99999);
    EXPECT_EQ(Tip(), u"Tessel: paused — 99999 windows moved, 99999 could not be") << "without the time";
    desktop.TimeFormatFails = false;
    // The longest line fits the tooltip's 127 characters whole.
    const std::pair<std::uint16_t, std::u16string> longest[] = {
        {0x0409, u"2147483647 could not be"}, {0x0411, u"2147483647 個は移動できませんでした"}};
    for (const auto& [language, end] : longest) {
        desktop.DisplayLanguage = language;
        // Twenty-three hours after the start, with the largest int for both counts: the longest
        // outcome line, whose end must not be cut off by the tooltip's length.
        desktop.Clock = 23 * 60 * 60 * 1000;
        icon.ShowOutcome(2147483647, 2147483647);
        EXPECT_TRUE(Tip().ends_with(end)) << Narrow(Tip());
    }
}

// One menu case: the state the menu opens with, the item text the simulated user picks, and the
// command TrackWatcherMenu must return for it.
struct MenuCase {
    const char* Name;
    TWatcherMenuState State;
    std::u16string Choice;  // empty: closed without a choice
    TWatcherCommand Command;
};

// Each state flag is tried both clear and set, since the check marks follow from it. Choosing a
// ticked item returns the same command as choosing it unticked.
const MenuCase MenuCases[] = {
    {"Fix now", {}, u"&Fix now", wcFixNow},
    {"Pause", {}, u"&Pause", wcPause},
    {"Pause again, to resume", {.Paused = true}, u"&Pause", wcPause},
    {"the fix of windows that open off screen, to turn it on", {}, u"Fix windows that &open off screen",
     wcFixAppearing},
    {"the same, to turn it off", {.FixingAppearances = true}, u"Fix windows that &open off screen", wcFixAppearing},
    {"Start with Windows", {}, u"&Start with Windows", wcStartWithWindows},
    {"Start with Windows again, to stop", {.StartsWithWindows = true}, u"&Start with Windows", wcStartWithWindows},
    {"all ticked", {true, true, true}, u"&Fix now", wcFixNow},
    {"Exit", {}, u"E&xit", wcExit},
    {"closed without a choice", {}, u"", wcNone},
};

TEST_F(WatcherIconTest, TheMenuOffersItsItemsWithTheirCheckMarksAndAnswersTheChoice) {
    for (const MenuCase& c : MenuCases) {
        SCOPED_TRACE(c.Name);
        desktop.ShownMenus.clear();
        // Cleared so that the check that the owner was in the foreground can pass only if the call
        // itself brought it there.
        desktop.Foreground = 0;
        desktop.MenuChoices = {c.Choice};
        EXPECT_EQ(TrackWatcherMenu(window, {-300, 1050}, c.State), c.Command);
        ASSERT_EQ(desktop.ShownMenus.size(), 1u);
        const SimulatedDesktop::SimShownMenu& menu = desktop.ShownMenus[0];
        // The expected items in menu order, with a separator of id 0 before Exit, and MF_CHECKED
        // in place of MF_STRING for each flag that is set.
        const std::vector<SimulatedDesktop::SimMenuItem> items{
            {MF_STRING, wcFixNow, u"&Fix now"},
            {c.State.Paused ? MF_CHECKED : MF_STRING, wcPause, u"&Pause"},
            {c.State.FixingAppearances ? MF_CHECKED : MF_STRING, wcFixAppearing, u"Fix windows that &open off screen"},
            {c.State.StartsWithWindows ? MF_CHECKED : MF_STRING, wcStartWithWindows, u"&Start with Windows"},
            {MF_SEPARATOR, 0, u""},
            {MF_STRING, wcExit, u"E&xit"}};
        EXPECT_EQ(menu.Items, items);
        EXPECT_EQ(menu.At, (Point{-300, 1050})) << "at the point the click gave";
        EXPECT_EQ(menu.Owner, window);
        EXPECT_TRUE(menu.OwnerInForeground) << "else the menu stays open when the user clicks elsewhere";
        // TPM_RETURNCMD makes the chosen item's id the return value instead of a posted
        // WM_COMMAND, which is how the choice comes back as a command.
        EXPECT_NE(menu.Flags & TPM_RETURNCMD, 0u);
        EXPECT_TRUE(desktop.Menus.empty()) << "the menu is destroyed";
    }
}

TEST_F(WatcherIconTest, TheMenuSpeaksTheUsersLanguage) {
    desktop.DisplayLanguage = 0x0411;
    // The choice is given in Japanese, so it matches only if the menu was built in that language.
    desktop.MenuChoices = {u"一時停止(&P)"};
    EXPECT_EQ(TrackWatcherMenu(window, {0, 0}, {}), wcPause);
    ASSERT_EQ(desktop.ShownMenus.size(), 1u);
    std::vector<std::u16string> texts;
    for (const SimulatedDesktop::SimMenuItem& item : desktop.ShownMenus[0].Items) texts.push_back(item.Text);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"今すぐ戻す(&F)", u"一時停止(&P)", u"画面外に開くウィンドウを戻す(&O)",
                                                  u"Windows の起動時に開始(&S)", u"", u"終了(&X)"}));
}

}  // namespace
}  // namespace tessel
