#include "platform/win32/win32_support.h"

#include <shellapi.h>
#include <shobjidl.h>

#include <cstddef>
#include <exception>

namespace tessel {

static_assert(sizeof(MonitorInfo) == sizeof(MONITORINFO) && sizeof(MONITORINFO) == MonitorInfoSize);
static_assert(sizeof(AppBarData) == sizeof(APPBARDATA) && sizeof(APPBARDATA) == AppBarDataSize &&
              offsetof(AppBarData, rc) == offsetof(APPBARDATA, rc));

namespace {

// A C++ exception must not unwind through the platform's frames of an
// enumeration, so the callback hands it back across them to the caller.
template <class Proc>
struct EnumContext {
    Proc Callback;
    std::intptr_t Param;
    std::exception_ptr Failure;
};

template <class Proc, class Handle>
BOOL Offer(LPARAM param, Handle handle) {
    auto* context = reinterpret_cast<EnumContext<Proc>*>(param);
    try {
        return context->Callback(reinterpret_cast<std::uintptr_t>(handle), context->Param) ? static_cast<BOOL>(-1)
                                                                                           : FALSE;
    } catch (...) {
        context->Failure = std::current_exception();
        return FALSE;
    }
}

BOOL CALLBACK EnumTrampoline(HWND window, LPARAM param) { return Offer<EnumWindowsProc>(param, window); }

BOOL CALLBACK MonitorTrampoline(HMONITOR monitor, HDC, LPRECT, LPARAM param) {
    return Offer<MonitorEnumProc>(param, monitor);
}

SystemLibrary DwmApi{L"dwmapi.dll", nullptr};
SystemLibrary Ole32{L"ole32.dll", nullptr};
SystemLibrary ShCore{L"shcore.dll", nullptr};

using DwmIsCompositionEnabledFn = HRESULT(WINAPI*)(BOOL*);
using DwmGetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);
using CoInitializeExFn = HRESULT(WINAPI*)(LPVOID, DWORD);
using CoUninitializeFn = void(WINAPI*)();
using CoCreateInstanceFn = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
DwmIsCompositionEnabledFn DwmIsCompositionEnabledSlot = nullptr;
DwmGetWindowAttributeFn DwmGetWindowAttributeSlot = nullptr;
CoInitializeExFn CoInitializeExSlot = nullptr;
CoUninitializeFn CoUninitializeSlot = nullptr;
CoCreateInstanceFn CoCreateInstanceSlot = nullptr;
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
GetDpiForMonitorFn GetDpiForMonitorSlot = nullptr;

// Spelt out here rather than linked from the import library of identifiers.
constexpr CLSID VirtualDesktopManagerClass = {
    0xaa509086, 0x5ca9, 0x4c25, {0x8f, 0x95, 0x58, 0x9d, 0x3c, 0x07, 0xb4, 0x8a}};
constexpr IID VirtualDesktopManagerInterface = {
    0xa5cd92ff, 0x29be, 0x454c, {0x8d, 0x04, 0xd8, 0x28, 0x79, 0xfb, 0x3f, 0x1b}};

}  // namespace

// ---- Windows and monitors ----------------------------------------------

int Win32Platform::GetWindowTextW(WindowHandle window, char16_t* buffer, int size) {
    return ::GetWindowTextW(Hwnd(window), W(buffer), size);
}

int Win32Platform::GetClassNameW(WindowHandle window, char16_t* buffer, int size) {
    return ::GetClassNameW(Hwnd(window), W(buffer), size);
}

bool Win32Platform::EnumWindows(EnumWindowsProc proc, std::intptr_t param) {
    EnumContext<EnumWindowsProc> context{proc, param, nullptr};
    const BOOL completed = ::EnumWindows(&EnumTrampoline, reinterpret_cast<LPARAM>(&context));
    if (context.Failure) std::rethrow_exception(context.Failure);
    return completed != FALSE;
}

std::uint32_t Win32Platform::GetWindowThreadProcessId(WindowHandle window, std::uint32_t* processId) {
    DWORD id = 0;
    const DWORD thread = ::GetWindowThreadProcessId(Hwnd(window), &id);
    if (processId != nullptr) *processId = id;
    return thread;
}

bool Win32Platform::IsWindowVisible(WindowHandle window) { return ::IsWindowVisible(Hwnd(window)) != FALSE; }

bool Win32Platform::IsIconic(WindowHandle window) { return ::IsIconic(Hwnd(window)) != FALSE; }

bool Win32Platform::IsZoomed(WindowHandle window) { return ::IsZoomed(Hwnd(window)) != FALSE; }

MonitorHandle Win32Platform::MonitorFromWindow(WindowHandle window, std::uint32_t flags) {
    return reinterpret_cast<MonitorHandle>(::MonitorFromWindow(Hwnd(window), flags));
}

bool Win32Platform::GetMonitorInfoW(MonitorHandle monitor, MonitorInfo* info) {
    return ::GetMonitorInfoW(reinterpret_cast<HMONITOR>(monitor), reinterpret_cast<MONITORINFO*>(info)) != FALSE;
}

