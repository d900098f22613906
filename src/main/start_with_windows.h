#pragma once
// The watcher's start at each sign-in: the value under the user's Run key
// that Windows starts it from, which the icon menu's item writes and
// removes, and whether that item shows ticked.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

class TStringList;

/// Windows starts each value of this key, below HKEY_CURRENT_USER, at each
/// sign-in of the user, never elevated.
inline constexpr const char16_t* RunKeyPath = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
/// Where Task Manager's Startup tab (Windows 8 and later) keeps whether it
/// has turned a start of the Run key off: undocumented; a value with an odd
/// first byte is off, and no value is on.
inline constexpr const char16_t* StartupApprovedKeyPath =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
inline constexpr const char16_t* RunValueName = u"Tessel";
/// Windows reads a Run value as a command line of at most this many characters.
inline constexpr std::size_t RunValueLimit = 260;

/// The command line that starts this watcher: the executable's full path in
/// quotes, -w, then -e and the full path in quotes of each rules file.
std::u16string RunValueText(std::u16string_view exePath, const std::vector<std::u16string>& rulesPaths);

/// What the registry holds of Tessel's start.
struct TStartEntry {
    std::optional<std::u16string> Command;            // the Run value, when it is a string
    std::optional<std::vector<std::uint8_t>> Approval;  // the StartupApproved value
};

/// Whether Windows starts the executable `exePath` at sign-in: the Run
/// value's program is that file, and Task Manager has not turned it off.
bool StartsWithWindows(const TStartEntry& entry, std::u16string_view exePath);

TStartEntry ReadStartEntry();

/// The full path of the running executable.
std::u16string RunningExePath();

enum TStartChange { scDone, scTooLong, scRefused };

/// With `start`, writes the Run value that starts this watcher with its
/// rules files, replacing any other, and removes the mark by which Task
/// Manager turned it off; without, removes the Run value. scTooLong when
/// the command line would exceed RunValueLimit: nothing is written. A write
/// the registry refuses leaves it as it was: scRefused.
TStartChange ChangeStartWithWindows(bool start, const TStringList& rulesFiles);

}  // namespace tessel
