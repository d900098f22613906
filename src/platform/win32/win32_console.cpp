#include "platform/win32/win32_support.h"

namespace tessel {

// ---- Standard output and the console -----------------------------------

FileHandle Win32Platform::GetStdHandle(std::uint32_t which) {
    return reinterpret_cast<FileHandle>(::GetStdHandle(which));
}

std::uint32_t Win32Platform::GetFileType(FileHandle file) { return ::GetFileType(Handle(file)); }

bool Win32Platform::WriteFile(FileHandle file, const void* bytes, std::uint32_t count, std::uint32_t* written) {
    DWORD done = 0;
    const BOOL ok = ::WriteFile(Handle(file), bytes, count, &done, nullptr);
    *written = done;
    return ok != FALSE;
}

bool Win32Platform::AttachConsole(std::uint32_t processId) { return ::AttachConsole(processId) != FALSE; }

bool Win32Platform::WriteConsoleW(FileHandle console, const char16_t* text, std::uint32_t count,
                                  std::uint32_t* written) {
    DWORD done = 0;
    const BOOL ok = ::WriteConsoleW(Handle(console), text, count, &done, nullptr);
    *written = done;
    return ok != FALSE;
}

bool Win32Platform::GetConsoleMode(FileHandle handle, std::uint32_t* mode) {
    DWORD value = 0;
    const BOOL ok = ::GetConsoleMode(Handle(handle), &value);
    *mode = value;
    return ok != FALSE;
}

}  // namespace tessel