bool Win32Platform::EnumDisplayMonitors(MonitorEnumProc proc, std::intptr_t param) {
    EnumContext<MonitorEnumProc> context{proc, param, nullptr};
    const BOOL completed =
        ::EnumDisplayMonitors(nullptr, nullptr, &MonitorTrampoline, reinterpret_cast<LPARAM>(&context));
    if (context.Failure) std::rethrow_exception(context.Failure);
    return completed != FALSE;
}

HResult Win32Platform::GetDpiForMonitor(MonitorHandle monitor, std::uint32_t type, std::uint32_t* dpiX,
                                        std::uint32_t* dpiY) {
    const GetDpiForMonitorFn getDpi = OptionalSystemFunction(GetDpiForMonitorSlot, ShCore, "GetDpiForMonitor");
    if (getDpi == nullptr) return E_NOTIMPL;
    UINT x = 0, y = 0;
    const HRESULT result = getDpi(reinterpret_cast<HMONITOR>(monitor), static_cast<int>(type), &x, &y);
    *dpiX = x;
    *dpiY = y;
    return result;
}

WindowHandle Win32Platform::GetAncestor(WindowHandle window, std::uint32_t flags) {
    return reinterpret_cast<WindowHandle>(::GetAncestor(Hwnd(window), flags));
}

WindowHandle Win32Platform::GetDesktopWindow() { return reinterpret_cast<WindowHandle>(::GetDesktopWindow()); }

bool Win32Platform::GetWindowRect(WindowHandle window, Rect* rect) {
    return ::GetWindowRect(Hwnd(window), reinterpret_cast<RECT*>(rect)) != FALSE;
}

bool Win32Platform::MoveWindow(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                               std::int32_t height, bool repaint) {
    return ::MoveWindow(Hwnd(window), x, y, width, height, repaint ? static_cast<BOOL>(-1) : FALSE) != FALSE;
}

std::int32_t Win32Platform::GetSystemMetrics(std::int32_t index) { return ::GetSystemMetrics(index); }

bool Win32Platform::SendMessageTimeoutW(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                        std::intptr_t lParam, std::uint32_t flags, std::uint32_t timeout,
                                        std::uintptr_t* result) {
    DWORD_PTR answer = 0;
    const LRESULT sent = ::SendMessageTimeoutW(Hwnd(window), message, wParam, lParam, flags, timeout, &answer);
    if (result != nullptr) *result = answer;
    return sent != 0;
}

WindowHandle Win32Platform::GetForegroundWindow() { return reinterpret_cast<WindowHandle>(::GetForegroundWindow()); }

WindowHandle Win32Platform::GetWindow(WindowHandle window, std::uint32_t command) {
    return reinterpret_cast<WindowHandle>(::GetWindow(Hwnd(window), command));
}

std::int32_t Win32Platform::GetWindowLongW(WindowHandle window, std::int32_t index) {
    return ::GetWindowLongW(Hwnd(window), index);
}

// ---- Desktop window manager --------------------------------------------

HResult Win32Platform::DwmIsCompositionEnabled(std::int32_t* enabled) {
    BOOL flag = FALSE;
    const HRESULT result = SystemFunction(DwmIsCompositionEnabledSlot, DwmApi, "DwmIsCompositionEnabled")(&flag);
    *enabled = flag;
    return result;
}

HResult Win32Platform::DwmGetWindowAttribute(WindowHandle window, std::uint32_t attribute, void* value,
                                             std::uint32_t size) {
    return SystemFunction(DwmGetWindowAttributeSlot, DwmApi, "DwmGetWindowAttribute")(Hwnd(window), attribute, value,
                                                                                    size);
}

// ---- Docked bars and COM ------------------------------------------------

std::uintptr_t Win32Platform::SHAppBarMessage(std::uint32_t message, AppBarData* data) {
    return ::SHAppBarMessage(message, reinterpret_cast<APPBARDATA*>(data));
}

HResult Win32Platform::CoInitializeEx(std::uint32_t flags) {
    return SystemFunction(CoInitializeExSlot, Ole32, "CoInitializeEx")(nullptr, flags);
}

void Win32Platform::CoUninitialize() { SystemFunction(CoUninitializeSlot, Ole32, "CoUninitialize")(); }

HResult Win32Platform::CreateVirtualDesktopManager(ComObject* manager) {
    void* object = nullptr;
    const HRESULT result = SystemFunction(CoCreateInstanceSlot, Ole32, "CoCreateInstance")(
        VirtualDesktopManagerClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
        VirtualDesktopManagerInterface, &object);
    *manager = result == S_OK ? reinterpret_cast<ComObject>(object) : 0;
    return result;
}

HResult Win32Platform::IsWindowOnCurrentVirtualDesktop(ComObject manager, WindowHandle window,
                                                       std::int32_t* onCurrent) {
    BOOL answer = TRUE;
    const HRESULT result =
        reinterpret_cast<IVirtualDesktopManager*>(manager)->IsWindowOnCurrentVirtualDesktop(Hwnd(window), &answer);
    *onCurrent = answer;
    return result;
}

void Win32Platform::Release(ComObject object) { reinterpret_cast<IUnknown*>(object)->Release(); }

}  // namespace tessel
