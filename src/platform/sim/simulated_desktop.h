#pragma once
// A desktop in plain structs for the host tests: windows, monitors,
// processes, launches, files, the notification area and the version facts,
// built from a short table in each test. It records what the system asked
// of it (moves, launches, waits, closed handles, icons, menus, message
// boxes) so tests can assert on it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace tessel {

/// What a window's program does when another program moves it.
enum class SimAnswer {
    Obeys,
    GrowsByHalfOnce,  // as on arrival at a monitor of another scale: 1.5 times the size, top-left kept
    GoesBackOnce,     // restores the frame it had before the move, the first time
    GoesBackAlways,   // restores the frame it had before every move
};

struct SimWindow {
    WindowHandle Handle = 0;
    std::uint32_t ProcessId = 1;
    std::u16string ClassName;
    std::u16string Title;
    Rect Frame;                      // the visible frame
    Rect Margins{7, 0, 7, 7};        // invisible borders: left, top, right, bottom
    bool Visible = true;
    bool Iconic = false;
    bool Zoomed = false;
    bool Hung = false;               // its thread handles no messages
    bool TopLevel = true;
    bool NoMonitor = false;          // MonitorFromWindow answers null
    bool RectUnreadable = false;     // GetWindowRect fails
    bool FrameUnreadable = false;    // DwmGetWindowAttribute fails for the frame bounds
    std::uint32_t Cloaked = 0;       // what DWMWA_CLOAKED answers (DWM_CLOAKED_SHELL is 2)
    bool CloakUnreadable = false;    // DwmGetWindowAttribute fails for DWMWA_CLOAKED
    bool OnOtherVirtualDesktop = false;
    bool MoveFails = false;
    std::uint32_t MoveError = 0;     // what GetLastError answers after a failed move (5: access denied)
    int MovesUntilMarginsChange = -1;  // after this many moves the margins become NewMargins
    Rect NewMargins;
    // What the launch follow-up reads of a window.
    WindowHandle Owner = 0;
    std::uint32_t Style = 0x00CF0000;  // WS_OVERLAPPEDWINDOW: a title bar; a splash screen has none
    std::uint32_t ExStyle = 0;
    std::intptr_t UserData = 0;  // GWLP_USERDATA
    SimAnswer AnswersMove = SimAnswer::Obeys;
    Point MinimumSize;   // of the visible frame, as WM_GETMINMAXINFO would hold it
    int MovesAnswered = 0;

    Rect WindowRect() const {
        return {ClampToInt32(std::int64_t{Frame.Left} - Margins.Left), ClampToInt32(std::int64_t{Frame.Top} - Margins.Top),
                ClampToInt32(std::int64_t{Frame.Right} + Margins.Right),
                ClampToInt32(std::int64_t{Frame.Bottom} + Margins.Bottom)};
    }
};

struct SimMonitor {
    Rect Area;
    Rect Work;
    bool InfoUnreadable = false;
    std::uint32_t Dpi = 96;  // what GetDpiForMonitor answers for it
};

enum class LaunchResult { Success, NoHandle, Failure };

struct SimProgram {
    LaunchResult Result = LaunchResult::Success;
    std::uint32_t ProcessId = 0;
    std::vector<SimWindow> Windows;  // created by the launch
    std::u16string ImagePath;        // the executable the process runs; empty: the launched file itself
    std::uint32_t IdleAfterMs = 0;   // when it becomes idle; a wait given less time times out then
};

/// A process as a snapshot lists it.
struct SimProcess {
    std::uint32_t ProcessId = 0;
    std::uint32_t ParentId = 0;
    std::u16string ImagePath;
    std::uint32_t IntegrityLevel = 0x2000;  // SECURITY_MANDATORY_MEDIUM_RID; 0x3000 is an elevated program's
    bool TokenUnreadable = false;
};

