#include "main/watch_mode.h"

#include <algorithm>

#include "main/appearance.h"
#include "main/start_with_windows.h"
#include "main/watcher_icon.h"
#include "main/window_pass.h"
#include "platform/handle_guard.h"
#include "platform/platform.h"
#include "runtime/exception.h"
#include "runtime/string_table.h"
#include "runtime/text_format.h"

namespace tessel {

void TWatchPlan::Change(std::uint64_t now) {
    FPending = true;
    FDue = now + SettleMs;
}

void TWatchPlan::Lock() { FLocked = true; }

void TWatchPlan::Unlock(std::uint64_t now) {
    FLocked = false;
    FAsleep = false;
    Change(now);
}

void TWatchPlan::Suspend() { FAsleep = true; }

void TWatchPlan::Resume(std::uint64_t now) {
    FAsleep = false;
    Change(now);
}

void TWatchPlan::Busy(std::uint64_t now) { FDue = now + BusyRecheckMs; }

void TWatchPlan::FixNow(std::uint64_t now) {
    // A user who can click the icon is neither locked out nor asleep,
    // whether or not the unlock or the resume was heard.
    FLocked = false;
    FAsleep = false;
    FPending = true;
    FUserAsked = true;
    FDue = now;
}

void TWatchPlan::Pause() { FPaused = true; }

void TWatchPlan::Unpause(std::uint64_t now) {
    FPaused = false;
    if (FPending) FDue = now + SettleMs;
}

void TWatchPlan::PassStarting() {
    FPending = false;
    FUserAsked = false;
}

std::optional<std::uint64_t> TWatchPlan::Due() const {
    if (!FPending || FLocked || FAsleep || (FPaused && !FUserAsked)) return std::nullopt;
    return FDue;
}

bool TWatchPlan::PassDue(std::uint64_t now) const {
    const std::optional<std::uint64_t> due = Due();
    return due && now >= *due;
}

namespace {

constexpr std::uint32_t WatcherPollMs = 100;
constexpr std::uintptr_t SettleTimer = 1;
constexpr std::uint32_t TooLongStyle = 0x30;  // MB_OK | MB_ICONWARNING
constexpr std::uintptr_t AppearTimer = 2;
/// The least wait of the appearance timer once it has run.
constexpr std::uint64_t AppearGatherMs = 100;

[[noreturn]] void RaiseCannotStart(const char16_t* call) {
    Raise<EWatchError>(FormatText(LoadResString(SWatcherCannotStart), {call}));
}

/// The process of the running watcher's window; 0 when there is none.
std::uint32_t RunningWatcherProcess(WindowHandle window) {
    std::uint32_t processId = 0;
    if (window != 0) Os().GetWindowThreadProcessId(window, &processId);
    return processId;
}

/// The running watcher has higher rights (run as administrator) and Windows
/// keeps this start from asking it anything: waiting would only delay the
/// same end.
[[noreturn]] void RaiseWatcherOutOfReach(std::uint32_t processId) {
    if (processId == 0) Raise<EWatchError>(LoadResString(SWatcherOutOfReach));
    Raise<EWatchError>(FormatText(LoadResString(SWatcherOutOfReachId), {processId}));
}

/// The session's watcher mutex, not yet owned; raises when it cannot be had.
std::uintptr_t CreateWatcherMutex() {
    const std::uintptr_t mutex = Os().CreateMutexW(WatcherMutexName);
    if (mutex != 0) return mutex;
    // An elevated watcher's mutex may not grant a lesser program the access
    // that opening it asks for.
    if (Os().GetLastError() == ERROR_ACCESS_DENIED)
        RaiseWatcherOutOfReach(RunningWatcherProcess(Os().FindWindowW(WatcherClassName, WatcherWindowName)));
    RaiseCannotStart(u"CreateMutexW");
}

/// The session's watcher mutex, owned from construction to destruction.
/// Construction ends the watcher that owns it: it asks that watcher's
/// window to close and waits, within a bound, until the mutex is free; a
/// construction that fails closes the handle as the failure leaves it.
class TWatcherMutex {
public:
    TWatcherMutex() : FHandle(CreateWatcherMutex()) {
        const std::uint64_t start = Os().GetTickCount64();
        std::uint32_t processId = 0;
        WindowHandle asked = 0;
        for (;;) {
            const std::uint32_t result = Os().WaitForSingleObject(FHandle.Handle(), WatcherPollMs);
            // An abandoned mutex is owned as well: its watcher ended without
            // letting go, by a failure or from the task manager.
            if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) return;
            if (result != WAIT_TIMEOUT) RaiseCannotStart(u"WaitForSingleObject");
            // The window may not exist yet when its watcher has only just
            // started, so it is looked for on every round; a window not
            // asked before is another start's that took the mutex first.
            const WindowHandle window = Os().FindWindowW(WatcherClassName, WatcherWindowName);
            if (window != 0 && window != asked) {
                // Read first: once asked, the watcher may be gone.
                const std::uint32_t windowProcess = RunningWatcherProcess(window);
                if (Os().PostMessageW(window, WM_CLOSE, 0, 0)) {
                    processId = windowProcess;
                    asked = window;
                } else if (Os().GetLastError() == ERROR_ACCESS_DENIED) {
                    RaiseWatcherOutOfReach(windowProcess);
                }
            }
            // A watcher that does not answer (its thread waits on a hung
            // program's window, say) must not hold this start up for good.
            if (Os().GetTickCount64() - start >= WatcherEndTimeoutMs)
                Raise<EWatchError>(FormatText(LoadResString(SWatcherNotEnding),
                                              {processId, static_cast<unsigned>(WatcherEndTimeoutMs / 1000)}));
        }
    }
    ~TWatcherMutex() { Os().ReleaseMutex(FHandle.Handle()); }
    TWatcherMutex(const TWatcherMutex&) = delete;
    TWatcherMutex& operator=(const TWatcherMutex&) = delete;

private:
    THandleGuard FHandle;
};

/// How many windows the decisions of one pass or fix moved, and how many
/// the watcher meant to move and could not: the program refused the move,
/// runs with higher rights or did not answer.
struct TMoveCount : TDecisionSink {
    int Moved = 0;
    int NotMoved = 0;
    void Decided(TWindowTexts&, const TPlacement& placement) override {
        switch (placement.Decision) {
        case TDecision::dcMove: ++Moved; break;
        case TDecision::dcRefused:
        case TDecision::dcElevated:
        case TDecision::dcNotResponding: ++NotMoved; break;
        default: break;
        }
    }
};

struct TWatcher;

/// The two hooks that hear windows appear, from construction to
/// destruction: created, destroyed, shown and hidden, and uncloaked. No
/// wider range, so that the moves and renames of every window on the
/// desktop never reach the watcher.
class TWindowEventHooks {
public:
    explicit TWindowEventHooks(TWatcher& watcher);
    ~TWindowEventHooks();
    TWindowEventHooks(const TWindowEventHooks&) = delete;
    TWindowEventHooks& operator=(const TWindowEventHooks&) = delete;

private:
    WinEventHook FShown = 0;
    WinEventHook FUncloaked = 0;
};

/// The running watcher's window, plans, icon and passes. Its window
/// procedure reaches it through the window's user data, set at the window's
/// creation; the window-event hooks through the one watcher they serve. For
/// its lifetime it counts the decisions of its passes and fixes.
struct TWatcher {
    TWatcher(TPassContext& pass, const TStringList& rulesFiles)
        : Pass(pass), OuterSink(pass.Sink), RulesFiles(rulesFiles) {
        Pass.Sink = &Count;
    }
    ~TWatcher() { Pass.Sink = OuterSink; }
    TWatcher(const TWatcher&) = delete;
    TWatcher& operator=(const TWatcher&) = delete;

