#pragma once
// Files and text: opening and reading the rules files, the platform's error
// texts, and conversion between code pages and UTF-16.
#include <cstdint>

#include "platform/base.h"

namespace tessel {

constexpr std::uint32_t GENERIC_READ = 0x80000000;
constexpr std::uint32_t GENERIC_WRITE = 0x40000000;
constexpr std::uint32_t FILE_SHARE_READ = 1;
constexpr std::uint32_t FILE_SHARE_WRITE = 2;
constexpr std::uint32_t OPEN_EXISTING = 3;
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr std::uint32_t FILE_BEGIN = 0;
constexpr std::uint32_t FILE_CURRENT = 1;
constexpr std::uint32_t FILE_END = 2;
constexpr std::uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr std::uint32_t FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100;
constexpr std::uint32_t FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr std::uint32_t FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
constexpr std::uint32_t FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x2000;
constexpr std::uint32_t MB_ERR_INVALID_CHARS = 8;
constexpr std::uint32_t CP_UTF8 = 65001;

class FilesRole {
public:
    virtual FileHandle CreateFileW(const char16_t* name, std::uint32_t access, std::uint32_t share,
                                   std::uint32_t creation, std::uint32_t attributes) = 0;
    virtual std::uint32_t SetFilePointer(FileHandle file, std::int32_t distance, std::uint32_t method) = 0;
    virtual bool ReadFile(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* read) = 0;
    /// Writes the full path into `buffer` and answers its length, or, when
    /// `size` is too small, the size needed; 0 when no path is formed.
    virtual std::uint32_t GetFullPathNameW(const char16_t* name, std::uint32_t size, char16_t* buffer) = 0;
    virtual std::uint32_t GetLastError() = 0;
    /// FORMAT_MESSAGE_ALLOCATE_BUFFER is the only form used: the platform's
    /// text for `messageId` is stored in `*buffer`, to be released with
    /// `LocalFree`; the answer is its length (0 when there is none).
    virtual std::uint32_t FormatMessageW(std::uint32_t flags, std::uint32_t messageId, std::uint32_t languageId,
                                         char16_t** buffer) = 0;
    virtual void LocalFree(void* memory) = 0;
    virtual std::uint32_t GetACP() = 0;
    virtual bool GetCPInfo(std::uint32_t codePage) = 0;
    virtual int MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* bytes, int count,
                                    char16_t* out, int outCount) = 0;
    /// With `outCount` 0, answers the size needed; a lone surrogate becomes
    /// U+FFFD in UTF-8.
    virtual int WideCharToMultiByte(std::uint32_t codePage, const char16_t* text, int count, char* out,
                                    int outCount) = 0;

protected:
    ~FilesRole() = default;
};

}  // namespace tessel
