#include "platform/win32/win32_support.h"

#include <cstddef>
#include <exception>

namespace tessel {

static_assert(sizeof(Msg) == sizeof(MSG) && offsetof(Msg, time) == offsetof(MSG, time));
static_assert(sizeof(CreateStruct) == sizeof(CREATESTRUCTW) &&
              offsetof(CreateStruct, lpCreateParams) == offsetof(CREATESTRUCTW, lpCreateParams) &&
              offsetof(CreateStruct, dwExStyle) == offsetof(CREATESTRUCTW, dwExStyle));

namespace {

// The one class the system registers has this procedure. A C++ exception
// must not unwind through the platform's frames of the dispatch, so it is
// handed back across them to the caller of GetMessageW or DispatchMessageW.
WindowProcedure WindowProcedureSlot = nullptr;
std::exception_ptr WindowFailure;

LRESULT CALLBACK WindowTrampoline(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return WindowProcedureSlot(reinterpret_cast<WindowHandle>(window), message, wParam, lParam);
    } catch (...) {
        WindowFailure = std::current_exception();
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

void RethrowWindowFailure() {
    if (WindowFailure) {
        std::exception_ptr failure = WindowFailure;
        WindowFailure = nullptr;
        std::rethrow_exception(failure);
    }
}

// The one callback of the window-event hooks; a failure in it is handed back
// like the window procedure's.
WinEventProc WinEventSlot = nullptr;

void CALLBACK WinEventTrampoline(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object, LONG child, DWORD,
                                 DWORD) {
    try {
        WinEventSlot(reinterpret_cast<WinEventHook>(hook), event, reinterpret_cast<WindowHandle>(window), object,
                     child);
    } catch (...) {
        WindowFailure = std::current_exception();
    }
}

SystemLibrary WtsApi{L"wtsapi32.dll", nullptr};
SystemLibrary ShellApi{L"shell32.dll", nullptr};

using WTSRegisterSessionNotificationFn = BOOL(WINAPI*)(HWND, DWORD);
using WTSUnRegisterSessionNotificationFn = BOOL(WINAPI*)(HWND);
using SHQueryUserNotificationStateFn = HRESULT(WINAPI*)(int*);
WTSRegisterSessionNotificationFn WTSRegisterSessionNotificationSlot = nullptr;
WTSUnRegisterSessionNotificationFn WTSUnRegisterSessionNotificationSlot = nullptr;
SHQueryUserNotificationStateFn SHQueryUserNotificationStateSlot = nullptr;

}  // namespace

std::uint64_t Win32Platform::GetTickCount64() { return ::GetTickCount64(); }

std::uint16_t Win32Platform::RegisterClassExW(const char16_t* className, WindowProcedure procedure) {
    WindowProcedureSlot = procedure;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &WindowTrampoline;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = W(className);
    return ::RegisterClassExW(&windowClass);
}

WindowHandle Win32Platform::CreateWindowExW(std::uint32_t exStyle, const char16_t* className,
                                            const char16_t* windowName, std::uint32_t style, void* param) {
    const HWND window = ::CreateWindowExW(exStyle, W(className), W(windowName), style, 0, 0, 0, 0, nullptr, nullptr,
                                          ::GetModuleHandleW(nullptr), param);
    RethrowWindowFailure();
    return reinterpret_cast<WindowHandle>(window);
}

bool Win32Platform::DestroyWindow(WindowHandle window) { return ::DestroyWindow(Hwnd(window)) != FALSE; }

std::intptr_t Win32Platform::DefWindowProcW(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                            std::intptr_t lParam) {
    return ::DefWindowProcW(Hwnd(window), message, wParam, lParam);
}

// A 32-bit <windows.h> spells these two as macros for the 32-bit calls, which
// would rename the methods below; the calls are made before the names are
// freed, each in the form the build's header gives it.
namespace {
LONG_PTR SetWindowValue(HWND window, int index, LONG_PTR value) { return ::SetWindowLongPtrW(window, index, value); }
LONG_PTR GetWindowValue(HWND window, int index) { return ::GetWindowLongPtrW(window, index); }
}  // namespace
#undef SetWindowLongPtrW
#undef GetWindowLongPtrW

std::intptr_t Win32Platform::SetWindowLongPtrW(WindowHandle window, std::int32_t index, std::intptr_t value) {
    return SetWindowValue(Hwnd(window), index, value);
}

std::intptr_t Win32Platform::GetWindowLongPtrW(WindowHandle window, std::int32_t index) {
    return GetWindowValue(Hwnd(window), index);
}

WindowHandle Win32Platform::FindWindowW(const char16_t* className, const char16_t* windowName) {
    return reinterpret_cast<WindowHandle>(::FindWindowW(W(className), W(windowName)));
}

bool Win32Platform::PostMessageW(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam) {
    return ::PostMessageW(Hwnd(window), message, wParam, lParam) != FALSE;
}

int Win32Platform::GetMessageW(Msg* message) {
    const BOOL got = ::GetMessageW(reinterpret_cast<MSG*>(message), nullptr, 0, 0);
    RethrowWindowFailure();
    return got;
}

std::intptr_t Win32Platform::DispatchMessageW(const Msg* message) {
    const LRESULT result = ::DispatchMessageW(reinterpret_cast<const MSG*>(message));
    RethrowWindowFailure();
    return result;
}

void Win32Platform::PostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

std::uintptr_t Win32Platform::SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t milliseconds) {
    return ::SetTimer(Hwnd(window), id, milliseconds, nullptr);
}

bool Win32Platform::KillTimer(WindowHandle window, std::uintptr_t id) {
    return ::KillTimer(Hwnd(window), id) != FALSE;
}

WinEventHook Win32Platform::SetWinEventHook(std::uint32_t eventMin, std::uint32_t eventMax, WinEventProc proc,
                                            std::uint32_t flags) {
    WinEventSlot = proc;
    return reinterpret_cast<WinEventHook>(
        ::SetWinEventHook(eventMin, eventMax, nullptr, &WinEventTrampoline, 0, 0, flags));
}

bool Win32Platform::UnhookWinEvent(WinEventHook hook) {
    return ::UnhookWinEvent(reinterpret_cast<HWINEVENTHOOK>(hook)) != FALSE;
}

bool Win32Platform::WTSRegisterSessionNotification(WindowHandle window, std::uint32_t flags) {
    return SystemFunction(WTSRegisterSessionNotificationSlot, WtsApi, "WTSRegisterSessionNotification")(
               Hwnd(window), flags) != FALSE;
}

bool Win32Platform::WTSUnRegisterSessionNotification(WindowHandle window) {
    return SystemFunction(WTSUnRegisterSessionNotificationSlot, WtsApi, "WTSUnRegisterSessionNotification")(
               Hwnd(window)) != FALSE;
}

HResult Win32Platform::SHQueryUserNotificationState(std::int32_t* state) {
    int answer = 0;
    const HRESULT result =
        SystemFunction(SHQueryUserNotificationStateSlot, ShellApi, "SHQueryUserNotificationState")(&answer);
    *state = answer;
    return result;
}

std::uintptr_t Win32Platform::CreateMutexW(const char16_t* name) {
    return reinterpret_cast<std::uintptr_t>(::CreateMutexW(nullptr, FALSE, W(name)));
}

std::uint32_t Win32Platform::WaitForSingleObject(std::uintptr_t handle, std::uint32_t milliseconds) {
    return ::WaitForSingleObject(Handle(handle), milliseconds);
}

bool Win32Platform::ReleaseMutex(std::uintptr_t mutex) { return ::ReleaseMutex(Handle(mutex)) != FALSE; }

}  // namespace tessel
