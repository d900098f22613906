#include "main/correction.h"

#include <algorithm>

namespace tessel {

bool PointOutsideRect(const Rect& area, Point p) {
    return p.X < area.Left || p.X > area.Right || p.Y < area.Top || area.Bottom < p.Y;
}

TCorrection CorrectIntoWorkArea(Rect r, const Rect& w) {
    TCorrection correction;
    // Bottom-right corner first, by shifting only; a window larger than the
    // work area is thereby pushed out at the top-left, which the second step
    // then brings in and cuts down to the work area's size. The first request
    // is made even when the shift leaves the frame where it is (a corner that
    // is out only to the left or above).
    if (PointOutsideRect(w, {r.Right, r.Bottom})) {
        const std::int64_t width = r.Width();
        const std::int64_t height = r.Height();
        r.Right = std::min(r.Right, w.Right);
        r.Bottom = std::min(r.Bottom, w.Bottom);
        r.Left = ClampToInt32(r.Right - width);
        r.Top = ClampToInt32(r.Bottom - height);
        correction.Requests.push_back({r.Left, r.Top, ClampToInt32(width), ClampToInt32(height)});
    }
    if (PointOutsideRect(w, {r.Left, r.Top})) {
        const std::int64_t width = std::min(r.Width(), w.Width());
        const std::int64_t height = std::min(r.Height(), w.Height());
        r.Left = std::max(r.Left, w.Left);
        r.Top = std::max(r.Top, w.Top);
        // The shrink is part of the move: the frame ends at the new size.
        r.Right = ClampToInt32(r.Left + width);
        r.Bottom = ClampToInt32(r.Top + height);
        correction.Requests.push_back({r.Left, r.Top, ClampToInt32(width), ClampToInt32(height)});
    }
    correction.Target = r;
    return correction;
}

}  // namespace tessel
