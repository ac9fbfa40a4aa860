/*
 * Hands focusedOutputIn JSON lists of outputs and checks that it gives the rectangle of the one
 * marked focused, and nothing for input without a usable one.
 */
#include "platform/linux/window/sway_focused_output.h"

#include <gtest/gtest.h>

namespace hark {
namespace {

TEST(SwayFocusedOutput, TheFocusedOutputsRectangleOrNothing) {
    const std::string two = R"([{"name":"HEADLESS-1","focused":false,"rect":{"x":0,"y":0,"width":1920,"height":1080}},
        {"name":"HEADLESS-2","focused":true,"rect":{"x":1920,"y":0,"width":1280,"height":720}}])";
    const std::optional<Rect> second = focusedOutputIn(two);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->x, 1920);
    EXPECT_EQ(second->width, 1280);
    EXPECT_EQ(second->height, 720);

    // In turn: no output focused, an empty list, text that is not JSON, an object instead of a
    // list, and a focused output whose rect is a number.
    for (const std::string& none : {std::string(R"([{"name":"HEADLESS-1","focused":false,"rect":{}}])"),
                                    std::string("[]"), std::string("not json"), std::string(R"({"focused":true})"),
                                    std::string(R"([{"focused":true,"rect":7}])")}) {
        EXPECT_FALSE(focusedOutputIn(none)) << none;
    }
}

}  // namespace
}  // namespace hark
