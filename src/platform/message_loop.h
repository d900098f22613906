#pragma once
// The message loop of watch mode: the clock, its window class and window,
// messages and timers, the window events of other programs, the session and
// power notices, the user's busy state, and the one watcher per session (a
// named mutex).
#include <cstdint>

#include "platform/base.h"

namespace tessel {

constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_ENDSESSION = 0x0016;
constexpr std::uint32_t WM_SETTINGCHANGE = 0x001A;
constexpr std::uint32_t WM_DISPLAYCHANGE = 0x007E;
constexpr std::uint32_t WM_NCCREATE = 0x0081;
constexpr std::uint32_t WM_TIMER = 0x0113;
constexpr std::uint32_t WM_POWERBROADCAST = 0x0218;
constexpr std::uint32_t WM_WTSSESSION_CHANGE = 0x02B1;
constexpr std::uint32_t WM_APP = 0x8000;
constexpr std::uint32_t SPI_SETWORKAREA = 0x002F;
constexpr std::uint32_t PBT_APMSUSPEND = 0x0004;
constexpr std::uint32_t PBT_APMRESUMESUSPEND = 0x0007;
constexpr std::uint32_t PBT_APMRESUMEAUTOMATIC = 0x0012;
constexpr std::uint32_t WTS_SESSION_LOCK = 0x7;
constexpr std::uint32_t WTS_SESSION_UNLOCK = 0x8;
constexpr std::uint32_t NOTIFY_FOR_THIS_SESSION = 0;
constexpr std::int32_t QUNS_BUSY = 2;
constexpr std::int32_t QUNS_RUNNING_D3D_FULL_SCREEN = 3;
constexpr std::int32_t QUNS_PRESENTATION_MODE = 4;
constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t WS_EX_TOOLWINDOW = 0x00000080;
constexpr std::int32_t GWLP_USERDATA = -21;
constexpr std::uint32_t WAIT_OBJECT_0 = 0;
constexpr std::uint32_t WAIT_ABANDONED = 0x80;
constexpr std::uint32_t WAIT_TIMEOUT = 0x102;
constexpr std::uint32_t EVENT_OBJECT_CREATE = 0x8000;
constexpr std::uint32_t EVENT_OBJECT_DESTROY = 0x8001;
constexpr std::uint32_t EVENT_OBJECT_SHOW = 0x8002;
constexpr std::uint32_t EVENT_OBJECT_HIDE = 0x8003;
// Windows 8 and later; the headers of the Vista target lack it.
constexpr std::uint32_t EVENT_OBJECT_UNCLOAKED = 0x8018;
constexpr std::uint32_t WINEVENT_OUTOFCONTEXT = 0x0000;
constexpr std::uint32_t WINEVENT_SKIPOWNPROCESS = 0x0002;
constexpr std::int32_t OBJID_WINDOW = 0;
constexpr std::int32_t CHILDID_SELF = 0;

// MSG
struct Msg {
    WindowHandle hwnd = 0;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::uint32_t time = 0;
    Point pt;
};

// CREATESTRUCTW, field by field: what WM_NCCREATE's lParam points to.
struct CreateStruct {
    void* lpCreateParams = nullptr;
    std::uintptr_t hInstance = 0;
    std::uintptr_t hMenu = 0;
    WindowHandle hwndParent = 0;
    std::int32_t cy = 0;
    std::int32_t cx = 0;
    std::int32_t y = 0;
    std::int32_t x = 0;
    std::int32_t style = 0;
    const char16_t* lpszName = nullptr;
    const char16_t* lpszClass = nullptr;
    std::uint32_t dwExStyle = 0;
};

/// The window procedure of the one window class the system registers.
using WindowProcedure = std::intptr_t (*)(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                          std::intptr_t lParam);

using WinEventHook = std::uintptr_t;  // HWINEVENTHOOK
/// The callback of the window-event hooks. Out of context it runs on the
/// hooking thread whenever that thread waits: for a message, but also inside
/// a cross-process call such as a SendMessageTimeoutW or a move of another
/// program's window.
using WinEventProc = void (*)(WinEventHook hook, std::uint32_t event, WindowHandle window, std::int32_t object,
                              std::int32_t child);

class MessageLoopRole {
public:
    virtual std::uint64_t GetTickCount64() = 0;
    /// Registers the class with `procedure` as its window procedure; 0 when
    /// it cannot. A process registers one such class at most.
    virtual std::uint16_t RegisterClassExW(const char16_t* className, WindowProcedure procedure) = 0;
    /// A top-level window of no size at 0, 0, without parent or menu. Its
    /// procedure gets `param` as CreateStruct::lpCreateParams with
    /// WM_NCCREATE before the call returns; answering 0 there fails it.
    virtual WindowHandle CreateWindowExW(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName,
                                         std::uint32_t style, void* param) = 0;
    virtual bool DestroyWindow(WindowHandle window) = 0;
    virtual std::intptr_t DefWindowProcW(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam) = 0;
    /// Answers the value before. GWLP_USERDATA is the window's slot for the
    /// program's own use.
    virtual std::intptr_t SetWindowLongPtrW(WindowHandle window, std::int32_t index, std::intptr_t value) = 0;
    virtual std::intptr_t GetWindowLongPtrW(WindowHandle window, std::int32_t index) = 0;
    virtual WindowHandle FindWindowW(const char16_t* className, const char16_t* windowName) = 0;
    virtual bool PostMessageW(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam) = 0;
    /// Every message of the thread; 0 at WM_QUIT, -1 on failure.
    virtual int GetMessageW(Msg* message) = 0;
    virtual std::intptr_t DispatchMessageW(const Msg* message) = 0;
    virtual void PostQuitMessage(int exitCode) = 0;
    virtual std::uintptr_t SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t milliseconds) = 0;
    virtual bool KillTimer(WindowHandle window, std::uintptr_t id) = 0;
    /// A hook on the events `eventMin` to `eventMax` of every process and
    /// thread, with `proc` its callback; 0 on failure. The process has one
    /// callback for all its hooks.
    virtual WinEventHook SetWinEventHook(std::uint32_t eventMin, std::uint32_t eventMax, WinEventProc proc,
                                         std::uint32_t flags) = 0;
    virtual bool UnhookWinEvent(WinEventHook hook) = 0;
    // Resolved like the desktop window manager's, from wtsapi32.dll and
    // shell32.dll in the system folder, with the same failures.
    virtual bool WTSRegisterSessionNotification(WindowHandle window, std::uint32_t flags) = 0;
    virtual bool WTSUnRegisterSessionNotification(WindowHandle window) = 0;
    virtual HResult SHQueryUserNotificationState(std::int32_t* state) = 0;
    /// A mutex of that name, not owned by the caller; 0 on failure.
    virtual std::uintptr_t CreateMutexW(const char16_t* name) = 0;
    virtual std::uint32_t WaitForSingleObject(std::uintptr_t handle, std::uint32_t milliseconds) = 0;
    virtual bool ReleaseMutex(std::uintptr_t mutex) = 0;

protected:
    ~MessageLoopRole() = default;
};

}  // namespace tessel
