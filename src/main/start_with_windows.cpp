#include "main/start_with_windows.h"

#include <cstring>

#include "main/command_line.h"
#include "platform/platform.h"
#include "rules/file_stream.h"
#include "rules/string_list.h"
#include "runtime/text_format.h"

namespace tessel {

namespace {

/// A value as the registry stores it.
struct TRegistryValue {
    std::uint32_t Type = 0;
    std::vector<std::uint8_t> Data;
};

/// An open key of HKEY_CURRENT_USER, closed with its guard; Open() is false
/// when the key could not be opened.
class TRegistryKey {
public:
    TRegistryKey(const char16_t* path, std::uint32_t access, bool create) {
        if ((create ? Os().RegCreateKeyExW(HKEY_CURRENT_USER, path, access, &FKey)
                    : Os().RegOpenKeyExW(HKEY_CURRENT_USER, path, access, &FKey)) != ERROR_SUCCESS)
            FKey = 0;
    }
    ~TRegistryKey() {
        if (FKey != 0) Os().RegCloseKey(FKey);
    }
    TRegistryKey(const TRegistryKey&) = delete;
    TRegistryKey& operator=(const TRegistryKey&) = delete;

    bool Open() const { return FKey != 0; }

    std::optional<TRegistryValue> Read(const char16_t* name) const {
        if (FKey == 0) return std::nullopt;
        TRegistryValue value;
        std::uint32_t size = 0;
        if (Os().RegQueryValueExW(FKey, name, &value.Type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
        value.Data.resize(size);
        // The value may have changed in between; rather none than a cut one.
        if (Os().RegQueryValueExW(FKey, name, &value.Type, value.Data.data(), &size) != ERROR_SUCCESS ||
            size != value.Data.size())
            return std::nullopt;
        return value;
    }
    bool Write(const char16_t* name, const TRegistryValue& value) const {
        return FKey != 0 && Os().RegSetValueExW(FKey, name, value.Type, value.Data.data(),
                                                static_cast<std::uint32_t>(value.Data.size())) == ERROR_SUCCESS;
    }
    /// True also when there was no such value.
    bool Delete(const char16_t* name) const {
        if (FKey == 0) return false;
        const std::int32_t result = Os().RegDeleteValueW(FKey, name);
        return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
    }

private:
    RegistryKey FKey = 0;
};

std::optional<TRegistryValue> ReadValue(const char16_t* path) {
    return TRegistryKey(path, KEY_QUERY_VALUE, false).Read(RunValueName);
}

/// A string value's text, up to its first terminating zero, if any.
std::optional<std::u16string> ValueText(const TRegistryValue& value) {
    if (value.Type != REG_SZ && value.Type != REG_EXPAND_SZ) return std::nullopt;
    std::u16string text(value.Data.size() / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), value.Data.data(), text.size() * sizeof(char16_t));
    return text.substr(0, text.find(u'\0'));
}

/// Written with its terminating zero, as the platform asks of a string value.
TRegistryValue StringValue(const std::u16string& text) {
    TRegistryValue value{REG_SZ, std::vector<std::uint8_t>((text.size() + 1) * sizeof(char16_t))};
    std::memcpy(value.Data.data(), text.data(), text.size() * sizeof(char16_t));
    return value;
}

}  // namespace

std::u16string RunValueText(std::u16string_view exePath, const std::vector<std::u16string>& rulesPaths) {
    std::u16string text = u"\"" + std::u16string(exePath) + u"\" -w";
    for (const std::u16string& path : rulesPaths) text += u" -e \"" + path + u"\"";
    return text;
}

bool StartsWithWindows(const TStartEntry& entry, std::u16string_view exePath) {
    if (!entry.Command) return false;
    std::size_t position = 0;
    if (!SameName(ReadNextArgument(*entry.Command, position), exePath)) return false;
    return !entry.Approval || entry.Approval->empty() || ((*entry.Approval)[0] & 1) == 0;
}

TStartEntry ReadStartEntry() {
    TStartEntry entry;
    if (const std::optional<TRegistryValue> run = ReadValue(RunKeyPath)) entry.Command = ValueText(*run);
    if (const std::optional<TRegistryValue> approval = ReadValue(StartupApprovedKeyPath))
        entry.Approval = approval->Data;
    return entry;
}

std::u16string RunningExePath() {
    // A path may exceed the old limit of 260 characters on systems that
    // allow long paths.
    std::vector<char16_t> buffer(32768);
    const std::uint32_t length =
        Os().GetModuleFileNameW(0, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    return std::u16string(buffer.data(), length < buffer.size() ? length : 0);
}

TStartChange ChangeStartWithWindows(bool start, const TStringList& rulesFiles) {
    const TRegistryKey run(RunKeyPath, KEY_QUERY_VALUE | KEY_SET_VALUE, start);
    if (!start) return run.Open() && !run.Delete(RunValueName) ? scRefused : scDone;
    std::vector<std::u16string> rulesPaths;
    for (int i = 0; i < rulesFiles.Count(); ++i) rulesPaths.push_back(FullPathName(rulesFiles.Strings(i)));
    const std::u16string command = RunValueText(RunningExePath(), rulesPaths);
    if (command.size() > RunValueLimit) return scTooLong;
    const std::optional<TRegistryValue> before = run.Read(RunValueName);
    if (!run.Write(RunValueName, StringValue(command))) return scRefused;
    const TRegistryKey approval(StartupApprovedKeyPath, KEY_QUERY_VALUE | KEY_SET_VALUE, false);
    if (!approval.Read(RunValueName) || approval.Delete(RunValueName)) return scDone;
    // A start that Task Manager keeps turned off would show unticked after
    // the tick: the Run value goes back to what it was.
    if (before)
        run.Write(RunValueName, *before);
    else
        run.Delete(RunValueName);
    return scRefused;
}

}  // namespace tessel