struct SimMove {
    WindowHandle Window;
    std::int32_t X, Y, Width, Height;
    bool Repaint;
    friend bool operator==(const SimMove&, const SimMove&) = default;
};

struct SimLaunch {
    ShellExecuteInfo Info;  // as passed; the pointers are copied to the strings below
    bool DirectoryIsNull = false;
    std::u16string Verb, File, Directory;
    int ComDepth = 0;  // COM initialisations in force on the thread at the launch
};

/// An auto-hide bar that the shell names for an edge of a monitor.
struct SimAutoHideBar {
    Rect Monitor;
    std::uint32_t Edge;
    WindowHandle Window;
};

struct SimMessageBox {
    std::u16string Text, Caption;
    std::uint32_t Style;
};

class SimulatedDesktop : public Platform {
public:
    /// Empties every list of calls that the sections "What the system asked"
    /// and "What the system wrote" keep (not the counts, nor what is open or
    /// registered), so that a long run (a benchmark of the watcher) holds no
    /// memory but the system's own. A new list of calls belongs here.
    void ClearRecords();

    // ---- Desktop ----
    std::vector<SimWindow> Windows;
    std::vector<SimMonitor> Monitors;
    bool Composition = false;
    HResult CompositionResult = S_OK;
    bool DwmModuleMissing = false;
    bool DwmFunctionMissing = false;
    Rect VirtualScreen{0, 0, 1920, 1080};          // what GetSystemMetrics reports
    std::vector<SimAutoHideBar> AutoHideBars;
    bool VirtualDesktopManagerMissing = false;     // CoCreateInstance fails, as before Windows 10
    HResult ComInitialiseAnswer = S_OK;            // a failure plays a thread already in another apartment
    bool DpiPerMonitorMissing = false;             // GetDpiForMonitor is missing, as before Windows 8.1
    WindowHandle Foreground = 0;

    // What the system asked.
    std::vector<SimMove> Moves;
    std::vector<std::uint64_t> MoveTimes;  // the clock at each of Moves
    std::vector<WindowHandle> Pings;  // windows asked with SendMessageTimeoutW whether they answer
    int Enumerations = 0;
    int WindowVisits = 0;
    int DwmLoads = 0;
    std::vector<std::uint32_t> AppBarMessages;  // the messages SHAppBarMessage was sent
    int ComInitialisations = 0;                 // CoInitializeEx calls
    int ComDepth = 0;                           // successful ones not yet balanced by CoUninitialize
    int UnbalancedComReleases = 0;              // CoUninitialize calls with none in force
    int VirtualDesktopManagers = 0;             // made by CreateVirtualDesktopManager
    std::set<ComObject> LiveManagers;           // made since Explorer last started
    int ComObjectsReleased = 0;
    std::map<WindowHandle, int> ClassNameReads;  // GetClassNameW calls per window
    std::map<WindowHandle, int> RectReads;       // GetWindowRect calls per window
    std::map<WindowHandle, int> TitleReads;      // GetWindowTextW calls per window
    std::vector<EnumWindowsProc> EnumerationCallbacks;  // the callback of each EnumWindows call
    std::vector<std::uint64_t> PassTimes;               // the clock at each EnumWindows

    /// Adds a window, giving it a handle when it has none; answers the handle.
    WindowHandle AddWindow(SimWindow window);
    SimWindow& Window(WindowHandle handle);

