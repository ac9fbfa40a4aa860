/*
 * Checks the text labelShown returns for a label: unchanged when short, without its NULs, and cut
 * with an ellipsis when too long.
 */
#include "platform/linux/window/gtk_floating_panel.h"

#include <gtest/gtest.h>

namespace hark {
namespace {

const std::string kEllipsis = "\u2026";

TEST(LabelShown, KeepsShortLabelsAndDropsNuls) {
    struct Case {
        std::string label;
        std::string shown;
    };
    // The label with a NUL is built with an explicit length of 3; without it the string would end
    // at "a".
    const std::vector<Case> cases = {
        {"", ""},
        {"Listening", "Listening"},
        {std::string("a\0b", 3), "ab"},
        {"\u00e9\u4e2d\U0001F600", "\u00e9\u4e2d\U0001F600"},
    };
    for (const Case& c : cases) EXPECT_EQ(labelShown(c.label), c.shown) << c.label;
}

// Only the first 512 characters (not bytes) reach the layout, and a cut
// shows as an ellipsis.
TEST(LabelShown, CutsAtFiveHundredTwelveCharacters) {
    EXPECT_EQ(labelShown(std::string(512, 'x')), std::string(512, 'x'));
    EXPECT_EQ(labelShown(std::string(513, 'x')), std::string(512, 'x') + kEllipsis);
    EXPECT_EQ(labelShown(std::string(10 << 20, 'x')), std::string(512, 'x') + kEllipsis);

    std::string wide;
    // Each character takes 3 bytes in UTF-8, so the expected cut is at byte 1536; one at byte 512
    // would split a character.
    for (int i = 0; i < 600; ++i) wide += "\u4e2d";
    const std::string shown = labelShown(wide);
    EXPECT_EQ(shown, wide.substr(0, 512 * 3) + kEllipsis);
}

}  // namespace
}  // namespace hark
