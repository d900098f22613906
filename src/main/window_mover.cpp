#include "main/window_mover.h"

#include "wndinfo/wnd_info.h"

namespace tessel {

bool MoveWindowInside(WindowHandle window, const TCorrection& correction) {
    bool allMade = true;
    for (const TMoveRequest& request : correction.Requests)
        allMade &= MoveVisibleFrame(window, request.X, request.Y, request.Width, request.Height, true);
    return allMade;
}

}  // namespace tessel
