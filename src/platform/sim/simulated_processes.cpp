#include "platform/sim/simulated_support.h"

#include <algorithm>

namespace tessel {

// ---- Command line and launch -------------------------------------------

const char16_t* SimulatedDesktop::GetCommandLineW() { return CommandLine.c_str(); }

bool SimulatedDesktop::ShellExecuteExW(ShellExecuteInfo* info) {
    SimLaunch launch{*info, info->lpDirectory == nullptr, info->lpVerb ? info->lpVerb : u"",
                     info->lpFile ? info->lpFile : u"", info->lpDirectory ? info->lpDirectory : u""};
    launch.ComDepth = ComDepth;
    Launches.push_back(launch);
    const auto found = Programs.find(launch.File);
    if (found == Programs.end() || found->second.Result == LaunchResult::Failure) {
        LastError = ErrorFileNotFound;
        return false;
    }
    for (const SimWindow& window : found->second.Windows) {
        SimWindow copy = window;
        copy.ProcessId = found->second.ProcessId;
        copy.Handle = 0;
        AddWindow(copy);
    }
    if (found->second.Result == LaunchResult::Success && (info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0) {
        info->hProcess = NextProcess += 4;
        Processes[info->hProcess] = found->second.ProcessId;
        const std::uint32_t id = found->second.ProcessId;
        if (std::none_of(RunningProcesses.begin(), RunningProcesses.end(),
                         [id](const SimProcess& p) { return p.ProcessId == id; }))
            StartProcess(id, OwnProcessId,
                         found->second.ImagePath.empty() ? launch.File : found->second.ImagePath);
    }
    return true;
}

std::uint32_t SimulatedDesktop::WaitForInputIdle(ProcessHandle process, std::uint32_t milliseconds) {
    Waits.push_back(process);
    WaitTimeouts.push_back(milliseconds);
    const auto handle = Processes.find(process);
    if (handle == Processes.end()) return INFINITE;
    for (const auto& [file, program] : Programs)
        if (program.ProcessId == handle->second && program.IdleAfterMs != 0) {
            if (program.IdleAfterMs > milliseconds) {
                Advance(milliseconds);
                return WAIT_TIMEOUT;
            }
            Advance(program.IdleAfterMs);
            break;
        }
    return 0;
}

std::uint32_t SimulatedDesktop::GetProcessId(ProcessHandle process) {
    const auto found = Processes.find(process);
    return found == Processes.end() ? 0 : found->second;
}

bool SimulatedDesktop::CloseHandle(std::uintptr_t handle) {
    ClosedHandles.push_back(handle);
    if (Files.erase(handle) != 0 || Mutexes.erase(handle) != 0 || OpenSnapshots.erase(handle) != 0 ||
        handle == ConsoleHandle)
        return true;
    return Processes.erase(handle) != 0;
}

// ---- Launch follow-up ----------------------------------------------------

void SimulatedDesktop::StartProcess(std::uint32_t processId, std::uint32_t parentId, std::u16string imagePath) {
    RunningProcesses.push_back({processId, parentId, std::move(imagePath)});
}

void SimulatedDesktop::EndProcess(std::uint32_t processId) {
    std::erase_if(RunningProcesses, [processId](const SimProcess& p) { return p.ProcessId == processId; });
    std::erase_if(Windows, [processId](const SimWindow& w) { return w.ProcessId == processId; });
}

std::uintptr_t SimulatedDesktop::CreateToolhelp32Snapshot(std::uint32_t flags, std::uint32_t) {
    ++Snapshots;
    if (SnapshotFails || (flags & TH32CS_SNAPPROCESS) == 0) return InvalidHandleValue;
    const std::uintptr_t handle = NextSnapshot += 4;
    OpenSnapshots[handle] = {RunningProcesses, 0};
    return handle;
}

bool SimulatedDesktop::FillEntry(std::uintptr_t snapshot, ProcessEntry* entry) {
    const auto found = OpenSnapshots.find(snapshot);
    if (found == OpenSnapshots.end() || entry->dwSize != ProcessEntrySize) return false;
    Snapshot& taken = found->second;
    if (taken.Next >= taken.Entries.size()) return false;
    const SimProcess& process = taken.Entries[taken.Next++];
    *entry = ProcessEntry{.dwSize = ProcessEntrySize,
                          .th32ProcessID = process.ProcessId,
                          .th32ParentProcessID = process.ParentId};
    // The file name alone, as the platform gives it.
    const std::size_t slash = process.ImagePath.find_last_of(u"\\/");
    CopyOut(process.ImagePath.substr(slash == std::u16string::npos ? 0 : slash + 1), entry->szExeFile,
            static_cast<int>(std::size(entry->szExeFile)));
    return true;
}

bool SimulatedDesktop::Process32FirstW(std::uintptr_t snapshot, ProcessEntry* entry) {
    const auto found = OpenSnapshots.find(snapshot);
    if (found != OpenSnapshots.end()) found->second.Next = 0;
    return FillEntry(snapshot, entry);
}

bool SimulatedDesktop::Process32NextW(std::uintptr_t snapshot, ProcessEntry* entry) { return FillEntry(snapshot, entry); }

ProcessHandle SimulatedDesktop::OpenProcess(std::uint32_t, bool, std::uint32_t processId) {
    OpenedProcesses.push_back(processId);
    if (std::none_of(RunningProcesses.begin(), RunningProcesses.end(),
                     [processId](const SimProcess& p) { return p.ProcessId == processId; }))
        return 0;
    const ProcessHandle handle = NextProcess += 4;
    Processes[handle] = processId;
    return handle;
}

bool SimulatedDesktop::QueryFullProcessImageNameW(ProcessHandle process, std::uint32_t, char16_t* buffer,
                                                  std::uint32_t* size) {
    const auto handle = Processes.find(process);
    if (handle == Processes.end()) return false;
    // A process that has ended no longer answers for its image here.
    const auto running = std::find_if(RunningProcesses.begin(), RunningProcesses.end(),
                                      [&](const SimProcess& p) { return p.ProcessId == handle->second; });
    if (running == RunningProcesses.end() || running->ImagePath.size() >= *size) return false;
    *size = static_cast<std::uint32_t>(CopyOut(running->ImagePath, buffer, static_cast<int>(*size)));
    return true;
}

void SimulatedDesktop::Sleep(std::uint32_t milliseconds) {
    Sleeps.push_back(milliseconds);
    Advance(milliseconds);
}

// The pseudo handle, as Windows answers it: -1, which no other handle is.
ProcessHandle SimulatedDesktop::GetCurrentProcess() { return ~ProcessHandle{0}; }

bool SimulatedDesktop::GetTokenIntegrityLevel(ProcessHandle process, std::uint32_t* level) {
    if (process == GetCurrentProcess()) {
        if (OwnTokenUnreadable) return false;
        *level = OwnIntegrityLevel;
        return true;
    }
    const auto handle = Processes.find(process);
    if (handle == Processes.end()) return false;
    const auto running = std::find_if(RunningProcesses.begin(), RunningProcesses.end(),
                                      [&](const SimProcess& p) { return p.ProcessId == handle->second; });
    if (running == RunningProcesses.end() || running->TokenUnreadable) return false;
    *level = running->IntegrityLevel;
    return true;
}

}  // namespace tessel
