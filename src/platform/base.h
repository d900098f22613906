#pragma once
// What every role of the platform shares: the opaque handles, the point and
// the rectangle, and the answer codes of COM. A unit that only carries these
// around (in a header, say) includes this file; a unit that needs a role's
// records or constants includes that role's header; a unit that calls the
// platform includes platform/platform.h, because `Os()` answers the whole
// platform, every role in one class, and a call needs that class complete.
// Nothing above the seam includes <windows.h>: handles are opaque integers
// and records mirror the Win32 ones field by field.
#include <cstdint>

namespace tessel {

using WindowHandle = std::uintptr_t;
using MonitorHandle = std::uintptr_t;
using ProcessHandle = std::uintptr_t;
using FileHandle = std::uintptr_t;
using ModuleHandle = std::uintptr_t;
using HResult = std::int32_t;

constexpr FileHandle InvalidHandleValue = ~FileHandle{0};

/// What GetLastError answers when the platform refused a call for want of rights.
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;

constexpr HResult S_OK = 0;
constexpr HResult S_FALSE = 1;

struct Point {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    // 64 bits wide: a rectangle whose edges lie near the ends of the 32-bit
    // range has no 32-bit width.
    std::int64_t Width() const { return std::int64_t{Right} - Left; }
    std::int64_t Height() const { return std::int64_t{Bottom} - Top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

/// The 32-bit value nearest to `value`: a coordinate computed from an extreme
/// rectangle stops at the end of the range instead of wrapping round to the
/// other side of the screen.
constexpr std::int32_t ClampToInt32(std::int64_t value) {
    return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
}

}  // namespace tessel