    TPassContext& Pass;
    TDecisionSink* OuterSink;
    const TStringList& RulesFiles;  // as the command line names them, for the start at sign-in
    WindowHandle Window = 0;
    TWatchPlan Plan;
    TMoveCount Count;
    TAppearancePlan Appearances{Plan};
    bool AppearTimerSet = false;
    std::optional<TWatcherIcon> Icon;        // shown while the window lives
    std::optional<TWindowEventHooks> Hooks;  // while windows that open off screen are fixed
};

TWatcher* HookedWatcher = nullptr;

// The hooks' callback runs whenever the thread waits, inside a pass's calls
// to other programs too: it only notes the window in the plan, at the cost
// of a few checks, and the watcher's loop judges it once it is due.
void OnWindowEvent(WinEventHook, std::uint32_t event, WindowHandle window, std::int32_t object, std::int32_t child) {
    TWatcher* watcher = HookedWatcher;
    if (watcher == nullptr || window == 0 || object != OBJID_WINDOW || child != CHILDID_SELF) return;
    TWindowEvent kind = TWindowEvent::weCreate;
    switch (event) {
    case EVENT_OBJECT_CREATE: kind = TWindowEvent::weCreate; break;
    case EVENT_OBJECT_SHOW: kind = TWindowEvent::weShow; break;
    case EVENT_OBJECT_HIDE: kind = TWindowEvent::weHide; break;
    case EVENT_OBJECT_DESTROY: kind = TWindowEvent::weDestroy; break;
    case EVENT_OBJECT_UNCLOAKED: kind = TWindowEvent::weUncloak; break;
    default: return;
    }
    // A destroyed window can no longer be asked; the plan matches hide and
    // destroy against the windows it holds.
    const bool appears = kind != TWindowEvent::weHide && kind != TWindowEvent::weDestroy;
    if (appears && !IsTopLevelWindow(window)) return;
    if (watcher->Appearances.Event(Os().GetTickCount64(), window, kind) && !watcher->AppearTimerSet)
        watcher->AppearTimerSet = Os().SetTimer(watcher->Window, AppearTimer, AppearSettleMs) != 0;
}

TWindowEventHooks::TWindowEventHooks(TWatcher& watcher) {
    HookedWatcher = &watcher;
    constexpr std::uint32_t flags = WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS;
    // Refused, the watcher goes on as it did before it heard windows.
    FShown = Os().SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_HIDE, &OnWindowEvent, flags);
    FUncloaked = Os().SetWinEventHook(EVENT_OBJECT_UNCLOAKED, EVENT_OBJECT_UNCLOAKED, &OnWindowEvent, flags);
}