    int GetWindowTextW(WindowHandle window, char16_t* buffer, int size) override;
    int GetClassNameW(WindowHandle window, char16_t* buffer, int size) override;
    bool EnumWindows(EnumWindowsProc proc, std::intptr_t param) override;
    std::uint32_t GetWindowThreadProcessId(WindowHandle window, std::uint32_t* processId) override;
    bool IsWindowVisible(WindowHandle window) override;
    bool IsIconic(WindowHandle window) override;
    bool IsZoomed(WindowHandle window) override;
    MonitorHandle MonitorFromWindow(WindowHandle window, std::uint32_t flags) override;
    bool GetMonitorInfoW(MonitorHandle monitor, MonitorInfo* info) override;
    bool EnumDisplayMonitors(MonitorEnumProc proc, std::intptr_t param) override;
    HResult GetDpiForMonitor(MonitorHandle monitor, std::uint32_t type, std::uint32_t* dpiX,
                             std::uint32_t* dpiY) override;
    WindowHandle GetAncestor(WindowHandle window, std::uint32_t flags) override;
    WindowHandle GetDesktopWindow() override;
    bool GetWindowRect(WindowHandle window, Rect* rect) override;
    bool MoveWindow(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                    bool repaint) override;
    std::int32_t GetSystemMetrics(std::int32_t index) override;
    bool SendMessageTimeoutW(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                             std::uint32_t flags, std::uint32_t timeout, std::uintptr_t* result) override;
    WindowHandle GetForegroundWindow() override;
    WindowHandle GetWindow(WindowHandle window, std::uint32_t command) override;
    std::int32_t GetWindowLongW(WindowHandle window, std::int32_t index) override;
    HResult DwmIsCompositionEnabled(std::int32_t* enabled) override;
    HResult DwmGetWindowAttribute(WindowHandle window, std::uint32_t attribute, void* value,
                                  std::uint32_t size) override;
    std::uintptr_t SHAppBarMessage(std::uint32_t message, AppBarData* data) override;
    HResult CoInitializeEx(std::uint32_t flags) override;
    void CoUninitialize() override;
    HResult CreateVirtualDesktopManager(ComObject* manager) override;
    HResult IsWindowOnCurrentVirtualDesktop(ComObject manager, WindowHandle window, std::int32_t* onCurrent) override;
    void Release(ComObject object) override;

    // ---- Files: real files of the host, so that the same rules files serve both sides ----
    std::uint32_t AnsiCodePage = 1252;
    bool AnsiCodePageValid = true;
    std::u16string CurrentDirectory = u"/";      // relative file names resolve against it
    std::set<std::u16string> FilesOpenForWriting;  // full paths that another process writes
    std::map<std::u16string, std::uint32_t> FileReadFailures;  // full path: the error a read of it fails with
    std::map<std::u16string, std::uint32_t> FileReadLimits;    // full path: the bytes its reads deliver in all

