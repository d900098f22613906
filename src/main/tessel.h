#pragma once
// The main program module: the rule list, the main block and the driver.
#include <cstdint>
#include <memory>

namespace tessel {

class TStringList;

/// The built-in rules, first in every rule list: the taskbars (an empty
/// title and a class name of the form Shell_…TrayWnd), and the shell's
/// desktop windows behind every other window, which span every monitor and
/// would be cut down to one.
inline constexpr const char16_t* BuiltInRules[] = {u"=Shell_*TrayWnd", u"*=Progman", u"*=WorkerW"};

/// The longest wait for a launched program to become ready for input.
inline constexpr std::uint32_t LaunchIdleTimeoutMs = 10000;

/// Appends the built-in rules to `rules`, in their order.
void AddBuiltInRules(TStringList& rules);

/// The rules of the run: the built-in rules first, then each rules file's.
extern std::unique_ptr<TStringList> ExclusionRules;

/// ExclusionRules with the built-in rules for the life of the object, as a
/// run has them; released on every path out.
class TRunRules {
public:
    TRunRules();
    ~TRunRules();
    TRunRules(const TRunRules&) = delete;
    TRunRules& operator=(const TRunRules&) = delete;
};

/// Reads the command line, loads every rules file, then makes one pass over
/// the whole desktop, or one launch and one pass per program entry; or,
/// with -w, watches the desktop, and with -q ends the watcher. /? or -?
/// shows the usage and does nothing else. Options that cannot go together
/// raise EArgumentException before any file is read.
/// Every pass of the run shares one TPassContext, made here.
void RunDriver();

/// Creates the rule list, runs the driver and releases the list on every
/// path out.
void MainBlock();

}  // namespace tessel
