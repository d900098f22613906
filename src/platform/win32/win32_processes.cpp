#include "platform/win32/win32_support.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <cstddef>

namespace tessel {

static_assert(sizeof(SHELLEXECUTEINFOW) == ShellExecuteInfoSize);
static_assert(sizeof(ProcessEntry) == sizeof(PROCESSENTRY32W) && sizeof(PROCESSENTRY32W) == ProcessEntrySize &&
              offsetof(ProcessEntry, th32ParentProcessID) == offsetof(PROCESSENTRY32W, th32ParentProcessID) &&
              offsetof(ProcessEntry, szExeFile) == offsetof(PROCESSENTRY32W, szExeFile));

// ---- Command line and launch -------------------------------------------

const char16_t* Win32Platform::GetCommandLineW() { return reinterpret_cast<const char16_t*>(::GetCommandLineW()); }

bool Win32Platform::ShellExecuteExW(ShellExecuteInfo* info) {
    SHELLEXECUTEINFOW record{};
    record.cbSize = info->cbSize;
    record.fMask = info->fMask;
    record.hwnd = Hwnd(info->hwnd);
    record.lpVerb = W(info->lpVerb);
    record.lpFile = W(info->lpFile);
    record.lpParameters = W(info->lpParameters);
    record.lpDirectory = W(info->lpDirectory);
    record.nShow = info->nShow;
    const BOOL launched = ::ShellExecuteExW(&record);
    info->hInstApp = reinterpret_cast<std::uintptr_t>(record.hInstApp);
    info->hProcess = reinterpret_cast<ProcessHandle>(record.hProcess);
    return launched != FALSE;
}

std::uint32_t Win32Platform::WaitForInputIdle(ProcessHandle process, std::uint32_t milliseconds) {
    return ::WaitForInputIdle(Handle(process), milliseconds);
}

std::uint32_t Win32Platform::GetProcessId(ProcessHandle process) {
    return process == 0 ? 0 : ::GetProcessId(Handle(process));
}

bool Win32Platform::CloseHandle(std::uintptr_t handle) { return ::CloseHandle(Handle(handle)) != FALSE; }

// ---- Launch follow-up ----------------------------------------------------

std::uintptr_t Win32Platform::CreateToolhelp32Snapshot(std::uint32_t flags, std::uint32_t processId) {
    return reinterpret_cast<std::uintptr_t>(::CreateToolhelp32Snapshot(flags, processId));
}

bool Win32Platform::Process32FirstW(std::uintptr_t snapshot, ProcessEntry* entry) {
    return ::Process32FirstW(Handle(snapshot), reinterpret_cast<PROCESSENTRY32W*>(entry)) != FALSE;
}

bool Win32Platform::Process32NextW(std::uintptr_t snapshot, ProcessEntry* entry) {
    return ::Process32NextW(Handle(snapshot), reinterpret_cast<PROCESSENTRY32W*>(entry)) != FALSE;
}

ProcessHandle Win32Platform::OpenProcess(std::uint32_t access, bool inherit, std::uint32_t processId) {
    return reinterpret_cast<ProcessHandle>(::OpenProcess(access, inherit ? TRUE : FALSE, processId));
}

bool Win32Platform::QueryFullProcessImageNameW(ProcessHandle process, std::uint32_t flags, char16_t* buffer,
                                               std::uint32_t* size) {
    DWORD length = *size;
    const BOOL ok = ::QueryFullProcessImageNameW(Handle(process), flags, W(buffer), &length);
    *size = length;
    return ok != FALSE;
}

void Win32Platform::Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

// ---- Integrity levels ----------------------------------------------------

namespace {

using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
using GetTokenInformationFn = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
using GetSidSubAuthorityCountFn = PUCHAR(WINAPI*)(PSID);
using GetSidSubAuthorityFn = PDWORD(WINAPI*)(PSID, DWORD);
OpenProcessTokenFn OpenProcessTokenSlot = nullptr;
GetTokenInformationFn GetTokenInformationSlot = nullptr;
GetSidSubAuthorityCountFn GetSidSubAuthorityCountSlot = nullptr;
GetSidSubAuthorityFn GetSidSubAuthoritySlot = nullptr;

}  // namespace

ProcessHandle Win32Platform::GetCurrentProcess() { return reinterpret_cast<ProcessHandle>(::GetCurrentProcess()); }

bool Win32Platform::GetTokenIntegrityLevel(ProcessHandle process, std::uint32_t* level) {
    HANDLE token = nullptr;
    if (!SystemFunction(OpenProcessTokenSlot, AdvApi, "OpenProcessToken")(Handle(process), TOKEN_QUERY, &token))
        return false;
    // A label and its SID: the SID of a mandatory label has one subauthority,
    // so 64 bytes hold it with room to spare on either build.
    alignas(TOKEN_MANDATORY_LABEL) BYTE buffer[64];
    DWORD size = 0;
    const BOOL read = SystemFunction(GetTokenInformationSlot, AdvApi, "GetTokenInformation")(
        token, TokenIntegrityLevel, buffer, sizeof buffer, &size);
    ::CloseHandle(token);
    if (!read) return false;
    const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
    const UCHAR count = *SystemFunction(GetSidSubAuthorityCountSlot, AdvApi, "GetSidSubAuthorityCount")(sid);
    if (count == 0) return false;
    *level = *SystemFunction(GetSidSubAuthoritySlot, AdvApi, "GetSidSubAuthority")(sid, count - 1u);
    return true;
}

}  // namespace tessel