    FileHandle CreateFileW(const char16_t* name, std::uint32_t access, std::uint32_t share, std::uint32_t creation,
                           std::uint32_t attributes) override;
    std::uint32_t SetFilePointer(FileHandle file, std::int32_t distance, std::uint32_t method) override;
    bool ReadFile(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* read) override;
    std::uint32_t GetFullPathNameW(const char16_t* name, std::uint32_t size, char16_t* buffer) override;
    std::uint32_t GetLastError() override;
    std::uint32_t FormatMessageW(std::uint32_t flags, std::uint32_t messageId, std::uint32_t languageId,
                                 char16_t** buffer) override;
    void LocalFree(void* memory) override;
    std::uint32_t GetACP() override;
    bool GetCPInfo(std::uint32_t codePage) override;
    int MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* bytes, int count, char16_t* out,
                            int outCount) override;
    int WideCharToMultiByte(std::uint32_t codePage, const char16_t* text, int count, char* out, int outCount) override;

    // ---- Processes: the launches, and for the launch follow-up the
    // processes that run and what happens when on the clock (see `At`) ----
    std::u16string CommandLine = u"Tessel.exe";
    std::map<std::u16string, SimProgram> Programs;  // by lpFile
    std::vector<SimProcess> RunningProcesses;  // a launch with a handle adds its process
    std::uint32_t OwnProcessId = 1000;         // the system's own: the parent of every launch, the owner of its window
    std::uint32_t OwnIntegrityLevel = 0x2000;  // the system's own token's
    bool OwnTokenUnreadable = false;
    bool SnapshotFails = false;

    // What the system asked.
    std::vector<SimLaunch> Launches;
    std::vector<ProcessHandle> Waits;
    std::vector<std::uint32_t> WaitTimeouts;  // the longest wait asked of each WaitForInputIdle
    std::vector<std::uintptr_t> ClosedHandles;
    std::vector<std::uint32_t> Sleeps;
    int Snapshots = 0;                           // taken with CreateToolhelp32Snapshot
    std::vector<std::uint32_t> OpenedProcesses;  // the ids asked for with OpenProcess

    void StartProcess(std::uint32_t processId, std::uint32_t parentId, std::u16string imagePath);
    /// The process ends and its windows are destroyed; handles to it stay valid.
    void EndProcess(std::uint32_t processId);
    /// Process and snapshot handles given out and not closed.
    std::size_t OpenHandles() const { return Processes.size() + OpenSnapshots.size(); }

    const char16_t* GetCommandLineW() override;
    bool ShellExecuteExW(ShellExecuteInfo* info) override;
    std::uint32_t WaitForInputIdle(ProcessHandle process, std::uint32_t milliseconds) override;
    std::uint32_t GetProcessId(ProcessHandle process) override;
    bool CloseHandle(std::uintptr_t handle) override;
    std::uintptr_t CreateToolhelp32Snapshot(std::uint32_t flags, std::uint32_t processId) override;
    bool Process32FirstW(std::uintptr_t snapshot, ProcessEntry* entry) override;
    bool Process32NextW(std::uintptr_t snapshot, ProcessEntry* entry) override;
    ProcessHandle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t processId) override;
    bool QueryFullProcessImageNameW(ProcessHandle process, std::uint32_t flags, char16_t* buffer,
                                    std::uint32_t* size) override;
    void Sleep(std::uint32_t milliseconds) override;
    ProcessHandle GetCurrentProcess() override;
    bool GetTokenIntegrityLevel(ProcessHandle process, std::uint32_t* level) override;

    // ---- Console ----
    std::uint32_t StdOutputType = 0;               // FILE_TYPE_DISK, _PIPE, _CHAR; 0: no standard output
    bool StdOutputFails = false;                   // WriteFile to it fails
    bool ParentConsole = false;                    // AttachConsole(ATTACH_PARENT_PROCESS) succeeds
    bool StdOutputIsConsole = false;               // GetConsoleMode succeeds on a FILE_TYPE_CHAR output

    // What the system wrote.
    std::string StdOutput;         // the bytes written to standard output
    std::u16string ConsoleOutput;  // the text written to the attached console
    int ConsoleAttaches = 0;       // AttachConsole calls

    FileHandle GetStdHandle(std::uint32_t which) override;
    std::uint32_t GetFileType(FileHandle file) override;
    bool WriteFile(FileHandle file, const void* bytes, std::uint32_t count, std::uint32_t* written) override;
    bool AttachConsole(std::uint32_t processId) override;
    bool WriteConsoleW(FileHandle console, const char16_t* text, std::uint32_t count, std::uint32_t* written) override;
    bool GetConsoleMode(FileHandle handle, std::uint32_t* mode) override;

    // ---- Message loop. The clock only moves when the system waits:
    // GetMessageW jumps it to the next message or timer, WaitForSingleObject,
    // Sleep and WaitForInputIdle by their time, so a test of minutes takes no
    // time at all ----
    std::uint64_t Clock = 0;  // GetTickCount64, in milliseconds
    /// Ends the session: GetMessageW answers 0 once nothing is left before it.
    std::uint64_t SessionEnd = 24ull * 60 * 60 * 1000;
    struct SimChange {
        std::uint64_t At;
        std::uint32_t Message;
        std::uintptr_t WParam = 0;
        std::intptr_t LParam = 0;
        std::function<void()> Before;  // changes the desktop as the message comes
        /// Sent by Explorer: filtered out for a window of a process above
        /// Explorer's integrity level that has not let it through.
        bool FromExplorer = false;
    };
    /// Has `change` come to every window of the system's window class at its
    /// time, as Windows sends such messages to every top-level window. A
    /// change of message 0 only runs its `Before`.
    void PostChange(SimChange change);
    /// Runs `happen` once the clock has reached `time`.
    void At(std::uint64_t time, std::function<void()> happen);
    struct SimBusy {
        std::uint64_t From, To;
        std::int32_t State;  // what SHQueryUserNotificationState answers meanwhile
    };
    std::vector<SimBusy> BusyTimes;
    bool WtsMissing = false;  // wtsapi32.dll cannot be resolved
    /// Another watcher: the window and the mutex of that name are its own;
    /// when it answers, a WM_CLOSE posted to its window ends it.
    struct SimOtherWatcher {
        WindowHandle Window = 0;
        std::u16string Mutex;
        bool Answers = true;
        /// Run as administrator: a post from a process below this level is
        /// refused, and so, where the mutex grants it nothing, is opening it.
        std::uint32_t IntegrityLevel = 0x2000;
        bool MutexRefusesLower = false;
    };
    std::optional<SimOtherWatcher> OtherWatcher;
    /// Adds the other watcher with its window of that class and title.
    void AddOtherWatcher(const std::u16string& className, const std::u16string& title, const std::u16string& mutex,
                         bool answers, std::uint32_t processId);

    /// At `at`, the window event as another program's window causes it:
    /// each hook whose range holds the event hears it, as the platform
    /// calls out-of-context hooks while their thread waits.
    void FireWinEvent(std::uint64_t at, std::uint32_t event, WindowHandle window, std::int32_t object = OBJID_WINDOW,
                      std::int32_t child = CHILDID_SELF);
    struct SimWinEventHook {
        WinEventHook Handle;
        std::uint32_t EventMin, EventMax, Flags;
        WinEventProc Proc;
    };

    // What the system asked.
    std::vector<SimWinEventHook> WinEventHooks;  // set and not removed
    int WinEventHooksSet = 0;
    std::vector<WindowHandle> SessionNotifications;  // windows registered and not unregistered
    std::vector<Msg> Posted;  // every PostMessageW
    int PassesInProcedure = 0;  // passes made while a message was being dispatched
    /// The icons left once WM_ENDSESSION ending the session was handled,
    /// after which the platform may end the process at any moment.
    std::optional<std::size_t> IconsLeftAtSessionEnd;
    int TimerMessages = 0;
    int BusyQueries = 0;
    std::map<std::pair<WindowHandle, std::uintptr_t>, std::pair<std::uint64_t, std::uint32_t>> Timers;  // due, period
    std::map<std::uintptr_t, std::u16string> Mutexes;  // open handles and their names
    std::set<std::u16string> OwnedMutexes;

    std::uint64_t GetTickCount64() override;
    std::uint16_t RegisterClassExW(const char16_t* className, WindowProcedure procedure) override;
    WindowHandle CreateWindowExW(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName,
                                 std::uint32_t style, void* param) override;
    bool DestroyWindow(WindowHandle window) override;
    std::intptr_t DefWindowProcW(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam) override;
    /// GWLP_USERDATA only; any other index answers 0.
    std::intptr_t SetWindowLongPtrW(WindowHandle window, std::int32_t index, std::intptr_t value) override;
    std::intptr_t GetWindowLongPtrW(WindowHandle window, std::int32_t index) override;
    WindowHandle FindWindowW(const char16_t* className, const char16_t* windowName) override;
    bool PostMessageW(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    int GetMessageW(Msg* message) override;
    std::intptr_t DispatchMessageW(const Msg* message) override;
    void PostQuitMessage(int exitCode) override;
    std::uintptr_t SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t milliseconds) override;
    bool KillTimer(WindowHandle window, std::uintptr_t id) override;
    WinEventHook SetWinEventHook(std::uint32_t eventMin, std::uint32_t eventMax, WinEventProc proc,
                                 std::uint32_t flags) override;
    bool UnhookWinEvent(WinEventHook hook) override;
    bool WTSRegisterSessionNotification(WindowHandle window, std::uint32_t flags) override;
    bool WTSUnRegisterSessionNotification(WindowHandle window) override;
    HResult SHQueryUserNotificationState(std::int32_t* state) override;
    std::uintptr_t CreateMutexW(const char16_t* name) override;
    std::uint32_t WaitForSingleObject(std::uintptr_t handle, std::uint32_t milliseconds) override;
    bool ReleaseMutex(std::uintptr_t mutex) override;

    // ---- Notification area: its icons and the menus opened from them ----
    struct SimMenuItem {
        std::uint32_t Flags;
        std::uintptr_t Id;
        std::u16string Text;
        friend bool operator==(const SimMenuItem&, const SimMenuItem&) = default;
    };
    /// A menu as it was shown, and whether its owner was the foreground
    /// window then, as a menu needs to close when the user clicks elsewhere.
    struct SimShownMenu {
        std::vector<SimMenuItem> Items;
        Point At;
        std::uint32_t Flags;
        WindowHandle Owner;
        bool OwnerInForeground;
    };
    std::vector<NotifyIconData> NotifyIcons;  // the icons the area shows
    bool NotificationAreaMissing = false;     // Shell_NotifyIconW fails, as on a desktop without a shell
    /// The item the user chooses in each menu shown, by its text; an empty
    /// text or none left: the menu is closed without a choice.
    std::vector<std::u16string> MenuChoices;
    Point Pointer{1800, 1060};  // where a click on an icon happens
    /// Explorer's integrity level: a message from it does not reach a window
    /// of a process above it unless the window lets it through.
    std::uint32_t ExplorerIntegrityLevel = 0x2000;
    std::uint64_t TimeOfDayAtStart = 10ull * 60 * 60 * 1000;  // 10:00 at clock 0
    bool TimeFormatFails = false;

    // What the system asked.
    std::map<MenuHandle, std::vector<SimMenuItem>> Menus;  // made and not destroyed
    std::vector<SimShownMenu> ShownMenus;
    std::set<std::pair<WindowHandle, std::uint32_t>> AllowedMessages;  // let through with MSGFLT_ALLOW

    /// At `at`, the user's click or key on the system's icon: the area posts
    /// each event to the icon's window as the icon's version words it
    /// (under NOTIFYICON_VERSION_4, WM_RBUTTONUP, WM_CONTEXTMENU for a right
    /// click; WM_LBUTTONUP, NIN_SELECT for a left one). Without an icon
    /// there is nothing to click.
    void ClickNotifyIcon(std::uint64_t at, std::vector<std::uint32_t> events);
    /// At `at`, Explorer starts again: every icon is lost, so is every
    /// virtual-desktop manager made, and the registered TaskbarCreated
    /// message comes to every top-level window.
    void RestartExplorer(std::uint64_t at);

    std::uint32_t RegisterWindowMessageW(const char16_t* name) override;
    bool Shell_NotifyIconW(std::uint32_t message, NotifyIconData* data) override;
    IconHandle LoadImageW(const char16_t* name, std::uint32_t type, std::int32_t cx, std::int32_t cy,
                          std::uint32_t flags) override;
    bool SetForegroundWindow(WindowHandle window) override;
    MenuHandle CreatePopupMenu() override;
    bool AppendMenuW(MenuHandle menu, std::uint32_t flags, std::uintptr_t id, const char16_t* text) override;
    std::int32_t TrackPopupMenuEx(MenuHandle menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                                  WindowHandle owner) override;
    bool DestroyMenu(MenuHandle menu) override;
    bool ChangeWindowMessageFilterEx(WindowHandle window, std::uint32_t message, std::uint32_t action) override;
    /// The clock as the time of day from TimeOfDayAtStart, as "H:MM".
    int GetTimeFormatW(std::uint32_t flags, char16_t* buffer, int size) override;

    // ---- Failure host ----
    // The failure path's view of memory: regions that VirtualQuery reports.
    struct Region {
        std::uintptr_t Base, Size, AllocationBase;
        std::uint32_t State;
        std::u16string ModulePath;  // empty: no module at AllocationBase
    };
    std::vector<Region> Regions;
    std::u16string ExecutablePath = u"C:\\Program Files\\Tessel\\Tessel.exe";
    std::vector<SimMessageBox> MessageBoxes;
    /// The user's display language (a LANGID: 0x0409 English, 0x0411
    /// Japanese), by which LoadStringW picks among the string table's
    /// languages as the platform's resource loader does.
    std::uint16_t DisplayLanguage = 0x0409;

    // The outermost frame. Host C++ exceptions never pass through a platform
    // dispatch, so a failure is offered to the frame's handler once it has
    // reached the frame, its cleanups already run; a declined one leaves
    // RunUnderExceptionFrame as it came.
    std::int32_t FilterAnswer = 1;                // EXCEPTION_EXECUTE_HANDLER; 0 plays an attached debugger
    std::vector<std::uint32_t> FilteredFailures;  // the exception code of each failure the filter saw
    std::optional<std::uint32_t> ExitCode;        // set by ExitProcess, which then throws SimProcessExit
    std::function<void()> OnMessageBox;           // runs while a message box is open

    std::size_t VirtualQuery(const void* address, MemoryBasicInformation* info) override;
    std::uint32_t GetModuleFileNameW(ModuleHandle module, char16_t* buffer, std::uint32_t size) override;
    int LoadStringW(unsigned id, char16_t* buffer, int size) override;
    int MessageBoxW(WindowHandle owner, const char16_t* text, const char16_t* caption, std::uint32_t style) override;
    std::int32_t UnhandledExceptionFilter(ExceptionPointers* failure) override;
    [[noreturn]] void ExitProcess(std::uint32_t exitCode) override;
    bool RunUnderExceptionFrame(void (*body)(), FrameHandler handler) override;

    // ---- Registry: the user's keys below HKEY_CURRENT_USER, by path; paths
    // and value names compare without case, as the platform's do ----
    struct SimRegistryValue {
        std::uint32_t Type = REG_SZ;
        std::vector<std::uint8_t> Data;
        friend bool operator==(const SimRegistryValue&, const SimRegistryValue&) = default;
    };
    std::map<std::u16string, std::map<std::u16string, SimRegistryValue>> Registry;
    std::set<std::u16string> ReadOnlyKeys;  // paths whose values cannot be set or deleted, nor the key made

    /// A string value as the platform stores one written with its terminating zero.
    static SimRegistryValue RegistryText(std::u16string_view text, std::uint32_t type = REG_SZ);
    /// The value, if there is one.
    const SimRegistryValue* RegistryValue(std::u16string_view path, std::u16string_view name) const;
    std::size_t OpenRegistryKeys() const { return RegistryKeys.size(); }

    std::int32_t RegOpenKeyExW(RegistryKey key, const char16_t* subKey, std::uint32_t access,
                               RegistryKey* opened) override;
    std::int32_t RegCreateKeyExW(RegistryKey key, const char16_t* subKey, std::uint32_t access,
                                 RegistryKey* opened) override;
    std::int32_t RegQueryValueExW(RegistryKey key, const char16_t* name, std::uint32_t* type, void* data,
                                  std::uint32_t* size) override;
    std::int32_t RegSetValueExW(RegistryKey key, const char16_t* name, std::uint32_t type, const void* data,
                                std::uint32_t size) override;
    std::int32_t RegDeleteValueW(RegistryKey key, const char16_t* name) override;
    std::int32_t RegCloseKey(RegistryKey key) override;

    // ---- Version facts ----
    OsVersionInfo Version{OsVersionInfoExSize, 6, 1, 7601, 2, {}};
    std::optional<FixedFileInfo> Kernel32Version;  // absent: the version resource cannot be read
    std::optional<WkstaInfo100> Workstation;        // absent: NetWkstaGetInfo fails

    bool GetVersionExW(OsVersionInfo* info) override;
    std::uint32_t GetFileVersionInfoSizeW(const char16_t* name) override;
    bool GetFileVersionInfoW(const char16_t* name, std::uint32_t size, void* block) override;
    bool VerQueryValueW(const void* block, const char16_t* subBlock, const void** value,
                        std::uint32_t* length) override;
    std::uint32_t NetWkstaGetInfo(const char16_t* server, std::uint32_t level, void** buffer) override;
    std::uint32_t NetApiBufferFree(void* buffer) override;

