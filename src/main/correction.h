#pragma once
// The geometry at the heart of a pass: where a window whose visible frame
// sticks out of its monitor's work area must go. Pure arithmetic; it asks
// nothing of the platform.
#include <cstdint>
#include <vector>

#include "platform/base.h"

namespace tessel {

/// True when P lies outside Area taken as a closed rectangle: a window whose
/// right or bottom edge lies exactly on the work area's is inside.
bool PointOutsideRect(const Rect& area, Point p);

/// The visible frame that one move asks for.
struct TMoveRequest {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    friend bool operator==(const TMoveRequest&, const TMoveRequest&) = default;
};

/// The moves that bring a frame inside a work area, in the order they are
/// made, and the frame they end with.
struct TCorrection {
    std::vector<TMoveRequest> Requests;  // none when the frame lies inside
    Rect Target;
};

/// Zero, one or two move requests: first the bottom-right corner is pulled
/// inside by shifting the window, then the top-left corner by shifting and,
/// where the window is larger than the work area, shrinking it.
TCorrection CorrectIntoWorkArea(Rect frame, const Rect& work);

}  // namespace tessel
