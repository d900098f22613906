#pragma once
// What the host tests share: the fixture every test starts from (a simulated
// desktop installed as the platform, with one 1920 x 1080 monitor whose
// taskbar leaves 1040), the rules of a run, and a temporary directory of
// real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "main/tessel.h"
#include "main/window_pass.h"
#include "platform/sim/simulated_desktop.h"
#include "rules/string_list.h"
#include "wndinfo/wnd_info.h"

namespace tessel {

class DesktopTest : public ::testing::Test {
protected:
    DesktopTest() { desktop.Monitors.push_back({{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}); }

    SimulatedDesktop desktop;
    ScopedPlatform scope{desktop};
};

/// What a run has for its passes: the rule list with the built-in rules and
/// a fresh pass context, both released at the end of the scope.
struct RunRules {
    TRunRules Rules;
    TPassContext Pass;
};

/// An ordinary window of that title and process, out at the primary's right.
inline SimWindow OffScreen(std::u16string title, std::uint32_t process = 1) {
    return {.ProcessId = process, .ClassName = u"AppWindow", .Title = std::move(title), .Frame = {1800, 100, 2200, 500}};
}

/// The titles of the windows that were moved, in the order of their first move.
inline std::vector<std::u16string> MovedTitles(SimulatedDesktop& desktop) {
    std::vector<std::u16string> titles;
    std::vector<WindowHandle> seen;
    for (const SimMove& move : desktop.Moves) {
        if (std::find(seen.begin(), seen.end(), move.Window) != seen.end()) continue;
        seen.push_back(move.Window);
        titles.push_back(desktop.Window(move.Window).Title);
    }
    return titles;
}

using Bytes = std::vector<std::uint8_t>;

class TempFiles {
public:
    TempFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessel-rules-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary directory";
        FDirectory = pattern;
    }
    ~TempFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(FDirectory, ignored);
    }
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;

    /// Writes the bytes to a file of that name; answers its full path.
    std::u16string Write(const std::string& name, const Bytes& bytes) const {
        return WriteText(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    std::u16string WriteText(const std::string& name, std::string_view bytes) const {
        std::ofstream(FDirectory / name, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return Path(name);
    }

    /// The full path of a name in the directory (ASCII names only).
    std::u16string Path(const std::string& name) const {
        const std::string path = (FDirectory / name).string();
        return std::u16string(path.begin(), path.end());
    }

    const std::filesystem::path& Directory() const { return FDirectory; }

private:
    std::filesystem::path FDirectory;
};

/// Readable UTF-16 in failure messages.
inline std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            static constexpr char Hex[] = "0123456789ABCDEF";
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += Hex[(c >> shift) & 0xF];
        }
    }
    return out;
}

/// UTF-8 bytes, as a file or a pipe receives them, read back.
inline std::u16string Utf16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? b : b & (0x3F >> (length - 1));
        for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

}  // namespace tessel
