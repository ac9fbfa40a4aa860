/*
 * Checks the pill's logic without a display: a fake desktop supplies the mouse and screens, and
 * records the panel operations in order. The tests pin that the panel is built by the first show
 * and reused, that each show sets label, colour and pulse before placing and raising the panel,
 * and that hide does nothing until a panel exists. The rest covers placement, with y growing
 * upwards from the bottom, and which screen is chosen at shared edges.
 */
#include "indicator/pill.h"

#include <gtest/gtest.h>

#include "support/fake_desktop.h"

namespace hark {
namespace {

using Calls = std::vector<std::string>;
using testing::FakeDesktop;

Screen screenOf(Rect frame, Rect visibleFrame) { return {frame, visibleFrame}; }

TEST(Pill, FirstShowBuildsThePanelAndLaterOnesReuseIt) {
    FakeDesktop desktop;
    desktop.mouse = {10, 10};
    desktop.screenList = {screenOf({0, 0, 1920, 1080}, {0, 0, 1920, 1050})};
    Pill pill(desktop);
    EXPECT_EQ(desktop.panelsCreated, 0);

    pill.show("Listening", DotColor::red, true);
    // The origin is (1920 - 196) / 2 = 862 across and 24 above the bottom. The 30 missing from the
    // visible frame are at its top, so they do not move the pill. The panel is placed before
    // orderFront and so does not appear at an old position.
    EXPECT_EQ(desktop.calls, (Calls{"createPanel 196x42", "setLabel Listening", "setDotColor red", "stopDotPulse",
                                    "startDotPulse 1->0.25 0.6s", "setFrameOrigin 862,24", "orderFront"}));

    desktop.calls.clear();
    pill.show("", DotColor::blue, false);
    // The pulse is stopped even though this show does not want one, because the previous show left
    // it running.
    EXPECT_EQ(desktop.calls,
              (Calls{"setLabel ", "setDotColor blue", "stopDotPulse", "setFrameOrigin 862,24", "orderFront"}));
    EXPECT_EQ(desktop.panelsCreated, 1);
}

TEST(Pill, HideBeforeAnyShowBuildsNothing) {
    FakeDesktop desktop;
    Pill pill(desktop);
    pill.hide();
    pill.hide();
    EXPECT_EQ(desktop.panelsCreated, 0);
    EXPECT_EQ(desktop.calls, Calls{});
}

TEST(Pill, HideTakesTheBuiltPanelOffScreenAndChangesNothingElse) {
    FakeDesktop desktop;
    Pill pill(desktop);
    pill.show("a", DotColor::red, true);
    desktop.calls.clear();
    pill.hide();
    // A second hide is passed on as well: the pill does not keep track of whether its panel is
    // visible.
    pill.hide();
    EXPECT_EQ(desktop.calls, (Calls{"orderOut", "orderOut"}));
    EXPECT_EQ(desktop.panelsCreated, 1);
}

TEST(Pill, EachPulsingShowRestartsThePulse) {
    FakeDesktop desktop;
    Pill pill(desktop);
    pill.show("a", DotColor::red, true);
    desktop.calls.clear();
    pill.show("a", DotColor::red, true);
    // Stopping first makes the pulse begin again at full opacity even if the look is unchanged.
    EXPECT_EQ(desktop.calls, (Calls{"setLabel a", "setDotColor red", "stopDotPulse", "startDotPulse 1->0.25 0.6s",
                                    "orderFront"}));
}

TEST(Pill, PlacesThePillCentredAboveTheBottomOfTheVisibleFrame) {
    struct Case {
        Rect frame;
        Rect visibleFrame;
        Point mouse;
        Point origin;
    };
    // Position comes from the visible frame, not the full one: 100 + (800 - 196) / 2 = 402 and 50
    // + 24 = 74. The second case has a screen left of the origin: -800 + 302 = -498.
    const std::vector<Case> cases = {
        {{0, 0, 1000, 700}, {100, 50, 800, 600}, {500, 300}, {402, 74}},
        {{-800, 0, 800, 600}, {-800, 0, 800, 600}, {-400, 300}, {-498, 24}},
    };
    for (const Case& c : cases) {
        FakeDesktop desktop;
        desktop.mouse = c.mouse;
        desktop.screenList = {screenOf(c.frame, c.visibleFrame)};
        Pill pill(desktop);
        pill.show("x", DotColor::blue, false);
        EXPECT_EQ(desktop.origin, c.origin) << c.visibleFrame.x;
    }
}

// Left and right screens share the edge x = 800; the main screen is a third
// one whose place tells which screen was chosen.
TEST(Pill, TheScreenThatHoldsTheMouseWinsElseTheMainScreen) {
    const Screen left = screenOf({0, 0, 800, 600}, {0, 0, 800, 600});
    const Screen right = screenOf({800, 0, 800, 600}, {800, 0, 800, 600});
    // Each screen gives its own origin. The main one yields (2000 - 196) / 2 = 902 and 600 + 24 =
    // 624, against 302 or 1102 across and 24 up for the others.
    const Screen main = screenOf({0, 600, 2000, 1000}, {0, 600, 2000, 1000});
    struct Case {
        Point mouse;
        double originX;
        double originY;
    };
    const std::vector<Case> cases = {
        {{800, 300}, 1102, 24},   // the shared edge belongs to the right screen
        {{799.5, 300}, 302, 24},  // left
        {{0, 300}, 302, 24},      // left edge included
        {{400, 600}, 302, 24},    // top edge included
        {{400, 0}, 902, 624},     // bottom edge excluded: neither, so main
        {{1600, 300}, 902, 624},  // right edge of the right screen excluded
        {{-5000, -5000}, 902, 624},
    };
    for (const Case& c : cases) {
        FakeDesktop desktop;
        desktop.mouse = c.mouse;
        // The main screen is deliberately left out of the list, so an origin of 902 can come just
        // from the fallback.
        desktop.screenList = {left, right};
        desktop.main = main;
        Pill pill(desktop);
        pill.show("x", DotColor::red, false);
        EXPECT_EQ(desktop.origin, (Point{c.originX, c.originY})) << c.mouse.x << "," << c.mouse.y;
    }
}

TEST(Pill, NoScreenAndNoMainScreenLeavesThePanelWhereItWas) {
    FakeDesktop desktop;
    Pill pill(desktop);
    pill.show("first", DotColor::red, false);  // never placed
    EXPECT_EQ(desktop.calls, (Calls{"createPanel 196x42", "setLabel first", "setDotColor red", "stopDotPulse",
                                    "orderFront"}));

    desktop.screenList = {screenOf({0, 0, 800, 600}, {0, 0, 800, 600})};
    desktop.mouse = {1, 1};
    pill.show("placed", DotColor::red, false);
    EXPECT_EQ(desktop.origin, (Point{302, 24}));

    desktop.calls.clear();
    // The mouse is now outside the one listed screen and there is still no main screen. No
    // setFrameOrigin is expected, so the panel stays at 302, 24 and is still shown.
    desktop.mouse = {-10, -10};
    pill.show("again", DotColor::blue, false);
    EXPECT_EQ(desktop.calls, (Calls{"setLabel again", "setDotColor blue", "stopDotPulse", "orderFront"}));
}

TEST(MouseInRect, LeftAndTopEdgesBelongRightAndBottomDoNot) {
    // Inside means x from 10 up to but not including 110, and y above 20 up to and including 70.
    // With these half-open ranges a point on an edge shared by two screens belongs to one of them.
    const Rect rect{10, 20, 100, 50};
    const std::vector<std::pair<Point, bool>> cases = {
        {{10, 30}, true},  {{109.999, 30}, true}, {{110, 30}, false}, {{9.999, 30}, false},
        {{50, 70}, true},  {{50, 70.001}, false}, {{50, 20}, false},  {{50, 20.001}, true},
    };
    for (const auto& [point, inside] : cases) {
        EXPECT_EQ(mouseInRect(point, rect), inside) << point.x << "," << point.y;
    }
}

}  // namespace
}  // namespace hark
