#include "main/window_mover.h"

#include "platform/platform.h"
#include "wndinfo/wnd_info.h"

namespace tessel {

namespace {

constexpr int MostRounds = 2;

/// Makes every request of one round, noting in `outcome` a refusal and
/// whether it was one of rights.
void MakeRound(WindowHandle window, const TCorrection& correction, TMoveOutcome& outcome) {
    for (const TMoveRequest& request : correction.Requests) {
        if (MoveVisibleFrame(window, request.X, request.Y, request.Width, request.Height, true)) continue;
        outcome.Refused = true;
        // Windows keeps a program from moving the windows of one with higher
        // rights, also where Tessel could not read those rights beforehand.
        if (Os().GetLastError() == ERROR_ACCESS_DENIED) outcome.AccessDenied = true;
    }
}

}  // namespace

TMoveOutcome MoveWindowInside(WindowHandle window, const Rect& from, TCorrection correction) {
    TMoveOutcome outcome;
    for (;;) {
        ++outcome.Rounds;
        MakeRound(window, correction, outcome);
        if (outcome.Refused) return outcome;
        // Read as the judgement read them: the window may now be nearest
        // another monitor.
        MonitorInfo info;
        Rect frame;
        if (!GetNearestMonitorInfo(window, info) || !GetVisibleFrame(window, frame)) return outcome;
        TCorrection again = CorrectIntoWorkArea(frame, info.rcWork);
        outcome.Inside = again.Requests.empty();
        outcome.Unmoved = frame == from;
        // A frame that is where it was asked to be and still sticks out
        // cannot be helped by asking again, nor can one that moved and that
        // the same requests would only bring back to where it is (a minimum
        // size keeps it larger). One put back where it was is asked again.
        const bool sameAgain = again.Requests == correction.Requests && !outcome.Unmoved;
        if (outcome.Inside || frame == correction.Target || sameAgain || outcome.Rounds == MostRounds) return outcome;
        correction = std::move(again);
    }
}

}  // namespace tessel