private:
    // Desktop.
    SimWindow* Find(WindowHandle handle);
    // Where each handle last stood in Windows, so that a crowded desktop
    // costs the same per query as a small one; tests edit Windows freely,
    // so an entry is checked on every use and the index rebuilt when stale.
    std::unordered_map<WindowHandle, std::size_t> WindowIndex;
    WindowHandle NextHandle = 0x1000;

    // Files.
    std::u16string FullPath(std::u16string_view name) const;
    std::uint32_t LastError = 0;
    std::map<FileHandle, std::shared_ptr<struct SimFile>> Files;
    FileHandle NextFile = 0x100;
    std::vector<std::unique_ptr<char16_t[]>> Allocations;

    // Processes.
    std::map<ProcessHandle, std::uint32_t> Processes;
    ProcessHandle NextProcess = 0x2000;
    bool FillEntry(std::uintptr_t snapshot, ProcessEntry* entry);
    struct Snapshot {
        std::vector<SimProcess> Entries;
        std::size_t Next = 0;
    };
    std::map<std::uintptr_t, Snapshot> OpenSnapshots;
    std::uintptr_t NextSnapshot = 0x9000;

    // Message loop.
    std::map<std::u16string, WindowProcedure> Classes;
    std::vector<SimChange> Changes;  // not yet delivered, in order of time
    std::vector<Msg> Queue;          // posted to the system's own windows
    bool QuitPosted = false;
    std::uintptr_t NextMutex = 0x3000;

    // Registry: the open keys and their paths.
    std::map<RegistryKey, std::u16string> RegistryKeys;
    RegistryKey NextRegistryKey = 0xA000;
    /// The open key's values, or null for a handle not given out.
    std::map<std::u16string, SimRegistryValue>* KeyValues(RegistryKey key);

    // Notification area.
    std::map<std::u16string, std::uint32_t> RegisteredMessages;
    MenuHandle NextMenu = 0x6000;
    /// The one way the clock moves, so that whatever `At` scheduled happens
    /// on time whichever wait moved it.
    void Advance(std::uint64_t milliseconds);
    std::multimap<std::uint64_t, std::function<void()>> Schedule;
};

// ---- Failure path: the outermost frame, the filter and the exit ----------

/// What the simulated ExitProcess throws, so that a test gets control back.
struct SimProcessExit {
    std::uint32_t ExitCode;
};

/// A platform exception as the processor or the platform would raise it.
struct SimPlatformException {
    ExceptionRecord Record;
};
[[noreturn]] void SimRaisePlatformException(const ExceptionRecord& record);

/// Installs a desktop as the platform for the lifetime of a test.
class ScopedPlatform {
public:
    explicit ScopedPlatform(Platform& platform) { SetPlatform(&platform); }
    ~ScopedPlatform() { SetPlatform(nullptr); }
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;
};

}  // namespace tessel
