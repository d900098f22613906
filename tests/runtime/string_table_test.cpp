#include "runtime/string_table.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace tessel {
namespace {

struct LanguageCase {
    std::uint16_t DisplayLanguage;
    StringId Id;
    const char16_t* Text;
};

// The watcher's texts follow the user's display language, English where it
// is neither; the failure report's are found in every language.
const LanguageCase LanguageCases[] = {
    {0x0409, SWatcherWatchingTip, u"Tessel: watching"},
    {0x0411, SWatcherWatchingTip, u"Tessel: 監視中"},
    {0x0411, SMenuExit, u"終了(&X)"},
    {0x0809, SMenuFixNow, u"&Fix now"},  // English (United Kingdom)
    {0x0407, SWatcherPausedTip, u"Tessel: paused"},  // German
    {0x0409, SExceptionCaption, u"アプリケーションエラー"},
    {0x0411, SExceptionCaption, u"アプリケーションエラー"},
    {0x0407, SWatcherCannotStart, u"監視を始められません（%s が失敗しました）"},
};

TEST_F(DesktopTest, EachTextComesInTheUsersLanguageOrTheOneItHas) {
    for (const LanguageCase& c : LanguageCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.DisplayLanguage << " " << std::dec << c.Id);
        desktop.DisplayLanguage = c.DisplayLanguage;
        EXPECT_EQ(Narrow(LoadResString(c.Id)), Narrow(c.Text));
    }
}

}  // namespace
}  // namespace tessel