TWindowEventHooks::~TWindowEventHooks() {
    if (FUncloaked != 0) Os().UnhookWinEvent(FUncloaked);
    if (FShown != 0) Os().UnhookWinEvent(FShown);
    HookedWatcher = nullptr;
}

void FixAppearing(TWatcher& watcher, bool fix) {
    watcher.Appearances.Enable(fix);
    if (fix) {
        if (!watcher.Hooks) watcher.Hooks.emplace(watcher);
        return;
    }
    watcher.Hooks.reset();
    Os().KillTimer(watcher.Window, AppearTimer);
    watcher.AppearTimerSet = false;
}

void ArmSettleTimer(TWatcher& watcher) {
    Os().KillTimer(watcher.Window, SettleTimer);
    const std::optional<std::uint64_t> due = watcher.Plan.Due();
    if (!due) return;
    const std::uint64_t now = Os().GetTickCount64();
    Os().SetTimer(watcher.Window, SettleTimer, static_cast<std::uint32_t>(*due > now ? *due - now : 0));
}

// The menu runs a loop of its own until the user has chosen, so the choice
// only goes into the plan: the pass of Fix now is made by the watcher's loop.
void OnIconEvent(TWatcher& watcher, std::uintptr_t wParam, std::intptr_t lParam) {
    const std::uint32_t event = static_cast<std::uint32_t>(lParam) & 0xFFFF;
    if (event != WM_CONTEXTMENU && event != NIN_SELECT && event != NIN_KEYSELECT) return;
    const Point at{static_cast<std::int16_t>(wParam & 0xFFFF), static_cast<std::int16_t>(wParam >> 16 & 0xFFFF)};
    TWatchPlan& plan = watcher.Plan;
    // Read afresh for each menu: Task Manager or the user may have changed it.
    const bool starts = StartsWithWindows(ReadStartEntry(), RunningExePath());
    switch (TrackWatcherMenu(watcher.Window, at, {plan.Paused(), watcher.Appearances.Enabled(), starts})) {
    case wcFixNow:
        plan.FixNow(Os().GetTickCount64());
        break;
    case wcPause:
        if (plan.Paused())
            plan.Unpause(Os().GetTickCount64());
        else
            plan.Pause();
        // The session may have ended while the menu was open.
        if (watcher.Icon) watcher.Icon->ShowPaused(plan.Paused());
        break;
    case wcFixAppearing:
        FixAppearing(watcher, !watcher.Appearances.Enabled());
        break;
    case wcStartWithWindows:
        // A write the registry refuses shows nothing: the item keeps its
        // state, as the next menu shows.
        if (ChangeStartWithWindows(!starts, watcher.RulesFiles) == scTooLong) {
            const std::u16string why =
                FormatText(LoadResString(SStartCommandTooLong), {static_cast<unsigned>(RunValueLimit)});
            Os().MessageBoxW(watcher.Window, why.c_str(), u"Tessel", TooLongStyle);
        }
        break;
    case wcExit:
        Os().PostQuitMessage(0);
        break;
    case wcNone:
        break;
    }
}

