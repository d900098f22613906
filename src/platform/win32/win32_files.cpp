#include "platform/win32/win32_support.h"

namespace tessel {

// ---- Files and text ----------------------------------------------------

FileHandle Win32Platform::CreateFileW(const char16_t* name, std::uint32_t access, std::uint32_t share,
                                      std::uint32_t creation, std::uint32_t attributes) {
    return reinterpret_cast<FileHandle>(::CreateFileW(W(name), access, share, nullptr, creation, attributes, nullptr));
}

std::uint32_t Win32Platform::SetFilePointer(FileHandle file, std::int32_t distance, std::uint32_t method) {
    return ::SetFilePointer(Handle(file), distance, nullptr, method);
}

bool Win32Platform::ReadFile(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* read) {
    DWORD done = 0;
    const BOOL ok = ::ReadFile(Handle(file), buffer, count, &done, nullptr);
    *read = done;
    return ok != FALSE;
}

std::uint32_t Win32Platform::GetFullPathNameW(const char16_t* name, std::uint32_t size, char16_t* buffer) {
    return ::GetFullPathNameW(W(name), size, W(buffer), nullptr);
}

std::uint32_t Win32Platform::GetLastError() { return ::GetLastError(); }

std::uint32_t Win32Platform::FormatMessageW(std::uint32_t flags, std::uint32_t messageId, std::uint32_t languageId,
                                            char16_t** buffer) {
    *buffer = nullptr;
    return ::FormatMessageW(flags, nullptr, messageId, languageId, reinterpret_cast<LPWSTR>(buffer), 0, nullptr);
}

void Win32Platform::LocalFree(void* memory) { ::LocalFree(memory); }

std::uint32_t Win32Platform::GetACP() { return ::GetACP(); }

bool Win32Platform::GetCPInfo(std::uint32_t codePage) {
    CPINFO info;
    return ::GetCPInfo(codePage, &info) != FALSE;
}

int Win32Platform::MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* bytes, int count,
                                       char16_t* out, int outCount) {
    return ::MultiByteToWideChar(codePage, flags, bytes, count, W(out), outCount);
}

int Win32Platform::WideCharToMultiByte(std::uint32_t codePage, const char16_t* text, int count, char* out,
                                       int outCount) {
    return ::WideCharToMultiByte(codePage, 0, W(text), count, out, outCount, nullptr, nullptr);
}

}  // namespace tessel
