#pragma once
// The one place where a pass's decision to move a window is carried out, and
// checked: a program may move or resize its window again when it is moved
// (on arrival at a monitor of another scale it does), so the frame is read
// back and corrected once more where the program changed it.
#include "main/correction.h"
#include "platform/base.h"

namespace tessel {

/// What came of the moves of one window.
struct TMoveOutcome {
    int Rounds = 0;             // rounds of move requests made: one, or two where the program changed the frame
    bool Refused = false;       // the platform refused a request
    bool AccessDenied = false;  // it refused one as access denied: the window's program has higher rights
    bool Inside = false;        // the frame as read back after the last round lies inside its work area
    bool Unmoved = false;       // that frame is the one the window had before any move
    friend bool operator==(const TMoveOutcome&, const TMoveOutcome&) = default;
};

/// Carries out the correction's move requests in their order through
/// `MoveVisibleFrame`, then reads the visible frame and its nearest
/// monitor's work area back. Where the frame sticks out and is not what the
/// last request asked for, the correction is made once more from the frame
/// as read, unless it would ask exactly what the round before asked (a
/// minimum size keeps the window outside); never more, so that a program
/// that fights every move cannot hold the pass up. A refused request does
/// not stop the next one of its round, but it is not repeated and ends the
/// window's moves. `from` is the visible frame the correction starts from.
TMoveOutcome MoveWindowInside(WindowHandle window, const Rect& from, TCorrection correction);

}  // namespace tessel
