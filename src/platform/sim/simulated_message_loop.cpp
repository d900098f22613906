#include "platform/sim/simulated_support.h"

#include <algorithm>
#include <utility>

namespace tessel {

void SimulatedDesktop::PostChange(SimChange change) {
    const auto later = std::upper_bound(Changes.begin(), Changes.end(), change.At,
                                        [](std::uint64_t at, const SimChange& c) { return at < c.At; });
    Changes.insert(later, std::move(change));
}

void SimulatedDesktop::AddOtherWatcher(const std::u16string& className, const std::u16string& title,
                                       const std::u16string& mutex, bool answers, std::uint32_t processId) {
    const WindowHandle window =
        AddWindow({.ProcessId = processId, .ClassName = className, .Title = title, .Visible = false});
    OtherWatcher = SimOtherWatcher{window, mutex, answers};
}

void SimulatedDesktop::At(std::uint64_t time, std::function<void()> happen) {
    Schedule.emplace(time, std::move(happen));
}

void SimulatedDesktop::Advance(std::uint64_t milliseconds) {
    const std::uint64_t end = Clock + milliseconds;
    // One at a time, each at its own time: what happens may read the clock,
    // and may schedule more, also for times already passed.
    while (!Schedule.empty() && Schedule.begin()->first <= end) {
        Clock = std::max(Clock, Schedule.begin()->first);
        const std::function<void()> happen = std::move(Schedule.begin()->second);
        Schedule.erase(Schedule.begin());
        happen();
    }
    Clock = end;
}

std::uint64_t SimulatedDesktop::GetTickCount64() { return Clock; }

std::uint16_t SimulatedDesktop::RegisterClassExW(const char16_t* className, WindowProcedure procedure) {
    if (!Classes.emplace(className, procedure).second) return 0;
    return static_cast<std::uint16_t>(0xC000 + Classes.size());
}

WindowHandle SimulatedDesktop::CreateWindowExW(std::uint32_t exStyle, const char16_t* className,
                                               const char16_t* windowName, std::uint32_t style, void* param) {
    const auto procedure = Classes.find(className);
    if (procedure == Classes.end()) return 0;
    const WindowHandle window =
        AddWindow({.ProcessId = OwnProcessId, .ClassName = className, .Title = windowName, .Visible = false});
    CreateStruct create{.lpCreateParams = param,
                        .style = static_cast<std::int32_t>(style),
                        .lpszName = windowName,
                        .lpszClass = className,
                        .dwExStyle = exStyle};
    // As on the platform, a procedure that refuses WM_NCCREATE leaves no window.
    if (procedure->second(window, WM_NCCREATE, 0, reinterpret_cast<std::intptr_t>(&create)) == 0) {
        DestroyWindow(window);
        return 0;
    }
    return window;
}

bool SimulatedDesktop::DestroyWindow(WindowHandle window) {
    const auto found = std::find_if(Windows.begin(), Windows.end(), [&](const SimWindow& w) { return w.Handle == window; });
    if (found == Windows.end()) return false;
    Windows.erase(found);
    std::erase_if(Timers, [&](const auto& timer) { return timer.first.first == window; });
    return true;
}

std::intptr_t SimulatedDesktop::DefWindowProcW(WindowHandle, std::uint32_t message, std::uintptr_t, std::intptr_t) {
    return message == WM_NCCREATE ? 1 : 0;
}

std::intptr_t SimulatedDesktop::SetWindowLongPtrW(WindowHandle window, std::int32_t index, std::intptr_t value) {
    SimWindow* w = Find(window);
    if (w == nullptr || index != GWLP_USERDATA) return 0;
    return std::exchange(w->UserData, value);
}

std::intptr_t SimulatedDesktop::GetWindowLongPtrW(WindowHandle window, std::int32_t index) {
    const SimWindow* w = Find(window);
    return w != nullptr && index == GWLP_USERDATA ? w->UserData : 0;
}

WindowHandle SimulatedDesktop::FindWindowW(const char16_t* className, const char16_t* windowName) {
    for (const SimWindow& window : Windows)
        if (window.TopLevel && window.ClassName == className && (windowName == nullptr || window.Title == windowName))
            return window.Handle;
    return 0;
}

bool SimulatedDesktop::PostMessageW(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                    std::intptr_t lParam) {
    const Msg posted{window, message, wParam, lParam, static_cast<std::uint32_t>(Clock), {}};
    Posted.push_back(posted);
    SimWindow* target = Find(window);
    if (target == nullptr) {
        LastError = ErrorInvalidWindowHandle;
        return false;
    }
    if (OtherWatcher && OtherWatcher->Window == window && OwnIntegrityLevel < OtherWatcher->IntegrityLevel) {
        LastError = ErrorAccessDenied;
        return false;
    }
    if (OtherWatcher && OtherWatcher->Window == window) {
        if (message == WM_CLOSE && OtherWatcher->Answers) {
            DestroyWindow(window);
            OtherWatcher.reset();
        }
    } else if (target->ProcessId == OwnProcessId) {
        Queue.push_back(posted);
    }
    return true;
}

int SimulatedDesktop::GetMessageW(Msg* message) {
    for (;;) {
        *message = Msg{};
        if (QuitPosted) {
            QuitPosted = false;
            return 0;
        }
        if (!Queue.empty()) {
            *message = Queue.front();
            Queue.erase(Queue.begin());
            return 1;
        }
        auto timer = std::min_element(Timers.begin(), Timers.end(),
                                      [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
        const bool change = !Changes.empty() && (timer == Timers.end() || Changes.front().At <= timer->second.first);
        const std::uint64_t at = change ? Changes.front().At : timer != Timers.end() ? timer->second.first : SessionEnd + 1;
        // What happens before then may set a timer or post a message.
        if (!Schedule.empty() && Schedule.begin()->first < at && Schedule.begin()->first <= SessionEnd) {
            Advance(Schedule.begin()->first > Clock ? Schedule.begin()->first - Clock : 0);
            continue;
        }
        if (at > SessionEnd) return 0;
        if (at > Clock) Advance(at - Clock);
        if (!change) {
            ++TimerMessages;
            timer->second.first = Clock + timer->second.second;
            *message = {timer->first.first, WM_TIMER, timer->first.second, 0, static_cast<std::uint32_t>(Clock), {}};
            return 1;
        }
        SimChange next = std::move(Changes.front());
        Changes.erase(Changes.begin());
        if (next.Before) next.Before();
        if (next.Message == 0) continue;
        for (const SimWindow& window : Windows) {
            const bool filtered = next.FromExplorer && OwnIntegrityLevel > ExplorerIntegrityLevel &&
                                  AllowedMessages.count({window.Handle, next.Message}) == 0;
            if (window.ProcessId == OwnProcessId && Classes.count(window.ClassName) != 0 && !filtered) {
                *message = {window.Handle, next.Message, next.WParam, next.LParam, static_cast<std::uint32_t>(Clock), {}};
                return 1;
            }
        }
    }
}

std::intptr_t SimulatedDesktop::DispatchMessageW(const Msg* message) {
    const SimWindow* window = Find(message->hwnd);
    if (window == nullptr) return 0;
    const auto procedure = Classes.find(window->ClassName);
    if (procedure == Classes.end() || window->ProcessId != OwnProcessId) return 0;
    const int passes = Enumerations;
    const std::intptr_t result = procedure->second(message->hwnd, message->message, message->wParam, message->lParam);
    PassesInProcedure += Enumerations - passes;
    if (message->message == WM_ENDSESSION && message->wParam != 0) IconsLeftAtSessionEnd = NotifyIcons.size();
    return result;
}

void SimulatedDesktop::PostQuitMessage(int) { QuitPosted = true; }

std::uintptr_t SimulatedDesktop::SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t milliseconds) {
    if (Find(window) == nullptr) return 0;
    Timers[{window, id}] = {Clock + milliseconds, milliseconds};
    return id;
}

bool SimulatedDesktop::KillTimer(WindowHandle window, std::uintptr_t id) { return Timers.erase({window, id}) != 0; }

WinEventHook SimulatedDesktop::SetWinEventHook(std::uint32_t eventMin, std::uint32_t eventMax, WinEventProc proc,
                                               std::uint32_t flags) {
    ++WinEventHooksSet;
    const WinEventHook hook = 0x7000 + static_cast<WinEventHook>(WinEventHooksSet);
    WinEventHooks.push_back({hook, eventMin, eventMax, flags, proc});
    return hook;
}

bool SimulatedDesktop::UnhookWinEvent(WinEventHook hook) {
    return std::erase_if(WinEventHooks, [&](const SimWinEventHook& h) { return h.Handle == hook; }) != 0;
}

void SimulatedDesktop::FireWinEvent(std::uint64_t at, std::uint32_t event, WindowHandle window, std::int32_t object,
                                    std::int32_t child) {
    At(at, [=, this] {
        // A copy: a callback may remove hooks.
        const std::vector<SimWinEventHook> hooks = WinEventHooks;
        for (const SimWinEventHook& hook : hooks) {
            if (event < hook.EventMin || event > hook.EventMax) continue;
            hook.Proc(hook.Handle, event, window, object, child);
        }
    });
}

bool SimulatedDesktop::WTSRegisterSessionNotification(WindowHandle window, std::uint32_t) {
    if (WtsMissing) RaiseDelayLoadFailure(0xC06D007E);
    SessionNotifications.push_back(window);
    return true;
}

bool SimulatedDesktop::WTSUnRegisterSessionNotification(WindowHandle window) {
    return std::erase(SessionNotifications, window) != 0;
}

HResult SimulatedDesktop::SHQueryUserNotificationState(std::int32_t* state) {
    ++BusyQueries;
    constexpr std::int32_t AcceptsNotifications = 5;
    *state = AcceptsNotifications;
    for (const SimBusy& busy : BusyTimes)
        if (Clock >= busy.From && Clock < busy.To) *state = busy.State;
    return S_OK;
}

std::uintptr_t SimulatedDesktop::CreateMutexW(const char16_t* name) {
    if (OtherWatcher && OtherWatcher->Mutex == name && OtherWatcher->MutexRefusesLower &&
        OwnIntegrityLevel < OtherWatcher->IntegrityLevel) {
        LastError = ErrorAccessDenied;
        return 0;
    }
    NextMutex += 4;
    Mutexes[NextMutex] = name;
    return NextMutex;
}

std::uint32_t SimulatedDesktop::WaitForSingleObject(std::uintptr_t handle, std::uint32_t milliseconds) {
    const auto mutex = Mutexes.find(handle);
    if (mutex == Mutexes.end()) return 0xFFFFFFFF;  // WAIT_FAILED
    if (OtherWatcher && OtherWatcher->Mutex == mutex->second) {
        Advance(milliseconds);
        return WAIT_TIMEOUT;
    }
    OwnedMutexes.insert(mutex->second);
    return WAIT_OBJECT_0;
}

bool SimulatedDesktop::ReleaseMutex(std::uintptr_t mutex) {
    const auto found = Mutexes.find(mutex);
    return found != Mutexes.end() && OwnedMutexes.erase(found->second) != 0;
}

}  // namespace tessel
