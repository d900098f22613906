#include "platform/sim/simulated_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iconv.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tessel {

namespace {

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/// Decodes UTF-8. Strict: false at the first invalid sequence. Otherwise
/// each invalid byte becomes U+FFFD, as the platform does without flags.
bool DecodeUtf8(const unsigned char* p, int count, std::u16string& out, bool strict) {
    int i = 0;
    while (i < count) {
        const unsigned c = p[i];
        int extra = 0;
        char32_t value = c;
        char32_t minimum = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, value = c & 0x1F, minimum = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, value = c & 0x0F, minimum = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, value = c & 0x07, minimum = 0x10000;
        } else if (c >= 0x80) {
            value = 0x110000;  // a byte that cannot start a sequence
        }
        bool valid = value < 0x110000 && i + extra < count;
        for (int k = 1; valid && k <= extra; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
            value = (value << 6) | (p[i + k] & 0x3F);
        }
        valid = valid && value >= minimum && value <= 0x10FFFF && !(value >= 0xD800 && value < 0xE000);
        if (!valid) {
            if (strict) return false;
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (value >= 0x10000) {
            value -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (value >> 10));
            out += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
        } else {
            out += static_cast<char16_t>(value);
        }
        i += extra + 1;
    }
    return true;
}

std::u16string FromUtf8(const std::string& text) {
    std::u16string out;
    DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), out, false);
    return out;
}

/// Bytes that the platform's tables map but iconv's do not: the five holes
/// of code page 1252 stand for the C1 controls of the same value, and code
/// page 932 has its single-byte extensions.
std::optional<char16_t> PlatformOnlyByte(std::uint32_t codePage, unsigned char byte) {
    if (codePage == 1252 && (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D))
        return byte;
    if (codePage == 932) {
        if (byte == 0x80) return u'\u0080';
        if (byte == 0xA0) return u'\uF8F0';
        if (byte >= 0xFD) return static_cast<char16_t>(0xF8F1 + (byte - 0xFD));
    }
    return std::nullopt;
}

/// The character that stands for bytes a code page cannot map.
char16_t DefaultCharacter(std::uint32_t codePage) { return codePage == 932 ? u'\u30FB' : u'?'; }

