/*
 * Plays strings of shortcut signals through ShortcutHold and checks the right Alt events that come
 * out. The hold remembers whether the shortcut is down, so only a change of state gives an event.
 */
#include "platform/linux/keyboard/shortcut_hold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotkey/hotkey_watcher.h"

namespace hark {
namespace {

// "P" a press signal, "R" a release; what right Alt does in answer.
std::vector<std::string> follow(const std::string& signals) {
    // Each string starts with a fresh hold, with nothing pressed.
    ShortcutHold hold;
    std::vector<std::string> seen;
    for (char signal : signals) {
        const std::optional<TapEvent> event = signal == 'P' ? hold.pressed() : hold.released();
        if (!event) continue;
        EXPECT_EQ(event->type, kEventFlagsChanged);
        EXPECT_EQ(event->keyCode, hotkeyCode);
        // Both directions have the same type and key code; only the flag bit tells down from up.
        seen.push_back(event->flags & rightOptionMask ? "down" : "up");
    }
    return seen;
}

TEST(ShortcutHold, PressAndReleaseAreRightAltDownAndUp) {
    EXPECT_EQ(follow("PR"), (std::vector<std::string>{"down", "up"}));
    EXPECT_EQ(follow("PRPR"), (std::vector<std::string>{"down", "up", "down", "up"}));
}

TEST(ShortcutHold, RepeatedPressesWhileHeldAreDropped) {
    EXPECT_EQ(follow("PPPPPR"), (std::vector<std::string>{"down", "up"}));
}

// Only the third and fourth signals of RRPRR change the state; the others find the shortcut
// already up.
TEST(ShortcutHold, AReleaseWithoutAPressIsDropped) {
    EXPECT_EQ(follow("RRPRR"), (std::vector<std::string>{"down", "up"}));
}

}  // namespace
}  // namespace hark
