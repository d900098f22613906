#pragma once
// Watch mode: one pass at once, then one pass over the whole desktop after
// each change of the monitors or work areas, once the desktop has been still
// for a while, and a judgement of each window that opens off screen; until
// the session ends, another start of Tessel stops it, or the user ends it
// from its icon's menu, which also asks for a pass now, holds the watcher
// back for a while or turns the fix of new windows off. One watcher per
// session.
#include <cstdint>
#include <optional>

namespace tessel {

struct TPassContext;
class TStringList;

/// Stillness after the last change before its pass: monitors come and go
/// several times within seconds, and Windows makes its own moves first.
inline constexpr std::uint32_t SettleMs = 3000;
/// While the user is busy in full screen or presenting, how often the
/// pending pass asks again.
inline constexpr std::uint32_t BusyRecheckMs = 2000;
/// How long a start waits for the running watcher to end before it gives up.
inline constexpr std::uint32_t WatcherEndTimeoutMs = 10000;

/// The session's watcher holds the mutex and owns the one window of the class.
inline constexpr const char16_t* WatcherMutexName = u"Local\\TesselWatcher";
inline constexpr const char16_t* WatcherClassName = u"TesselWatcher";
inline constexpr const char16_t* WatcherWindowName = u"Tessel";

/// When the watcher makes its passes. It takes the events with the time
/// they happened (milliseconds of one clock) and answers when a pass is
/// due; it neither waits nor makes the pass.
class TWatchPlan {
public:
    /// The monitors or a work area changed.
    void Change(std::uint64_t now);
    void Lock();
    /// Counts as a change. A user who unlocks has also woken the PC, whether
    /// or not its resume was heard.
    void Unlock(std::uint64_t now);
    void Suspend();
    /// Counts as a change.
    void Resume(std::uint64_t now);
    /// A pass was due, but the user runs a program in exclusive full screen
    /// or presents: it is asked again a little later.
    void Busy(std::uint64_t now);
    /// The user's Fix now: a pass at once, without the settle time, made
    /// also while paused, and in every state: it ends a lock or a sleep
    /// whose end was not heard.
    void FixNow(std::uint64_t now);
    /// The user's Pause: changes are noted, and no pass is made for them.
    void Pause();
    /// The user's Resume of a pause: the pass that a change noted meanwhile
    /// asks for, once the settle time has passed from here.
    void Unpause(std::uint64_t now);
    bool Paused() const { return FPaused; }
    /// Paused, or the session locked or asleep: no window is moved.
    bool Holding() const { return FPaused || FLocked || FAsleep; }
    /// A pass has been asked for and not yet made.
    bool PassPending() const { return FPending; }
    /// The pending pass was asked for by the user, who is then not busy with
    /// anything it would disturb: it is made even in full screen.
    bool UserAsked() const { return FUserAsked; }
    /// The pass is about to be made; a change from here on needs another.
    void PassStarting();
    /// When to look again; none while nothing is pending, or while the
    /// session is locked or asleep or the watcher paused, so that an idle
    /// watcher sets no timer.
    std::optional<std::uint64_t> Due() const;
    bool PassDue(std::uint64_t now) const;

private:
    bool FPending = false;
    bool FUserAsked = false;
    bool FLocked = false;
    bool FAsleep = false;
    bool FPaused = false;
    std::uint64_t FDue = 0;
};

/// Ends the session's running watcher, if any, and waits until it has;
/// raises EWatchError when it has not ended within WatcherEndTimeoutMs.
void StopRunningWatcher();

/// Takes the running watcher's place, shows its icon, makes one pass over
/// the whole desktop, then a pass after each settled change and at each
/// Fix now, until the session ends, the window is closed or the user
/// chooses Exit, every pass with `pass`. `rulesFiles` are the names of the
/// -e options, for the start at sign-in that the menu writes. A failure in
/// a pass leaves through the usual path.
void WatchDesktop(TPassContext& pass, const TStringList& rulesFiles);

}  // namespace tessel