bool CodePageKnown(std::uint32_t codePage) {
    const iconv_t cd = iconv_open("UTF-16LE", ("CP" + std::to_string(codePage)).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

/// An ANSI code page through iconv, completed by the platform's own
/// mappings; a byte neither maps becomes the default character, as
/// MultiByteToWideChar without flags does. Unknown code pages give nothing.
std::u16string DecodeCodePage(std::uint32_t codePage, const char* bytes, int count) {
    const iconv_t cd = iconv_open("UTF-16LE", ("CP" + std::to_string(codePage)).c_str());
    std::u16string out;
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    char* in = const_cast<char*>(bytes);
    std::size_t inLeft = static_cast<std::size_t>(count);
    while (inLeft > 0) {
        char16_t chunk[256];
        char* dst = reinterpret_cast<char*>(chunk);
        std::size_t dstLeft = sizeof(chunk);
        const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(chunk, (sizeof(chunk) - dstLeft) / 2);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An unmappable byte, or a lead byte without its trail byte.
            out += PlatformOnlyByte(codePage, static_cast<unsigned char>(*in)).value_or(DefaultCharacter(codePage));
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

/// The platform's error code for a failed open(2).
std::uint32_t OpenError(int error, const std::string& path) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EISDIR: return ErrorAccessDenied;
        case ENAMETOOLONG: return ErrorFilenameExcedRange;
        case ENOTDIR: return ErrorPathNotFound;
        case ENOENT: {
            // A missing directory on the way is a missing path, not a missing file.
            struct stat info;
            const std::string parent = std::filesystem::path(path).parent_path().string();
            return parent.empty() || (::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                       ? ErrorFileNotFound
                       : ErrorPathNotFound;
        }
        default: return ErrorFileNotFound;
    }
}

}  // namespace

struct SimFile {
    int Descriptor = -1;
    std::u16string Path;
    std::uint32_t Delivered = 0;
    ~SimFile() {
        if (Descriptor >= 0) ::close(Descriptor);
    }
};

// Real files of the host, so that the same rules files serve both sides.

FileHandle SimulatedDesktop::CreateFileW(const char16_t* name, std::uint32_t access, std::uint32_t share,
                                         std::uint32_t creation, std::uint32_t) {
    const std::u16string_view view(name);
    if (view == u"CONOUT$" && ConsoleAttaches > 0 && ParentConsole) return ConsoleHandle;
    if (view.empty()) {
        LastError = ErrorPathNotFound;
        return InvalidHandleValue;
    }
    if (access != GENERIC_READ || creation != OPEN_EXISTING) {
        LastError = ErrorAccessDenied;
        return InvalidHandleValue;
    }
    const std::u16string full = FullPath(view);
    // A writer elsewhere conflicts with any open that does not share writing.
    if (FilesOpenForWriting.count(full) != 0 && (share & FILE_SHARE_WRITE) == 0) {
        LastError = ErrorSharingViolation;
        return InvalidHandleValue;
    }
    const std::string path = ToUtf8(full);
    auto file = std::make_shared<SimFile>();
    file->Path = full;
    // Not blocking, so that a named pipe without a writer cannot hang the open.
    file->Descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file->Descriptor < 0) {
        LastError = OpenError(errno, path);
        return InvalidHandleValue;
    }
    // Without backup semantics a directory cannot be opened as a file.
    struct stat info;
    if (::fstat(file->Descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        LastError = ErrorAccessDenied;
        return InvalidHandleValue;
    }
    const FileHandle handle = NextFile += 4;
    Files[handle] = file;
    return handle;
}

std::uint32_t SimulatedDesktop::SetFilePointer(FileHandle file, std::int32_t distance, std::uint32_t method) {
    const auto found = Files.find(file);
    if (found == Files.end() || method > FILE_END) {
        LastError = found == Files.end() ? ErrorInvalidHandle : ErrorInvalidParameter;
        return INVALID_SET_FILE_POINTER;
    }
    const int descriptor = found->second->Descriptor;
    const off_t before = ::lseek(descriptor, 0, SEEK_CUR);
    const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    const off_t at = ::lseek(descriptor, distance, whence);
    if (at < 0) {
        LastError = errno == EINVAL ? ErrorNegativeSeek : ErrorInvalidFunction;
        return INVALID_SET_FILE_POINTER;
    }
    // Without the high half, a position beyond 32 bits is a failure and the
    // pointer stays where it was.
    if (at >= static_cast<off_t>(INVALID_SET_FILE_POINTER)) {
        ::lseek(descriptor, before, SEEK_SET);
        LastError = ErrorInvalidParameter;
        return INVALID_SET_FILE_POINTER;
    }
    return static_cast<std::uint32_t>(at);
}

bool SimulatedDesktop::ReadFile(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* read) {
    *read = 0;
    const auto found = Files.find(file);
    if (found == Files.end()) {
        LastError = ErrorInvalidHandle;
        return false;
    }
    SimFile& opened = *found->second;
    if (const auto failure = FileReadFailures.find(opened.Path); failure != FileReadFailures.end()) {
        LastError = failure->second;
        return false;
    }
    if (const auto limit = FileReadLimits.find(opened.Path); limit != FileReadLimits.end())
        count = std::min(count, limit->second > opened.Delivered ? limit->second - opened.Delivered : 0);
    auto* out = static_cast<char*>(buffer);
    while (*read < count) {
        const ssize_t n = ::read(found->second->Descriptor, out + *read, count - *read);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            LastError = ErrorReadFault;
            return false;
        }
        *read += static_cast<std::uint32_t>(n);
    }
    opened.Delivered += *read;
    return true;
}

std::u16string SimulatedDesktop::FullPath(std::u16string_view name) const {
    std::filesystem::path path(ToUtf8(name));
    if (path.is_relative()) path = std::filesystem::path(ToUtf8(CurrentDirectory)) / path;
    return FromUtf8(path.lexically_normal().string());
}

std::uint32_t SimulatedDesktop::GetFullPathNameW(const char16_t* name, std::uint32_t size, char16_t* buffer) {
    const std::u16string_view view(name);
    if (view.empty()) {
        LastError = ErrorInvalidName;
        return 0;
    }
    const std::u16string full = FullPath(view);
    if (full.size() >= size) return static_cast<std::uint32_t>(full.size() + 1);
    return static_cast<std::uint32_t>(CopyOut(full, buffer, static_cast<int>(size)));
}

std::uint32_t SimulatedDesktop::GetLastError() { return LastError; }

std::uint32_t SimulatedDesktop::FormatMessageW(std::uint32_t, std::uint32_t messageId, std::uint32_t,
                                               char16_t** buffer) {
    const char16_t* text = nullptr;
    switch (messageId) {
        case ErrorFileNotFound: text = u"指定されたファイルが見つかりません。\r\n"; break;
        case ErrorPathNotFound: text = u"指定されたパスが見つかりません。\r\n"; break;
        case ErrorAccessDenied: text = u"アクセスが拒否されました。\r\n"; break;
        case ErrorHandleEof: text = u"ファイルの終わりに到達しました。\r\n"; break;
        case ErrorNetnameDeleted: text = u"指定されたネットワーク名は利用できなくなりました。\r\n"; break;
        case ErrorSharingViolation:
            text = u"プロセスはファイルにアクセスできません。別のプロセスが使用中です。\r\n";
            break;
        case ErrorFilenameExcedRange: text = u"ファイル名または拡張子が長すぎます。\r\n"; break;
        case ErrorInvalidName:
            text = u"ファイル名、ディレクトリ名、またはボリューム ラベルの構文が間違っています。\r\n";
            break;
        default: *buffer = nullptr; return 0;
    }
    const std::size_t n = std::char_traits<char16_t>::length(text);
    Allocations.push_back(std::make_unique<char16_t[]>(n + 1));
    std::copy_n(text, n + 1, Allocations.back().get());
    *buffer = Allocations.back().get();
    return static_cast<std::uint32_t>(n);
}

void SimulatedDesktop::LocalFree(void* memory) {
    std::erase_if(Allocations, [memory](const auto& block) { return block.get() == memory; });
}

std::uint32_t SimulatedDesktop::GetACP() { return AnsiCodePage; }

bool SimulatedDesktop::GetCPInfo(std::uint32_t codePage) {
    if (codePage == AnsiCodePage && !AnsiCodePageValid) return false;
    return codePage == CP_UTF8 || CodePageKnown(codePage);
}

int SimulatedDesktop::MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* bytes, int count,
                                          char16_t* out, int outCount) {
    std::u16string text;
    if (count <= 0 || outCount < 0) {
        LastError = ErrorInvalidParameter;
        return 0;
    }
    if (codePage == CP_UTF8) {
        if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes), count, text,
                        (flags & MB_ERR_INVALID_CHARS) != 0)) {
            LastError = ErrorNoUnicodeTranslation;
            return 0;
        }
    } else {
        text = DecodeCodePage(codePage, bytes, count);
        if (text.empty()) LastError = ErrorInvalidParameter;
    }
    if (outCount == 0) return static_cast<int>(text.size());
    if (static_cast<int>(text.size()) > outCount) {
        LastError = ErrorInsufficientBuffer;
        return 0;
    }
    std::copy(text.begin(), text.end(), out);
    return static_cast<int>(text.size());
}

int SimulatedDesktop::WideCharToMultiByte(std::uint32_t codePage, const char16_t* text, int count, char* out,
                                          int outCount) {
    if (codePage != CP_UTF8 || count < 0 || outCount < 0) {
        LastError = ErrorInvalidParameter;
        return 0;
    }
    std::u16string units(text, static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < units.size(); ++i) {
        const bool high = units[i] >= 0xD800 && units[i] < 0xDC00;
        const bool paired = high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000;
        if (paired)
            ++i;
        else if (units[i] >= 0xD800 && units[i] < 0xE000)
            units[i] = 0xFFFD;
    }
    const std::string bytes = ToUtf8(units);
    if (outCount == 0) return static_cast<int>(bytes.size());
    if (bytes.size() > static_cast<std::size_t>(outCount)) {
        LastError = ErrorInsufficientBuffer;
        return 0;
    }
    std::memcpy(out, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}

}  // namespace tessel
