#pragma once
// Processes and launches: the command line, the launch itself and the wait
// for the launched program, and what the launch follow-up reads of the
// processes that run. CloseHandle, which every kernel handle goes back
// through, is here too; THandleGuard (platform/handle_guard.h) calls it.
#include <cstdint>

#include "platform/base.h"

namespace tessel {

// SHELLEXECUTEINFOW; the fields a launch sets, in the platform's order.
struct ShellExecuteInfo {
    std::uint32_t cbSize = 0;
    std::uint32_t fMask = 0;
    WindowHandle hwnd = 0;
    const char16_t* lpVerb = nullptr;
    const char16_t* lpFile = nullptr;
    const char16_t* lpParameters = nullptr;
    const char16_t* lpDirectory = nullptr;
    std::int32_t nShow = 0;
    std::uintptr_t hInstApp = 0;
    void* lpIDList = nullptr;
    const char16_t* lpClass = nullptr;
    std::uintptr_t hkeyClass = 0;
    std::uint32_t dwHotKey = 0;
    std::uintptr_t hIcon = 0;
    ProcessHandle hProcess = 0;
};
// sizeof(SHELLEXECUTEINFOW) on the target: 60 bytes for a 32-bit program.
constexpr std::uint32_t ShellExecuteInfoSize = sizeof(void*) == 4 ? 60 : 112;

// PROCESSENTRY32W, field by field.
struct ProcessEntry {
    std::uint32_t dwSize = 0;
    std::uint32_t cntUsage = 0;
    std::uint32_t th32ProcessID = 0;
    std::uintptr_t th32DefaultHeapID = 0;
    std::uint32_t th32ModuleID = 0;
    std::uint32_t cntThreads = 0;
    std::uint32_t th32ParentProcessID = 0;
    std::int32_t pcPriClassBase = 0;
    std::uint32_t dwFlags = 0;
    char16_t szExeFile[260] = {};
};
// sizeof(PROCESSENTRY32W) on the target.
constexpr std::uint32_t ProcessEntrySize = sizeof(void*) == 4 ? 556 : 568;

constexpr std::uint32_t SEE_MASK_NOCLOSEPROCESS = 0x40;
constexpr std::uint32_t SEE_MASK_NOASYNC = 0x100;
constexpr std::int32_t SW_SHOW = 5;
constexpr std::uint32_t INFINITE = 0xFFFFFFFF;
constexpr std::uint32_t TH32CS_SNAPPROCESS = 2;
constexpr std::uint32_t PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;

class ProcessesRole {
public:
    virtual const char16_t* GetCommandLineW() = 0;
    virtual bool ShellExecuteExW(ShellExecuteInfo* info) = 0;
    virtual std::uint32_t WaitForInputIdle(ProcessHandle process, std::uint32_t milliseconds) = 0;
    virtual std::uint32_t GetProcessId(ProcessHandle process) = 0;
    virtual bool CloseHandle(std::uintptr_t handle) = 0;

    // The launch follow-up's; its clock is the message loop's GetTickCount64.
    /// InvalidHandleValue on failure; released with CloseHandle.
    virtual std::uintptr_t CreateToolhelp32Snapshot(std::uint32_t flags, std::uint32_t processId) = 0;
    /// `entry->dwSize` is set to ProcessEntrySize before the first call.
    virtual bool Process32FirstW(std::uintptr_t snapshot, ProcessEntry* entry) = 0;
    virtual bool Process32NextW(std::uintptr_t snapshot, ProcessEntry* entry) = 0;
    /// 0 when the process cannot be opened (gone, or another user's).
    virtual ProcessHandle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t processId) = 0;
    /// `*size` holds the buffer's size in units on entry and the path's
    /// length on success.
    virtual bool QueryFullProcessImageNameW(ProcessHandle process, std::uint32_t flags, char16_t* buffer,
                                            std::uint32_t* size) = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;

    // Integrity levels: a program that runs at a higher level than Tessel
    // refuses its moves. The token functions are resolved like the desktop
    // window manager's, from the system folder's advapi32.dll.
    /// The pseudo handle of the calling process; it needs no closing.
    virtual ProcessHandle GetCurrentProcess() = 0;
    /// OpenProcessToken for TOKEN_QUERY, then GetTokenInformation with
    /// TokenIntegrityLevel: the last subauthority of the label's SID
    /// (SECURITY_MANDATORY_MEDIUM_RID, _HIGH_RID, ...). False when the token
    /// or its label cannot be read.
    virtual bool GetTokenIntegrityLevel(ProcessHandle process, std::uint32_t* level) = 0;

protected:
    ~ProcessesRole() = default;
};

}  // namespace tessel
