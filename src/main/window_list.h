#pragma once
// The window list of the option -l: one line per top-level window that a
// pass meets, with its title, class, frame, work area and the pass's
// decision, so that a user can write a rule for it and see what a run
// would do before it moves anything.
#include <optional>
#include <string>
#include <string_view>

#include "main/window_pass.h"
#include "platform/base.h"
#include "platform/handle_guard.h"
#include "wndinfo/wnd_info.h"

namespace tessel {

/// A list field on one line: tab, line breaks, the backslash and every
/// other control character escaped (\t, \n, \r, \\, \xNN).
std::u16string EscapeListField(std::u16string_view text);

/// Where text for the user goes: standard output when it is a file or a
/// pipe, as UTF-8; otherwise the console of the program Tessel was started
/// from, when it has one; otherwise nowhere.
class TTextOutput {
public:
    TTextOutput();
    TTextOutput(const TTextOutput&) = delete;
    TTextOutput& operator=(const TTextOutput&) = delete;

    /// False when the text goes nowhere.
    bool Found() const { return FOutput != 0; }
    /// A line that cannot be written (a pipe closed by its reader) ends the
    /// output, not the run.
    void WriteLine(const std::u16string& line);

private:
    FileHandle FOutput = 0;
    /// The parent's console, opened for the output and closed with it.
    std::optional<THandleGuard> FConsole;
};

class TWindowList : public TDecisionSink {
public:
    /// Finds where the lines go and writes the header line.
    TWindowList();
    TWindowList(const TWindowList&) = delete;
    TWindowList& operator=(const TWindowList&) = delete;

    /// Writes the window's line. Its texts come from those the pass read, so
    /// that each is read at most once.
    void Decided(TWindowTexts& texts, const TPlacement& placement) override;

private:
    TTextOutput FOutput;
};

}  // namespace tessel