// Only notes what happened: the pass is made from the loop, never from here,
// so that no pass runs inside another program's broadcast, inside the
// pass's own waits for an answer, which deliver sent messages, or inside
// the menu's loop.
std::intptr_t WatcherProcedure(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                               std::intptr_t lParam) {
    if (message == WM_NCCREATE) {
        auto* watcher = static_cast<TWatcher*>(reinterpret_cast<const CreateStruct*>(lParam)->lpCreateParams);
        watcher->Window = window;
        Os().SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<std::intptr_t>(watcher));
        return Os().DefWindowProcW(window, message, wParam, lParam);
    }
    auto* watcher = reinterpret_cast<TWatcher*>(Os().GetWindowLongPtrW(window, GWLP_USERDATA));
    if (watcher == nullptr) return Os().DefWindowProcW(window, message, wParam, lParam);
    TWatchPlan& plan = watcher->Plan;
    const std::uint64_t now = Os().GetTickCount64();
    std::intptr_t answer = 0;
    switch (message) {
    case WM_DISPLAYCHANGE:
        plan.Change(now);
        break;
    case WM_SETTINGCHANGE:
        if (wParam != SPI_SETWORKAREA) return Os().DefWindowProcW(window, message, wParam, lParam);
        plan.Change(now);
        break;
    case WM_WTSSESSION_CHANGE:
        if (wParam == WTS_SESSION_LOCK) plan.Lock();
        if (wParam == WTS_SESSION_UNLOCK) plan.Unlock(now);
        break;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMSUSPEND) plan.Suspend();
        if (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND) plan.Resume(now);
        answer = 1;  // TRUE: nothing here objects to a suspend
        break;
    case WatcherIconMessage:
        OnIconEvent(*watcher, wParam, lParam);
        break;
    case WM_CLOSE:
        Os().PostQuitMessage(0);
        return 0;
    case WM_ENDSESSION:
        // Once this is answered the session may end the process at any
        // moment, before the loop could clean up: the icon goes now, or it
        // would stay in the notification area, dead.
        if (wParam != 0) {
            watcher->Icon.reset();
            Os().PostQuitMessage(0);
        }
        return 0;
    default:
        if (watcher->Icon && message == watcher->Icon->TaskbarCreated()) {
            watcher->Icon->Add();
            watcher->Pass.Desktops.ShellRestarted();
            return 0;
        }
        return Os().DefWindowProcW(window, message, wParam, lParam);
    }
    ArmSettleTimer(*watcher);
    return answer;
}

/// The hidden top-level window that the change messages and the icon's
/// clicks come to; its icon and timer go with it.
class TWatcherWindow {
public:
    explicit TWatcherWindow(TWatcher& watcher) : FWatcher(watcher) {
        Os().RegisterClassExW(WatcherClassName, &WatcherProcedure);
        if (Os().CreateWindowExW(WS_EX_TOOLWINDOW, WatcherClassName, WatcherWindowName, WS_POPUP, &watcher) == 0)
            RaiseCannotStart(u"CreateWindowExW");
        watcher.Icon.emplace(watcher.Window);
    }
    ~TWatcherWindow() {
        FixAppearing(FWatcher, false);
        // Before the window: an icon whose window is gone is removed only
        // once the pointer passes over it.
        FWatcher.Icon.reset();
        Os().KillTimer(FWatcher.Window, SettleTimer);
        Os().DestroyWindow(FWatcher.Window);
    }
    TWatcherWindow(const TWatcherWindow&) = delete;
    TWatcherWindow& operator=(const TWatcherWindow&) = delete;

private:
    TWatcher& FWatcher;
};

