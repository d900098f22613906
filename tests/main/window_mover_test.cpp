#include "main/window_mover.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "fixtures.h"

namespace tessel {

// Readable requests in failure messages.
void PrintTo(const TMoveRequest& r, std::ostream* out) {
    *out << "(" << r.X << ", " << r.Y << ", " << r.Width << " x " << r.Height << ")";
}

void PrintTo(const TMoveOutcome& o, std::ostream* out) {
    *out << o.Rounds << " round(s)" << (o.Refused ? ", refused" : "") << (o.AccessDenied ? " as access denied" : "")
         << (o.Inside ? ", inside" : ", outside") << (o.Unmoved ? ", unmoved" : "");
}

namespace {

// One window without invisible borders on the fixture's monitor, whose work
// area is (0, 0, 1920, 1040), so that the moves asked for are frames.
class Mover : public DesktopTest {
protected:
    WindowHandle Add(Rect frame, SimWindow window = {}) {
        window.Frame = frame;
        window.Margins = {};
        return desktop.AddWindow(window);
    }

    TMoveOutcome Move(WindowHandle window) {
        const Rect frame = desktop.Window(window).Frame;
        return MoveWindowInside(window, frame, CorrectIntoWorkArea(frame, {0, 0, 1920, 1040}));
    }
};

// Programs change their windows while they handle a move: on arrival at a
// monitor of another scale, to put themselves back where they remember
// being, or to keep a minimum size. Each is read back and corrected once
// more, and never more than that.
TEST_F(Mover, CorrectsOnceMoreWhereTheProgramChangedTheFrameAndNeverMore) {
    const struct {
        const char* What;
        Rect Frame;
        SimWindow Window;
        TMoveOutcome Outcome;
        std::vector<TMoveRequest> Moves;
        Rect After;
    } cases[] = {
        {"obeys: inside after one round", {1800, 100, 2200, 500}, {}, {.Rounds = 1, .Inside = true},
         {{1520, 100, 400, 400}}, {1520, 100, 1920, 500}},
        {"grows by half on arrival: inside after two", {1800, 100, 2200, 500},
         {.AnswersMove = SimAnswer::GrowsByHalfOnce}, {.Rounds = 2, .Inside = true},
         {{1520, 100, 400, 400}, {1320, 100, 600, 600}}, {1320, 100, 1920, 700}},
        {"grows beyond the work area: cut down in the second round", {1000, 100, 2000, 900},
         {.AnswersMove = SimAnswer::GrowsByHalfOnce}, {.Rounds = 2, .Inside = true},
         {{920, 100, 1000, 800}, {420, -160, 1500, 1200}, {420, 0, 1500, 1040}}, {420, 0, 1920, 1040}},
        {"puts itself back once: inside after two", {-300, 100, 100, 500},
         {.AnswersMove = SimAnswer::GoesBackOnce}, {.Rounds = 2, .Inside = true},
         {{0, 100, 400, 400}, {0, 100, 400, 400}}, {0, 100, 400, 500}},
        {"puts itself back every time: left after two, where it was", {1800, 100, 2200, 500},
         {.AnswersMove = SimAnswer::GoesBackAlways}, {.Rounds = 2, .Unmoved = true},
         {{1520, 100, 400, 400}, {1520, 100, 400, 400}}, {1800, 100, 2200, 500}},
        {"larger than the work area at its smallest: its top-left at the work area's, asked once",
         {2500, 1500, 4900, 2800}, {.MinimumSize = {2400, 1300}}, {.Rounds = 1},
         {{-480, -260, 2400, 1300}, {0, 0, 1920, 1040}}, {0, 0, 2400, 1300}},
        {"refused for want of rights", {1800, 100, 2200, 500}, {.MoveFails = true, .MoveError = 5},
         {.Rounds = 1, .Refused = true, .AccessDenied = true}, {{1520, 100, 400, 400}}, {1800, 100, 2200, 500}},
        {"refused: the rest of the round is asked, nothing again", {-100, -100, 2100, 1200},
         {.MoveFails = true}, {.Rounds = 1, .Refused = true},
         {{-280, -260, 2200, 1300}, {0, 0, 1920, 1040}}, {-100, -100, 2100, 1200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        desktop.Windows.clear();
        desktop.Moves.clear();
        const WindowHandle window = Add(c.Frame, c.Window);
        EXPECT_EQ(Move(window), c.Outcome);
        std::vector<TMoveRequest> moves;
        for (const SimMove& move : desktop.Moves) moves.push_back({move.X, move.Y, move.Width, move.Height});
        EXPECT_EQ(moves, c.Moves);
        EXPECT_EQ(desktop.Window(window).Frame, c.After);
    }
}

TEST_F(Mover, AFrameThatCannotBeReadBackEndsTheMoves) {
    // The window is gone once moved: nothing is left to ask about.
    const WindowHandle window = Add({1800, 100, 2200, 500}, {.AnswersMove = SimAnswer::GoesBackAlways});
    desktop.Window(window).RectUnreadable = true;
    const TMoveOutcome outcome = Move(window);
    EXPECT_EQ(outcome.Rounds, 1);
    EXPECT_FALSE(outcome.Inside);
}

// The window may now be nearest another monitor: its work area is read
// again, not taken from before the move.
TEST_F(Mover, ReadsTheWorkAreaOfTheMonitorNowNearest) {
    desktop.Monitors.push_back({{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}});
    const WindowHandle window = Add({1700, 100, 2100, 500}, {.AnswersMove = SimAnswer::GrowsByHalfOnce});
    // After growing, (1520, 100, 2120, 700) is still mostly on the primary.
    const TMoveOutcome outcome = Move(window);
    EXPECT_EQ(outcome, (TMoveOutcome{.Rounds = 2, .Inside = true}));
    EXPECT_EQ(desktop.Window(window).Frame, (Rect{1320, 100, 1920, 700}));
}

}  // namespace
}  // namespace tessel
