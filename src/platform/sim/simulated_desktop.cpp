#include "platform/sim/simulated_support.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "runtime/exception.h"
#include "runtime/string_table.h"
#include "runtime/text_format.h"

namespace tessel {

namespace {

std::int64_t Overlap(const Rect& a, const Rect& b) {
    const std::int64_t w = std::int64_t{std::min(a.Right, b.Right)} - std::max(a.Left, b.Left);
    const std::int64_t h = std::int64_t{std::min(a.Bottom, b.Bottom)} - std::max(a.Top, b.Top);
    return w > 0 && h > 0 ? w * h : 0;
}

std::int64_t Distance(const Rect& a, const Rect& b) {
    const std::int64_t dx = std::max<std::int64_t>({0, std::int64_t{b.Left} - a.Right, std::int64_t{a.Left} - b.Right});
    const std::int64_t dy = std::max<std::int64_t>({0, std::int64_t{b.Top} - a.Bottom, std::int64_t{a.Top} - b.Bottom});
    return dx * dx + dy * dy;
}

}  // namespace

int CopyOut(const std::u16string& text, char16_t* buffer, int size) {
    if (size <= 0) return 0;
    const int n = std::min<int>(static_cast<int>(text.size()), size - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = u'\0';
    return n;
}

void RaiseDelayLoadFailure(std::uint32_t code) {
    Raise<EExternalException>(FormatText(LoadResString(SExternalException), {static_cast<unsigned>(code)}));
}

WindowHandle SimulatedDesktop::AddWindow(SimWindow window) {
    if (window.Handle == 0) window.Handle = NextHandle += 0x10;
    Windows.push_back(std::move(window));
    return Windows.back().Handle;
}

SimWindow& SimulatedDesktop::Window(WindowHandle handle) {
    SimWindow* window = Find(handle);
    if (window == nullptr) throw std::out_of_range("no such simulated window");
    return *window;
}

SimWindow* SimulatedDesktop::Find(WindowHandle handle) {
    const auto fits = [&](auto entry) {
        return entry != WindowIndex.end() && entry->second < Windows.size() && Windows[entry->second].Handle == handle;
    };
    if (auto entry = WindowIndex.find(handle); fits(entry)) return &Windows[entry->second];
    WindowIndex.clear();
    // emplace keeps the first of equal handles, as a search from the front would.
    for (std::size_t i = 0; i < Windows.size(); ++i) WindowIndex.emplace(Windows[i].Handle, i);
    const auto entry = WindowIndex.find(handle);
    return fits(entry) ? &Windows[entry->second] : nullptr;
}

// ---- Windows and monitors ----------------------------------------------

int SimulatedDesktop::GetWindowTextW(WindowHandle window, char16_t* buffer, int size) {
    ++TitleReads[window];
    const SimWindow* w = Find(window);
    return CopyOut(w ? w->Title : u"", buffer, size);
}

int SimulatedDesktop::GetClassNameW(WindowHandle window, char16_t* buffer, int size) {
    ++ClassNameReads[window];
    const SimWindow* w = Find(window);
    return CopyOut(w ? w->ClassName : u"", buffer, size);
}

bool SimulatedDesktop::EnumWindows(EnumWindowsProc proc, std::intptr_t param) {
    ++Enumerations;
    PassTimes.push_back(Clock);
    EnumerationCallbacks.push_back(proc);
    // By handle, so that windows added meanwhile do not invalidate the walk.
    std::vector<WindowHandle> handles;
    for (const SimWindow& window : Windows)
        if (window.TopLevel) handles.push_back(window.Handle);
    for (WindowHandle handle : handles) {
        ++WindowVisits;
        if (!proc(handle, param)) return false;
    }
    return true;
}

std::uint32_t SimulatedDesktop::GetWindowThreadProcessId(WindowHandle window, std::uint32_t* processId) {
    const SimWindow* w = Find(window);
    if (processId != nullptr) *processId = w ? w->ProcessId : 0;
    return w ? 1 : 0;
}

bool SimulatedDesktop::IsWindowVisible(WindowHandle window) {
    const SimWindow* w = Find(window);
    return w && w->Visible;
}

bool SimulatedDesktop::IsIconic(WindowHandle window) {
    const SimWindow* w = Find(window);
    return w && w->Iconic;
}

bool SimulatedDesktop::IsZoomed(WindowHandle window) {
    const SimWindow* w = Find(window);
    return w && w->Zoomed;
}

MonitorHandle SimulatedDesktop::MonitorFromWindow(WindowHandle window, std::uint32_t) {
    const SimWindow* w = Find(window);
    if (w == nullptr || w->NoMonitor || Monitors.empty()) return 0;
    // The monitor that holds most of the window; with no overlap, the closest.
    const Rect r = w->WindowRect();
    std::size_t best = 0;
    for (std::size_t i = 1; i < Monitors.size(); ++i) {
        const std::int64_t a = Overlap(r, Monitors[i].Area), b = Overlap(r, Monitors[best].Area);
        if (a > b || (a == 0 && b == 0 && Distance(r, Monitors[i].Area) < Distance(r, Monitors[best].Area)))
            best = i;
    }
    return 0x5000 + best;
}

bool SimulatedDesktop::GetMonitorInfoW(MonitorHandle monitor, MonitorInfo* info) {
    const std::size_t index = monitor - 0x5000;
    if (monitor < 0x5000 || index >= Monitors.size() || Monitors[index].InfoUnreadable) return false;
    if (info->cbSize != MonitorInfoSize) return false;
    info->rcMonitor = Monitors[index].Area;
    info->rcWork = Monitors[index].Work;
    info->dwFlags = index == 0 ? 1 : 0;
    return true;
}

bool SimulatedDesktop::EnumDisplayMonitors(MonitorEnumProc proc, std::intptr_t param) {
    for (std::size_t i = 0; i < Monitors.size(); ++i)
        if (!proc(0x5000 + i, param)) return false;
    return true;
}

HResult SimulatedDesktop::GetDpiForMonitor(MonitorHandle monitor, std::uint32_t, std::uint32_t* dpiX,
                                           std::uint32_t* dpiY) {
    const std::size_t index = monitor - 0x5000;
    if (DpiPerMonitorMissing) return E_NOTIMPL;
    if (monitor < 0x5000 || index >= Monitors.size()) return static_cast<HResult>(0x80070057);  // E_INVALIDARG
    *dpiX = *dpiY = Monitors[index].Dpi;
    return S_OK;
}

WindowHandle SimulatedDesktop::GetAncestor(WindowHandle window, std::uint32_t) {
    const SimWindow* w = Find(window);
    return w && w->TopLevel ? DesktopHandle : 0x20;
}

WindowHandle SimulatedDesktop::GetDesktopWindow() { return DesktopHandle; }

bool SimulatedDesktop::GetWindowRect(WindowHandle window, Rect* rect) {
    ++RectReads[window];
    const SimWindow* w = Find(window);
    if (w == nullptr || w->RectUnreadable) return false;
    *rect = w->WindowRect();
    return true;
}

bool SimulatedDesktop::MoveWindow(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height, bool repaint) {
    Moves.push_back({window, x, y, width, height, repaint});
    MoveTimes.push_back(Clock);
    SimWindow* w = Find(window);
    if (w == nullptr || w->MoveFails) {
        LastError = w == nullptr ? ErrorInvalidWindowHandle : w->MoveError;
        return false;
    }
    if (w->MovesUntilMarginsChange > 0 && --w->MovesUntilMarginsChange == 0) w->Margins = w->NewMargins;
    const Rect before = w->Frame;
    const std::int64_t right = std::int64_t{x} + width, bottom = std::int64_t{y} + height;
    w->Frame = {ClampToInt32(std::int64_t{x} + w->Margins.Left), ClampToInt32(std::int64_t{y} + w->Margins.Top),
                ClampToInt32(right - w->Margins.Right), ClampToInt32(bottom - w->Margins.Bottom)};
    // The program keeps its minimum size, growing right and down from the
    // top-left it was given.
    w->Frame.Right = ClampToInt32(std::max<std::int64_t>(w->Frame.Right, std::int64_t{w->Frame.Left} + w->MinimumSize.X));
    w->Frame.Bottom = ClampToInt32(std::max<std::int64_t>(w->Frame.Bottom, std::int64_t{w->Frame.Top} + w->MinimumSize.Y));
    // What the program does while it handles the move, before the call returns.
    const bool first = w->MovesAnswered++ == 0;
    if ((w->AnswersMove == SimAnswer::GoesBackOnce && first) || w->AnswersMove == SimAnswer::GoesBackAlways) {
        w->Frame = before;
    } else if (w->AnswersMove == SimAnswer::GrowsByHalfOnce && first) {
        w->Frame.Right = ClampToInt32(w->Frame.Left + w->Frame.Width() * 3 / 2);
        w->Frame.Bottom = ClampToInt32(w->Frame.Top + w->Frame.Height() * 3 / 2);
    }
    return true;
}

std::int32_t SimulatedDesktop::GetSystemMetrics(std::int32_t index) {
    switch (index) {
    case SM_XVIRTUALSCREEN: return VirtualScreen.Left;
    case SM_YVIRTUALSCREEN: return VirtualScreen.Top;
    case SM_CXVIRTUALSCREEN: return ClampToInt32(VirtualScreen.Width());
    case SM_CYVIRTUALSCREEN: return ClampToInt32(VirtualScreen.Height());
    default: return 0;
    }
}

bool SimulatedDesktop::SendMessageTimeoutW(WindowHandle window, std::uint32_t, std::uintptr_t, std::intptr_t,
                                           std::uint32_t, std::uint32_t timeout, std::uintptr_t* result) {
    Pings.push_back(window);
    const SimWindow* w = Find(window);
    if (result != nullptr) *result = 0;
    if (w == nullptr) return false;
    // A program that has stopped answering costs the whole wait.
    if (w->Hung) Advance(timeout);
    return !w->Hung;
}

WindowHandle SimulatedDesktop::GetForegroundWindow() { return Foreground; }

WindowHandle SimulatedDesktop::GetWindow(WindowHandle window, std::uint32_t command) {
    const SimWindow* w = Find(window);
    return w != nullptr && command == GW_OWNER ? w->Owner : 0;
}

std::int32_t SimulatedDesktop::GetWindowLongW(WindowHandle window, std::int32_t index) {
    const SimWindow* w = Find(window);
    if (w == nullptr) return 0;
    if (index == GWL_STYLE) return static_cast<std::int32_t>(w->Style);
    return index == GWL_EXSTYLE ? static_cast<std::int32_t>(w->ExStyle) : 0;
}

// ---- Desktop window manager --------------------------------------------

HResult SimulatedDesktop::DwmIsCompositionEnabled(std::int32_t* enabled) {
    ++DwmLoads;
    if (DwmModuleMissing) RaiseDelayLoadFailure(0xC06D007E);
    if (DwmFunctionMissing) RaiseDelayLoadFailure(0xC06D007F);
    *enabled = Composition ? 1 : 0;
    return CompositionResult;
}

HResult SimulatedDesktop::DwmGetWindowAttribute(WindowHandle window, std::uint32_t attribute, void* value,
                                                std::uint32_t size) {
    const SimWindow* w = Find(window);
    constexpr auto NotImplemented = static_cast<HResult>(0x80004001);  // E_NOTIMPL, as Wine answers
    if (w != nullptr && attribute == DWMWA_CLOAKED && size == sizeof(std::uint32_t) && !w->CloakUnreadable) {
        std::memcpy(value, &w->Cloaked, sizeof(std::uint32_t));
        return S_OK;
    }
    if (w == nullptr || w->FrameUnreadable || attribute != DWMWA_EXTENDED_FRAME_BOUNDS || size != sizeof(Rect))
        return NotImplemented;
    std::memcpy(value, &w->Frame, sizeof(Rect));
    return S_OK;
}

// ---- Docked bars and COM ------------------------------------------------

std::uintptr_t SimulatedDesktop::SHAppBarMessage(std::uint32_t message, AppBarData* data) {
    AppBarMessages.push_back(message);
    if (data->cbSize != AppBarDataSize) return 0;
    // Before Windows 8 the shell keeps auto-hide bars for the primary monitor only.
    const bool perMonitor = message == ABM_GETAUTOHIDEBAREX;
    if (!perMonitor && (message != ABM_GETAUTOHIDEBAR || Monitors.empty())) return 0;
    for (const SimAutoHideBar& bar : AutoHideBars)
        if (bar.Edge == data->uEdge && bar.Monitor == (perMonitor ? data->rc : Monitors[0].Area)) return bar.Window;
    return 0;
}

HResult SimulatedDesktop::CoInitializeEx(std::uint32_t) {
    ++ComInitialisations;
    if (ComInitialiseAnswer < 0) return ComInitialiseAnswer;
    return ComDepth++ == 0 ? S_OK : S_FALSE;
}

void SimulatedDesktop::CoUninitialize() {
    if (ComDepth == 0) {
        ++UnbalancedComReleases;
        return;
    }
    --ComDepth;
}

void SimulatedDesktop::ClearRecords() {
    const auto clear = [](auto&... records) { (records.clear(), ...); };
    clear(Moves, MoveTimes, Pings, AppBarMessages, ClassNameReads, RectReads, TitleReads, EnumerationCallbacks, PassTimes);
    clear(Launches, Waits, WaitTimeouts, ClosedHandles, Sleeps, OpenedProcesses);
    clear(StdOutput, ConsoleOutput);
    clear(Posted, ShownMenus, MessageBoxes, FilteredFailures);
}

HResult SimulatedDesktop::CreateVirtualDesktopManager(ComObject* manager) {
    *manager = 0;
    if (ComDepth == 0 && ComInitialiseAnswer >= 0) return static_cast<HResult>(0x800401F0);  // CO_E_NOTINITIALIZED
    if (VirtualDesktopManagerMissing) return static_cast<HResult>(0x80040154);  // REGDB_E_CLASSNOTREG
    *manager = VirtualDesktopManagerObject + static_cast<ComObject>(VirtualDesktopManagers++);
    LiveManagers.insert(*manager);
    return S_OK;
}

HResult SimulatedDesktop::IsWindowOnCurrentVirtualDesktop(ComObject manager, WindowHandle window,
                                                          std::int32_t* onCurrent) {
    // The manager lives in Explorer: one made before Explorer started again
    // has lost its server.
    if (LiveManagers.count(manager) == 0) return static_cast<HResult>(0x80010108);  // RPC_E_DISCONNECTED
    const SimWindow* w = Find(window);
    if (w == nullptr) return static_cast<HResult>(0x80070057);  // E_INVALIDARG
    *onCurrent = w->OnOtherVirtualDesktop ? 0 : 1;
    return S_OK;
}

void SimulatedDesktop::Release(ComObject) { ++ComObjectsReleased; }

}  // namespace tessel
