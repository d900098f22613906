#include "main/correction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tessel {
namespace {

std::string Show(const Rect& r) {
    return "(" + std::to_string(r.Left) + ", " + std::to_string(r.Top) + ", " + std::to_string(r.Right) + ", " +
           std::to_string(r.Bottom) + ")";
}

TEST(PointOutsideRectTest, TakesTheAreaAsClosed) {
    const Rect area{-10, -20, 30, 40};
    const struct {
        Point P;
        bool Outside;
    } cases[] = {
        {{-10, -20}, false}, {{30, 40}, false}, {{0, 0}, false},  {{-11, 0}, true},
        {{31, 0}, true},     {{0, -21}, true},  {{0, 41}, true},  {{31, 41}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PointOutsideRect(area, c.P), c.Outside) << c.P.X << ", " << c.P.Y;
}

TEST(CorrectIntoWorkAreaTest, RequestsTheMovesInOrderAndEndsInside) {
    constexpr std::int32_t Min = INT32_MIN;
    constexpr std::int32_t Max = INT32_MAX;
    const Rect w{0, 0, 1920, 1040};
    const struct {
        Rect Work;
        Rect Frame;
        std::vector<TMoveRequest> Requests;
    } cases[] = {
        {w, w, {}},
        {w, {1520, 640, 1920, 1040}, {}},
        {w, {1800, 100, 2200, 500}, {{1520, 100, 400, 400}}},
        {w, {1521, 100, 1921, 500}, {{1520, 100, 400, 400}}},
        {w, {-50, -30, 350, 370}, {{0, 0, 400, 400}}},
        {w, {-100, -100, 2100, 1200}, {{-280, -260, 2200, 1300}, {0, 0, 1920, 1040}}},
        // Wholly left of the work area: the first request leaves it where it is.
        {w, {-900, 100, -500, 400}, {{-900, 100, 400, 300}, {0, 100, 400, 300}}},
        {w, {100, -40, 500, 300}, {{100, 0, 400, 340}}},
        {w, {100, 900, 500, 1300}, {{100, 640, 400, 400}}},
        {w, {3000, 2000, 3400, 2300}, {{1520, 740, 400, 300}}},
        {{-1280, 0, 0, 984}, {-1400, 50, -900, 450}, {{-1280, 50, 500, 400}}},
        // Rectangles at the ends of the 32-bit range stop there instead of
        // wrapping round to the other side of the screen.
        {w, {Min, Min, Max, Max}, {{Min, Min, Max, Max}, {0, 0, 1920, 1040}}},
        {w, {Max - 100, Max - 100, Max, Max}, {{1820, 940, 100, 100}}},
        {w, {Min, Min, Min + 100, Min + 100}, {{Min, Min, 100, 100}, {0, 0, 100, 100}}},
        {w, {Min, 0, 0, 100}, {{0, 0, 1920, 100}}},
        {w, {-5, 10, Max, 20}, {{1915 - Max, 10, Max, 10}, {0, 10, 1920, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("work " + Show(c.Work) + " frame " + Show(c.Frame));
        const TCorrection correction = CorrectIntoWorkArea(c.Frame, c.Work);
        EXPECT_EQ(correction.Requests, c.Requests);
        const Rect& target = correction.Target;
        EXPECT_FALSE(PointOutsideRect(c.Work, {target.Left, target.Top}));
        EXPECT_FALSE(PointOutsideRect(c.Work, {target.Right, target.Bottom}));
        if (!c.Requests.empty()) {
            const TMoveRequest& last = c.Requests.back();
            EXPECT_EQ(target, (Rect{last.X, last.Y, last.X + last.Width, last.Y + last.Height}))
                << "the target is where the last request puts the frame";
        }
    }
}

}  // namespace
}  // namespace tessel
