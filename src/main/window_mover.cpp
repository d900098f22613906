#include "main/window_mover.h"

#include "wndinfo/wnd_info.h"

namespace tessel {

namespace {

constexpr int MostRounds = 2;

/// Makes every request of one round; false when the platform refused one.
bool MakeRound(WindowHandle window, const TCorrection& correction) {
    bool allMade = true;
    for (const TMoveRequest& request : correction.Requests)
        allMade &= MoveVisibleFrame(window, request.X, request.Y, request.Width, request.Height, true);
    return allMade;
}

}  // namespace

TMoveOutcome MoveWindowInside(WindowHandle window, TCorrection correction) {
    TMoveOutcome outcome;
    for (;;) {
        ++outcome.Rounds;
        if (!MakeRound(window, correction)) {
            outcome.Refused = true;
            return outcome;
        }
        // Read as the judgement read them: the window may now be nearest
        // another monitor.
        MonitorInfo info;
        Rect frame;
        if (!GetNearestMonitorInfo(window, info) || !GetVisibleFrame(window, frame)) return outcome;
        TCorrection again = CorrectIntoWorkArea(frame, info.rcWork);
        outcome.Inside = again.Requests.empty();
        // A frame that is where it was asked to be and still sticks out
        // cannot be helped by asking again.
        if (outcome.Inside || frame == correction.Target || outcome.Rounds == MostRounds) return outcome;
        correction = std::move(again);
    }
}

}  // namespace tessel
