/*
 * Checks the usage text and where it goes. The first test sets the simulated desktop's display
 * language, reads UsageText and checks four things: the version line, the watch-mode line in that
 * language with English as the fallback, every command-line form, and that no line reaches 80
 * console columns. The second test runs ShowUsage on a fresh SimulatedDesktop in four output
 * situations. It checks that exactly one of standard output, the parent console or an information
 * box receives the text.
 */
#include "main/usage.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "product_version.h"

namespace tessel {
namespace {

// UsageTest adds nothing to DesktopTest; it only groups the tests on the fixture's desktop.
class UsageTest : public DesktopTest {};

TEST_F(UsageTest, NamesTheVersionAndEveryCommandLineInTheUsersLanguage) {
    const struct {
        const char* Language;
        std::uint16_t DisplayLanguage;
        const char16_t* Watch;  // the watch mode's line
    } cases[] = {
        {"English", 0x0409, u"\r\nTessel.exe -w [-e rules.txt]...\r\n    watch mode: one pass now, then one after every"},
        {"Japanese", 0x0411, u"\r\nTessel.exe -w [-e rules.txt]...\r\n    監視モード: すぐに 1 回処理し、その後は"},
        {"German, which has no texts of its own", 0x0407,
         u"\r\nTessel.exe -w [-e rules.txt]...\r\n    watch mode: one pass now, then one after every"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        desktop.DisplayLanguage = c.DisplayLanguage;
        const std::u16string usage = UsageText();
        EXPECT_EQ(usage.substr(0, usage.find(u"\r\n")), u"Tessel " + std::u16string(ProductVersion));
        EXPECT_EQ(std::u16string(ProductVersion), u"1.0.6.0") << "the project's version";
        EXPECT_NE(usage.find(c.Watch), std::u16string::npos) << Narrow(usage);
        for (const char16_t* line : {u"\r\nTessel.exe [-e rules.txt]...\r\n    ", u"\r\nTessel.exe [-e rules.txt]... app.exe ...\r\n    ",
                                     u"\r\nTessel.exe -l [-e rules.txt]... [app.exe]...\r\n    ", u"\r\nTessel.exe -q\r\n    ",
                                     u"\r\nTessel.exe /?\r\n    "})
            EXPECT_NE(usage.find(line), std::u16string::npos) << Narrow(line);
        // Each line fits a console of 80 columns, a Japanese character taking two.
        std::size_t column = 0;
        for (const char16_t unit : usage) {
            // Columns are counted per UTF-16 unit: a line feed resets the count to zero, and a
            // unit at or above U+1100 counts two. A line of 39 Japanese characters and one ASCII
            // letter reaches 79 and passes; one more wide character gives 81 and fails.
            column = unit == u'\n' ? 0 : column + (unit >= 0x1100 ? 2 : 1);
            EXPECT_LT(column, 80u) << Narrow(usage);
            // Stops at the first overlong line, so a single long line is reported once rather than
            // for every unit after it.
            if (column >= 80) break;
        }
        // ShowUsage appends the CRLF itself, as the second test's expected outputs show, so the
        // text must not bring its own.
        EXPECT_NE(usage.back(), u'\n') << "the line end is the output's";
    }
}

TEST_F(UsageTest, GoesWhereListModeWritesElseIntoAnInformationBox) {
    const struct {
        const char* Where;
        std::uint32_t StdOutputType;
        bool ParentConsole;
        bool ToStdOutput, ToConsole, ToBox;
    } cases[] = {
        {"a file (Tessel.exe /? > usage.txt)", FILE_TYPE_DISK, true, true, false, false},
        {"a pipe (Tessel.exe /? | more)", FILE_TYPE_PIPE, true, true, false, false},
        {"the Command Prompt it was started from", 0, true, false, true, false},
        {"neither: a shortcut or the Run box", 0, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Where);
        SimulatedDesktop fresh;
        ScopedPlatform freshScope(fresh);
        fresh.DisplayLanguage = 0x0411;
        fresh.StdOutputType = c.StdOutputType;
        fresh.ParentConsole = c.ParentConsole;
        ShowUsage();
        const std::u16string usage = UsageText();
        // Standard output receives UTF-8, which is turned back with Utf16 for the comparison. A
        // file or a pipe wins over the parent console that is also present.
        EXPECT_EQ(Utf16(fresh.StdOutput), c.ToStdOutput ? usage + u"\r\n" : u"") << "as UTF-8, Japanese kept";
        EXPECT_EQ(fresh.ConsoleOutput, c.ToConsole ? usage + u"\r\n" : u"");
        ASSERT_EQ(fresh.MessageBoxes.size(), c.ToBox ? 1u : 0u);
        if (c.ToBox) {
            EXPECT_EQ(fresh.MessageBoxes[0].Text, usage);
            EXPECT_EQ(fresh.MessageBoxes[0].Caption, u"Tessel");
            EXPECT_EQ(fresh.MessageBoxes[0].Style, 0x40u) << "MB_OK | MB_ICONINFORMATION";
        }
        EXPECT_EQ(fresh.ClosedHandles.size(), c.ToConsole ? 1u : 0u) << "the console handle is closed";
    }
}

}  // namespace
}  // namespace tessel
