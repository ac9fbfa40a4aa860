#include "platform/linux/window/screen_space.h"

#include <gtest/gtest.h>

namespace hark {
namespace {

TEST(ScreenSpace, FlipsAtTheBottomOfThePrimaryMonitor) {
    const ScreenSpace space(Rect{0, 0, 1920, 1080});
    EXPECT_EQ(space.pointFromToolkit({960, 0}), (Point{960, 1080}));
    EXPECT_EQ(space.pointFromToolkit({960, 1079}), (Point{960, 1}));
    // A panel of 30 along the top leaves the work area below it.
    EXPECT_EQ(space.rectFromToolkit({0, 30, 1920, 1050}), (Rect{0, 0, 1920, 1050}));
    // A 1280x1024 monitor right of the primary, tops aligned.
    EXPECT_EQ(space.rectFromToolkit({1920, 0, 1280, 1024}), (Rect{1920, 56, 1280, 1024}));
    EXPECT_EQ(space.windowPositionFor({862, 24}, {196, 42}), (Point{862, 1014}));
}

TEST(ScreenSpace, ThePrimaryMonitorsCornerIsTheOriginWhereverItIs) {
    const ScreenSpace space(Rect{1920, 200, 1920, 1080});
    EXPECT_EQ(space.rectFromToolkit({1920, 200, 1920, 1080}), (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(space.rectFromToolkit({0, 0, 1920, 1200}), (Rect{-1920, 80, 1920, 1200}));
    EXPECT_EQ(space.pointFromToolkit({10, 1279}), (Point{-1910, 1}));
    // The window's top-left corner for an origin, and back to that origin.
    const Point position = space.windowPositionFor({-1000, 50}, {196, 42});
    EXPECT_EQ(position, (Point{920, 1188}));
    EXPECT_EQ(space.rectFromToolkit({position.x, position.y, 196, 42}), (Rect{-1000, 50, 196, 42}));
}

// Half-open toolkit rows [top, top + height) become (bottom, bottom + height]
// in screen space, which the indicator's containment test expects: a pointer
// on the first row below a monitor belongs to the monitor beneath.
TEST(ScreenSpace, KeepsWhichMonitorAPointerRowBelongsTo) {
    const ScreenSpace space(Rect{0, 0, 800, 600});
    const Rect upper = space.rectFromToolkit({0, 0, 800, 600});
    const Rect lower = space.rectFromToolkit({0, 600, 800, 600});
    const Point lastRowOfUpper = space.pointFromToolkit({10, 599});
    const Point firstRowOfLower = space.pointFromToolkit({10, 600});
    EXPECT_GT(lastRowOfUpper.y, upper.y);
    EXPECT_LE(lastRowOfUpper.y, upper.y + upper.height);
    EXPECT_EQ(firstRowOfLower.y, upper.y);  // the upper one's bottom edge: not in it
    EXPECT_EQ(firstRowOfLower.y, lower.y + lower.height);  // the lower one's top edge: in it
}

}  // namespace
}  // namespace hark