/// The session's lock and unlock notices to the window.
class TSessionNotices {
public:
    // Refused while the session's services are still starting; the watcher
    // then goes on without hearing of unlocks.
    explicit TSessionNotices(WindowHandle window)
        : FWindow(window), FRegistered(Os().WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION)) {}
    ~TSessionNotices() {
        if (FRegistered) Os().WTSUnRegisterSessionNotification(FWindow);
    }
    TSessionNotices(const TSessionNotices&) = delete;
    TSessionNotices& operator=(const TSessionNotices&) = delete;

private:
    WindowHandle FWindow;
    bool FRegistered;
};

bool UserBusy() {
    std::int32_t state = 0;
    if (Os().SHQueryUserNotificationState(&state) != S_OK) return false;
    return state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE;
}

/// The tooltip tells what the pass or fix just made moved, and could not.
void ShowOutcome(TWatcher& watcher) {
    if (watcher.Icon) watcher.Icon->ShowOutcome(watcher.Count.Moved, watcher.Count.NotMoved);
    watcher.Count = {};
}

/// One pass over the whole desktop.
void DesktopPass(TWatcher& watcher) {
    TargetProcessId = 0;
    WindowPass(watcher.Pass);
    ShowOutcome(watcher);
}

void ArmAppearTimer(TWatcher& watcher) {
    Os().KillTimer(watcher.Window, AppearTimer);
    const std::optional<std::uint64_t> due = watcher.Appearances.Due();
    watcher.AppearTimerSet = false;
    if (!due) return;
    // Windows due within a moment of each other are judged in one round, so
    // that a program opening many windows costs a few rounds, not one each.
    const std::uint64_t now = Os().GetTickCount64();
    const std::uint64_t wait = std::max<std::uint64_t>(*due > now ? *due - now : 0, AppearGatherMs);
    watcher.AppearTimerSet = Os().SetTimer(watcher.Window, AppearTimer, static_cast<std::uint32_t>(wait)) != 0;
}

void OnSettleTimer(TWatcher& watcher) {
    TWatchPlan& plan = watcher.Plan;
    const std::uint64_t now = Os().GetTickCount64();
    if (plan.PassDue(now)) {
        // A game that changed the resolution must not get every other window
        // cut down to it.
        if (!plan.UserAsked() && UserBusy()) {
            plan.Busy(now);
        } else {
            plan.PassStarting();
            DesktopPass(watcher);
            watcher.Appearances.PassMade(Os().GetTickCount64(),
                                         [](WindowHandle window) { return Os().IsWindowVisible(window); });
            ArmAppearTimer(watcher);
        }
    }
    ArmSettleTimer(watcher);
}

/// Judges the windows whose wait has ended. The due windows are taken out
/// of the plan before any is judged: the moves wait on other programs, and
/// the events heard meanwhile only add to the plan.
void OnAppearTimer(TWatcher& watcher) {
    TAppearancePlan& plan = watcher.Appearances;
    const std::vector<WindowHandle> due = plan.TakeDue(Os().GetTickCount64());
    if (!due.empty()) {
        // As for a pass: a game or a presentation is not disturbed, and
        // what appeared meanwhile is dropped.
        if (UserBusy()) {
            for (WindowHandle window : due) plan.Gone(window);
        } else {
            FixAppearances(plan, watcher.Pass, due);
            ShowOutcome(watcher);
        }
    }
    ArmAppearTimer(watcher);
}

}  // namespace

void StopRunningWatcher() { TWatcherMutex mutex; }

void WatchDesktop(TPassContext& pass, const TStringList& rulesFiles) {
    TWatcherMutex mutex;
    TWatcher watcher(pass, rulesFiles);
    TWatcherWindow window(watcher);
    TSessionNotices notices(watcher.Window);
    FixAppearing(watcher, true);
    DesktopPass(watcher);
    Msg message;
    while (Os().GetMessageW(&message) > 0) {
        const bool timer = message.message == WM_TIMER && message.hwnd == watcher.Window;
        if (timer && message.wParam == SettleTimer)
            OnSettleTimer(watcher);
        else if (timer && message.wParam == AppearTimer)
            OnAppearTimer(watcher);
        else
            Os().DispatchMessageW(&message);
    }
}

}  // namespace tessel
