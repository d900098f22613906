#include "main/start_with_windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "rules/string_list.h"

namespace tessel {
namespace {

using Value = SimulatedDesktop::SimRegistryValue;
using Registry = std::map<std::u16string, std::map<std::u16string, Value>>;

const std::u16string Exe = u"C:\\Program Files\\Tessel\\Tessel.exe";
const std::u16string OurCommand = u"\"C:\\Program Files\\Tessel\\Tessel.exe\" -w";
const std::u16string OtherCommand = u"\"D:\\Old\\Tessel.exe\" -w";
const Value Disabled{REG_BINARY, {0x03, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x20, 0x30, 0x40}};
const Value Enabled{REG_BINARY, {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};

Value Text(const std::u16string& text, std::uint32_t type = REG_SZ) { return SimulatedDesktop::RegistryText(text, type); }

TEST(StartWithWindows, TheRunValueQuotesEveryPath) {
    const struct {
        const char* Name;
        std::vector<std::u16string> Rules;
        std::u16string Command;
    } cases[] = {
        {"without rules files", {}, u"\"C:\\Program Files\\Tessel\\Tessel.exe\" -w"},
        {"with rules files, spaces in their paths",
         {u"C:\\Users\\you\\My Rules\\a.txt", u"D:\\b.txt"},
         u"\"C:\\Program Files\\Tessel\\Tessel.exe\" -w -e \"C:\\Users\\you\\My Rules\\a.txt\" -e \"D:\\b.txt\""},
    };
    for (const auto& c : cases) EXPECT_EQ(Narrow(RunValueText(Exe, c.Rules)), Narrow(c.Command)) << c.Name;
}

TEST(StartWithWindows, TheItemIsTickedWhenWindowsStartsThisExecutable) {
    const struct {
        const char* Name;
        TStartEntry Entry;
        bool Ticked;
    } cases[] = {
        {"no value", {}, false},
        {"a value of this executable", {OurCommand}, true},
        {"with rules files", {OurCommand + u" -e \"C:\\r.txt\""}, true},
        {"the path in another case", {u"\"c:\\program files\\tessel\\TESSEL.EXE\" -w"}, true},
        {"the path without quotes", {u"C:\\Tools\\Tessel.exe -w"}, false},
        {"another copy of Tessel", {OtherCommand}, false},
        {"another program whose path starts alike", {u"\"C:\\Program Files\\Tessel\\Tessel.exe.bak\" -w"}, false},
        {"an empty value", {u""}, false},
        {"turned off in Task Manager (an odd first byte)", {OurCommand, Disabled.Data}, false},
        {"turned on again in Task Manager", {OurCommand, Enabled.Data}, true},
        {"an empty approval", {OurCommand, std::vector<std::uint8_t>{}}, true},
        {"another copy turned on", {OtherCommand, Enabled.Data}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(StartsWithWindows(c.Entry, Exe), c.Ticked) << c.Name;
    EXPECT_TRUE(StartsWithWindows({u"C:\\Tools\\Tessel.exe -w"}, u"C:\\Tools\\Tessel.exe"))
        << "a path without spaces needs no quotes";
}

class StartWithWindowsTest : public DesktopTest {
protected:
    StartWithWindowsTest() { desktop.CurrentDirectory = u"/Users/you/My Rules"; }

    TStartEntry Read() {
        const TStartEntry entry = ReadStartEntry();
        EXPECT_EQ(desktop.OpenRegistryKeys(), 0u) << "a key is left open";
        return entry;
    }
};

TEST_F(StartWithWindowsTest, ReadsTheRunValueAndItsApproval) {
    EXPECT_FALSE(Read().Command) << "no Run key at all";
    desktop.Registry[RunKeyPath][u"Tessel"] = Text(OurCommand);
    desktop.Registry[StartupApprovedKeyPath][u"TESSEL"] = Disabled;
    TStartEntry entry = Read();
    EXPECT_EQ(entry.Command, OurCommand);
    EXPECT_EQ(entry.Approval, Disabled.Data);
    EXPECT_FALSE(StartsWithWindows(entry, RunningExePath()));

    desktop.Registry[RunKeyPath][u"Tessel"] = Text(OurCommand, REG_EXPAND_SZ);
    EXPECT_EQ(Read().Command, OurCommand);
    desktop.Registry[RunKeyPath][u"Tessel"] = {REG_SZ, {'"', 0, 'C', 0}};  // no terminating zero
    EXPECT_EQ(Read().Command, u"\"C");
    desktop.Registry[RunKeyPath][u"Tessel"] = {REG_BINARY, {1, 2}};
    EXPECT_FALSE(Read().Command) << "not a command line";
    EXPECT_EQ(RunningExePath(), Exe);
}

struct ChangeCase {
    const char* Name;
    Registry Before;
    std::vector<std::u16string> ReadOnly;
    bool Start;
    std::vector<std::u16string> Rules;
    TStartChange Result;
    Registry After;  // the same as Before when empty
};

/// A rules file whose path makes the command line `length` characters long.
std::u16string RulesOfLength(std::size_t length) {
    return u"/" + std::u16string(length - OurCommand.size() - 13, u'x') + u"/a.txt";
}

const ChangeCase ChangeCases[] = {
    {"a tick makes the Run key where it is missing", {}, {}, true, {}, scDone,
     {{RunKeyPath, {{u"Tessel", Text(OurCommand)}}}}},
    {"a tick names the rules files by their full paths",
     {{RunKeyPath, {{u"Other", Text(u"other.exe")}}}}, {}, true, {u"rules.txt", u"/Shared/b.txt"}, scDone,
     {{RunKeyPath,
       {{u"Other", Text(u"other.exe")},
        {u"Tessel", Text(OurCommand + u" -e \"/Users/you/My Rules/rules.txt\" -e \"/Shared/b.txt\"")}}}}},
    {"a tick replaces another copy's value",
     {{RunKeyPath, {{u"Tessel", Text(OtherCommand)}}}}, {}, true, {}, scDone,
     {{RunKeyPath, {{u"Tessel", Text(OurCommand)}}}}},
    {"a tick turns the start on again in Task Manager",
     {{RunKeyPath, {{u"Tessel", Text(OurCommand)}}}, {StartupApprovedKeyPath, {{u"Tessel", Disabled}, {u"x", Disabled}}}},
     {}, true, {}, scDone,
     {{RunKeyPath, {{u"Tessel", Text(OurCommand)}}}, {StartupApprovedKeyPath, {{u"x", Disabled}}}}},
    {"a command line of 260 characters is written",
     {}, {}, true, {RulesOfLength(260)}, scDone,
     {{RunKeyPath, {{u"Tessel", Text(OurCommand + u" -e \"" + RulesOfLength(260) + u"\"")}}}}},
    {"a command line beyond 260 characters writes nothing",
     {{RunKeyPath, {{u"Tessel", Text(OtherCommand)}}}}, {}, true, {RulesOfLength(261)}, scTooLong, {}},
    {"a refused write changes nothing", {{RunKeyPath, {{u"Tessel", Text(OtherCommand)}}}}, {RunKeyPath}, true, {},
     scRefused, {}},
    {"a refused Run key that is missing is not made", {}, {RunKeyPath}, true, {}, scRefused, {}},
    {"a refused approval puts the Run value back",
     {{RunKeyPath, {{u"Tessel", Text(OtherCommand, REG_EXPAND_SZ)}}}, {StartupApprovedKeyPath, {{u"Tessel", Disabled}}}},
     {StartupApprovedKeyPath}, true, {}, scRefused, {}},
    {"a refused approval removes a Run value that was not there",
     {{RunKeyPath, {}}, {StartupApprovedKeyPath, {{u"Tessel", Disabled}}}}, {StartupApprovedKeyPath}, true, {},
     scRefused, {}},
    {"an untick removes the Run value alone",
     {{RunKeyPath, {{u"Tessel", Text(OurCommand)}, {u"Other", Text(u"other.exe")}}},
      {StartupApprovedKeyPath, {{u"Tessel", Disabled}}}},
     {}, false, {}, scDone,
     {{RunKeyPath, {{u"Other", Text(u"other.exe")}}}, {StartupApprovedKeyPath, {{u"Tessel", Disabled}}}}},
    {"an untick without a value has nothing to do", {{RunKeyPath, {}}}, {}, false, {}, scDone, {}},
    {"an untick without a Run key makes none", {}, {}, false, {}, scDone, {}},
    {"a refused untick changes nothing", {{RunKeyPath, {{u"Tessel", Text(OurCommand)}}}}, {RunKeyPath}, false, {},
     scRefused, {}},
};

TEST_F(StartWithWindowsTest, ATickWritesTheRunValueAndAnUntickRemovesIt) {
    for (const ChangeCase& c : ChangeCases) {
        SCOPED_TRACE(c.Name);
        desktop.Registry = c.Before;
        desktop.ReadOnlyKeys = {c.ReadOnly.begin(), c.ReadOnly.end()};
        TStringList rules;
        for (const std::u16string& file : c.Rules) rules.Add(file);
        EXPECT_EQ(ChangeStartWithWindows(c.Start, rules), c.Result);
        const Registry& after = c.After.empty() ? c.Before : c.After;
        EXPECT_EQ(desktop.Registry, after);
        EXPECT_EQ(desktop.OpenRegistryKeys(), 0u) << "a key is left open";
        if (c.Result == scDone) {
            EXPECT_EQ(StartsWithWindows(Read(), RunningExePath()), c.Start);
        }
    }
}

}  // namespace
}  // namespace tessel
