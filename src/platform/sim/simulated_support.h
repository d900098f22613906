#pragma once
// What the sources of the simulated desktop share: the platform's error
// codes it answers with, the fixed handles it gives out, and two helpers.
// Included by the sources of platform/sim only.
#include <cstdint>
#include <string>

#include "platform/sim/simulated_desktop.h"

namespace tessel {

inline constexpr std::uint32_t ErrorInvalidFunction = 1;
inline constexpr std::uint32_t ErrorFileNotFound = 2;
inline constexpr std::uint32_t ErrorPathNotFound = 3;
inline constexpr std::uint32_t ErrorAccessDenied = 5;
inline constexpr std::uint32_t ErrorInvalidHandle = 6;
inline constexpr std::uint32_t ErrorSharingViolation = 32;
inline constexpr std::uint32_t ErrorReadFault = 30;
inline constexpr std::uint32_t ErrorHandleEof = 38;
inline constexpr std::uint32_t ErrorNetnameDeleted = 64;
inline constexpr std::uint32_t ErrorInvalidParameter = 87;
inline constexpr std::uint32_t ErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t ErrorInvalidName = 123;
inline constexpr std::uint32_t ErrorNegativeSeek = 131;
inline constexpr std::uint32_t ErrorMoreData = 234;
inline constexpr std::uint32_t ErrorFilenameExcedRange = 206;
inline constexpr std::uint32_t ErrorNoUnicodeTranslation = 1113;
inline constexpr std::uint32_t ErrorInvalidWindowHandle = 1400;
inline constexpr WindowHandle DesktopHandle = 0x10;
inline constexpr FileHandle StdOutputHandle = 0x30;
inline constexpr FileHandle ConsoleHandle = 0x34;
inline constexpr ComObject VirtualDesktopManagerObject = 0x7000;

/// Copies at most size - 1 units of `text` and a terminating zero, as the
/// platform's text calls do; answers the units copied.
int CopyOut(const std::u16string& text, char16_t* buffer, int size);

/// Fails as the real side does when a library or function in the system
/// folder cannot be resolved (C06D007E, C06D007F).
[[noreturn]] void RaiseDelayLoadFailure(std::uint32_t code);

}  // namespace tessel
