/*
 * Feeds tap events to HotkeyWatcher and reads the key messages it writes through a real channel
 * into a fake output. The table takes one event at a time, starting either idle or with the hotkey
 * held, and checks the messages, the state afterwards and that the event is handed back. Two
 * further tests follow longer sequences: a tap that gets disabled and enabled again, and a key
 * that repeats.
 */
#include "hotkey/hotkey_watcher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fakes.h"

namespace hark {
namespace {

using testing::FakeEventTap;
using testing::FakeStandardOutput;

// Left-hand keys share their meaning with the right-hand ones but have their own codes and flag
// bits. The watcher must tell the two sides apart.
constexpr std::int64_t kLeftOption = 58;
constexpr std::uint64_t kLeftOptionMask = 0x20;
constexpr std::int64_t kLeftCommand = 55;
constexpr std::uint64_t kLeftCommandMask = 0x08;

TapEvent flagsChanged(std::int64_t code, std::uint64_t flags) { return {kEventFlagsChanged, code, flags}; }
// The flags are zero even when the hotkey is held, so "other" can only come from the state the
// watcher remembers.
TapEvent keyDown(std::int64_t code) { return {kEventKeyDown, code, 0}; }

struct WatcherCase {
    const char* name;
    // The test brings this about with a real press, not by setting the state directly.
    bool heldBefore;
    TapEvent event;
    std::vector<std::string> keys;  // "key" events written
    bool heldAfter;
};

class HotkeyWatcherTable : public ::testing::TestWithParam<WatcherCase> {};

TEST_P(HotkeyWatcherTable, FollowsTheStateMachine) {
    const WatcherCase& c = GetParam();
    FakeStandardOutput out;
    MessageChannel channel(out);
    HotkeyWatcher watcher(channel);
    if (c.heldBefore) watcher.callback(flagsChanged(hotkeyCode, rightOptionMask));
    // The press that prepares the held state writes its own "down", so only lines from here on
    // belong to the event under test.
    const std::size_t before = out.lines().size();

    const TapEvent& returned = watcher.callback(c.event);
    // Compares addresses, not values: the caller must get back the same event object, not a copy.
    EXPECT_EQ(&returned, &c.event);  // the event passes on untouched

    std::vector<std::string> keys;
    const std::vector<std::string> lines = out.lines();
    for (std::size_t i = before; i < lines.size(); ++i) {
        const auto message = nlohmann::json::parse(lines[i]);
        // The type and the key name are all a message may carry, so nothing about which other key
        // was pressed leaks into the output.
        EXPECT_EQ(message.size(), 2u);
        EXPECT_EQ(message["type"], "key");
        keys.push_back(message["key"]);
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(watcher.hotkeyHeld(), c.heldAfter);
}

// Flag bits decide, not just codes. With the hotkey held, code 54 gives "tidy" when bit 0x10 is
// set (0x50) but nothing on its release (0x40). Flags 0x20 on code 61 count as a release, because
// bit 0x40 is gone even though the left key stays down. Disabled notices and type 11 carry code 61
// with flags 0 and still must not release the hotkey.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotkeyWatcherTable,
    ::testing::Values(
        WatcherCase{"pressWhileIdle", false, flagsChanged(61, 0x40), {"down"}, true},
        WatcherCase{"releaseWithoutPress", false, flagsChanged(61, 0), {}, false},
        WatcherCase{"rightCommandWhileIdle", false, flagsChanged(54, 0x10), {}, false},
        WatcherCase{"keyDownWhileIdle", false, keyDown(0), {}, false},
        WatcherCase{"leftOptionAlone", false, flagsChanged(kLeftOption, kLeftOptionMask), {}, false},
        WatcherCase{"pressWithRightCommandDown", false, flagsChanged(61, 0x40 | 0x10), {"down"}, true},
        WatcherCase{"release", true, flagsChanged(61, 0), {"up"}, false},
        WatcherCase{"releaseWhileLeftOptionStaysDown", true, flagsChanged(61, kLeftOptionMask), {"up"}, false},
        WatcherCase{"secondPressSignal", true, flagsChanged(61, 0x40), {}, true},
        WatcherCase{"tidy", true, flagsChanged(54, 0x40 | 0x10), {"tidy"}, true},
        WatcherCase{"rightCommandReleased", true, flagsChanged(54, 0x40), {}, true},
        WatcherCase{"leftCommandWhileHeld", true, flagsChanged(kLeftCommand, 0x40 | kLeftCommandMask), {}, true},
        WatcherCase{"shiftWhileHeld", true, flagsChanged(56, 0x40 | 0x02), {}, true},
        WatcherCase{"otherWhileHeld", true, keyDown(0), {"other"}, true},
        WatcherCase{"rightCommandCodeAsKeyDown", true, keyDown(54), {"other"}, true},
        WatcherCase{"disabledByTimeoutWhileHeld", true, TapEvent{kEventTapDisabledByTimeout, 61, 0}, {}, true},
        WatcherCase{"disabledByUserInputWhileIdle", false, TapEvent{kEventTapDisabledByUserInput, 61, 0x40}, {},
                    false},
        WatcherCase{"otherTypeWhileHeld", true, TapEvent{11, 61, 0}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HotkeyWatcher, DisabledTapIsEnabledAgainWithoutTouchingState) {
    FakeStandardOutput out;
    MessageChannel channel(out);
    HotkeyWatcher watcher(channel);
    watcher.callback({kEventTapDisabledByTimeout, 0, 0});  // no tap yet: nothing happens

    int enableCalls = 0;
    FakeEventTap tap(enableCalls);
    // The watcher keeps a plain pointer and does not own the tap, so the tap must stay alive while
    // events arrive.
    watcher.eventTap = &tap;
    watcher.callback(flagsChanged(hotkeyCode, rightOptionMask));
    watcher.callback({kEventTapDisabledByTimeout, 0, 0});
    watcher.callback({kEventTapDisabledByUserInput, 0, 0});
    // Three notices were sent, but the first came before a tap was set and could enable nothing.
    EXPECT_EQ(enableCalls, 2);
    EXPECT_TRUE(watcher.hotkeyHeld());
    // Only the press wrote a line; a second "down" or an "up" would mean that the notices had
    // disturbed the state.
    EXPECT_EQ(out.lines().size(), 1u);
}

// Repeats are not merged: three key-downs give three messages. The fourth comes after the release
// and gives none, so the output ends with "up".
TEST(HotkeyWatcher, HeldKeyRepeatsEachGiveOther) {
    FakeStandardOutput out;
    MessageChannel channel(out);
    HotkeyWatcher watcher(channel);
    watcher.callback(flagsChanged(61, 0x40));
    for (int i = 0; i < 3; ++i) watcher.callback(keyDown(0));
    watcher.callback(flagsChanged(61, 0));
    watcher.callback(keyDown(0));
    EXPECT_EQ(out.lines(), (std::vector<std::string>{
                               R"({"key":"down","type":"key"})", R"({"key":"other","type":"key"})",
                               R"({"key":"other","type":"key"})", R"({"key":"other","type":"key"})",
                               R"({"key":"up","type":"key"})"}));
}

}  // namespace
}  // namespace hark
