#pragma once
// Standard output and the console, for the window list only.
#include <cstdint>

#include "platform/base.h"

namespace tessel {

constexpr std::uint32_t STD_OUTPUT_HANDLE = static_cast<std::uint32_t>(-11);
constexpr std::uint32_t FILE_TYPE_DISK = 1;
constexpr std::uint32_t FILE_TYPE_CHAR = 2;
constexpr std::uint32_t FILE_TYPE_PIPE = 3;
constexpr std::uint32_t ATTACH_PARENT_PROCESS = static_cast<std::uint32_t>(-1);

class ConsoleRole {
public:
    /// 0 or InvalidHandleValue when the process has none.
    virtual FileHandle GetStdHandle(std::uint32_t which) = 0;
    virtual std::uint32_t GetFileType(FileHandle file) = 0;
    virtual bool WriteFile(FileHandle file, const void* bytes, std::uint32_t count, std::uint32_t* written) = 0;
    virtual bool AttachConsole(std::uint32_t processId) = 0;
    virtual bool WriteConsoleW(FileHandle console, const char16_t* text, std::uint32_t count,
                               std::uint32_t* written) = 0;
    /// Fails for a handle that is not a console.
    virtual bool GetConsoleMode(FileHandle handle, std::uint32_t* mode) = 0;

protected:
    ~ConsoleRole() = default;
};

}  // namespace tessel
