/*
 * Tests the path from a physical key to a tap event in three steps. watchedKeyName settles which
 * XKB name a key goes by, keyRoleFor turns name and key code into a role, and KeyTranslator turns
 * presses and releases into events by the roles set beforehand. The translator remembers which
 * keyboard holds which key, and its event flags come from the modifiers held on all keyboards
 * together.
 */
#include "platform/linux/keyboard/key_translation.h"

#include <gtest/gtest.h>

namespace hark {
namespace {

// Default Xvfb (evdev) key codes.
// Source device ids of two physical keyboards.
constexpr int kKeyboard = 3, kOtherKeyboard = 9;

// These are X key codes, the evdev code plus 8: KEY_RIGHTALT is 100, so kAltR is 108.
constexpr unsigned kAltR = 108, kAltL = 64, kSuperR = 134, kShiftL = 50, kCtrlR = 105, kLetterA = 38;

struct RoleCase {
    const char* name;
    const char* xkbName;
    unsigned keycode;
    bool modifierInLayout;
    KeyRole expected;
};

class KeyRoleTable : public ::testing::TestWithParam<RoleCase> {};

TEST_P(KeyRoleTable, MapsPhysicalKeys) {
    const RoleCase& c = GetParam();
    const KeyRole role = keyRoleFor(c.xkbName, c.keycode, c.modifierInLayout);
    EXPECT_EQ(role.code, c.expected.code);
    EXPECT_EQ(role.flagBit, c.expected.flagBit);
    EXPECT_EQ(role.modifier, c.expected.modifier);
}

// A modifier known by name keeps its fixed code and flag bit even where the layout does not call
// it a modifier. Other keys get 0x100 plus the key code, no flag bit, and the layout's word on
// whether they are modifiers. The offset keeps the two sets apart: X key code 61 becomes 317, not
// right Alt's 61.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyRoleTable,
    ::testing::Values(
        RoleCase{"rightAlt", "RALT", kAltR, true, {61, 0x40, true}},
        // AltGr layouts and layouts without a modifier there: still the key
        RoleCase{"rightAltNotModifierInLayout", "RALT", kAltR, false, {61, 0x40, true}},
        RoleCase{"rightSuper", "RWIN", kSuperR, true, {54, 0x10, true}},
        RoleCase{"sunRightMeta", "RMTA", 129, false, {54, 0x10, true}},
        RoleCase{"altGr", "ALGR", 20, false, {61, 0x40, true}},
        RoleCase{"sunLeftMeta", "LMTA", 127, true, {55, 0x08, true}},
        RoleCase{"leftAlt", "LALT", kAltL, true, {58, 0x20, true}},
        RoleCase{"leftShift", "LFSH", kShiftL, true, {56, 0x02, true}},
        RoleCase{"rightCtrl", "RCTL", kCtrlR, true, {62, 0x2000, true}},
        RoleCase{"capsAsEscape", "CAPS", 66, false, {0x100 + 66, 0, false}},
        RoleCase{"levelThreeKey", "LVL3", 92, true, {0x100 + 92, 0, true}},
        RoleCase{"letter", "AC01", kLetterA, false, {0x100 + kLetterA, 0, false}},
        // X key codes 61 and 54 are ordinary keys in evdev; they never pose as
        // the push-to-talk or tidy key
        RoleCase{"xKeycode61", "AB10", 61, false, {0x100 + 61, 0, false}},
        RoleCase{"xKeycode54", "AB03", 54, false, {0x100 + 54, 0, false}}),
    [](const auto& info) { return std::string(info.param.name); });

class Translator : public ::testing::Test {
protected:
    // Roles are set by key code before a test presses anything, as press and release are given
    // only a keyboard and a key code.
    Translator() {
        translator.setRole(kAltR, keyRoleFor("RALT", kAltR, true));
        translator.setRole(kAltL, keyRoleFor("LALT", kAltL, true));
        translator.setRole(kSuperR, keyRoleFor("RWIN", kSuperR, true));
        translator.setRole(kShiftL, keyRoleFor("LFSH", kShiftL, true));
        translator.setRole(kLetterA, keyRoleFor("AC01", kLetterA, false));
    }
    KeyTranslator translator;
};

void expectEvent(const std::optional<TapEvent>& event, std::uint32_t type, std::int64_t code, std::uint64_t flags) {
    // A failed ASSERT leaves only this helper, which is enough to keep the lines below from
    // reading an empty optional.
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, type);
    EXPECT_EQ(event->keyCode, code);
    EXPECT_EQ(event->flags, flags);
}

// An event's flags show the state after the change. Right Alt 0x40, then Shift 0x02 gives 0x42,
// and right Super 0x10 gives 0x52; releasing Super returns to 0x42. Left Alt 0x20 makes 0x62, and
// releasing right Alt leaves 0x22, so the two Alts need separate bits.
TEST_F(Translator, ModifiersGiveFlagsChangedWithTheHeldBits) {
    expectEvent(translator.press(kKeyboard, kAltR), kEventFlagsChanged, 61, 0x40);
    expectEvent(translator.press(kKeyboard, kShiftL), kEventFlagsChanged, 56, 0x42);
    expectEvent(translator.press(kKeyboard, kSuperR), kEventFlagsChanged, 54, 0x52);
    expectEvent(translator.release(kKeyboard, kSuperR), kEventFlagsChanged, 54, 0x42);
    expectEvent(translator.press(kKeyboard, kAltL), kEventFlagsChanged, 58, 0x62);
    expectEvent(translator.release(kKeyboard, kAltR), kEventFlagsChanged, 61, 0x22);  // left Alt stays down
}

TEST_F(Translator, OrdinaryKeysGiveKeyDownOnPressOnly) {
    translator.press(kKeyboard, kShiftL);
    expectEvent(translator.press(kKeyboard, kLetterA), kEventKeyDown, 0x100 + kLetterA, 0x02);
    expectEvent(translator.press(kKeyboard, kLetterA), kEventKeyDown, 0x100 + kLetterA, 0x02);  // repeats count
    EXPECT_FALSE(translator.release(kKeyboard, kLetterA));
}

TEST_F(Translator, RepeatedPressAndStrayReleaseOfAModifierGiveNothing) {
    EXPECT_FALSE(translator.release(kKeyboard, kAltR));  // raw releases come for keys that are not down
    translator.press(kKeyboard, kAltR);
    EXPECT_FALSE(translator.press(kKeyboard, kAltR));
    expectEvent(translator.release(kKeyboard, kAltR), kEventFlagsChanged, 61, 0);
    EXPECT_FALSE(translator.release(kKeyboard, kAltR));
    // kKeycodes itself already counts as out of range, so a press with it gives no event.
    EXPECT_FALSE(translator.press(kKeyboard, static_cast<unsigned>(KeyTranslator::kKeycodes)));
}

// A keyboard that goes away releases what it held: only keys no other
// keyboard still holds come up.
TEST_F(Translator, ReleaseAllFreesOneKeyboardsKeys) {
    translator.press(kKeyboard, kAltR);
    translator.press(kKeyboard, kSuperR);
    translator.press(kOtherKeyboard, kSuperR);
    EXPECT_TRUE(translator.heldOn(kKeyboard, kAltR));
    // Only right Alt comes up here. Right Super loses one of its two holders and stays down, so it
    // gives no event, yet its bit remains in the flags of the Alt event.
    const std::vector<TapEvent> released = translator.releaseAll(kKeyboard);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].keyCode, 61);
    EXPECT_EQ(released[0].flags, 0x10u);  // right Super still held on the other
    EXPECT_FALSE(translator.heldOn(kKeyboard, kAltR));
    EXPECT_TRUE(translator.releaseAll(kKeyboard).empty());
    // The other keyboard was the last holder of right Super, so the key comes up now.
    EXPECT_EQ(translator.releaseAll(kOtherKeyboard).size(), 1u);
}

// Right Alt held on a laptop's keyboard and on an external one: the key is
// down while either holds it.
TEST_F(Translator, AKeyHeldOnTwoKeyboardsIsUpOnlyWhenBothReleaseIt) {
    expectEvent(translator.press(kKeyboard, kAltR), kEventFlagsChanged, 61, 0x40);
    EXPECT_FALSE(translator.press(kOtherKeyboard, kAltR));
    EXPECT_FALSE(translator.release(kKeyboard, kAltR));
    expectEvent(translator.press(kKeyboard, kLetterA), kEventKeyDown, 0x100 + kLetterA, 0x40);
    expectEvent(translator.press(kKeyboard, kSuperR), kEventFlagsChanged, 54, 0x50);
    // The last holder lets go: 0x50 loses right Alt's 0x40, and 0x10 remains for right Super.
    expectEvent(translator.release(kOtherKeyboard, kAltR), kEventFlagsChanged, 61, 0x10);
    EXPECT_FALSE(translator.release(kOtherKeyboard, kAltR));

    // Released in the order pressed, too.
    translator.press(kOtherKeyboard, kAltR);
    translator.press(kKeyboard, kAltR);
    EXPECT_FALSE(translator.release(kOtherKeyboard, kAltR));
    // The flags are 0x10 and not 0, because right Super has been held since the first half of the
    // test.
    expectEvent(translator.release(kKeyboard, kAltR), kEventFlagsChanged, 61, 0x10);
}

TEST_F(Translator, AReleaseFromAKeyboardThatDoesNotHoldTheKeyGivesNothing) {
    translator.press(kKeyboard, kAltR);
    EXPECT_FALSE(translator.release(kOtherKeyboard, kAltR));
    // The letter's flags still carry 0x40, which shows that the stray release did not clear the
    // first keyboard's hold.
    expectEvent(translator.press(kOtherKeyboard, kLetterA), kEventKeyDown, 0x100 + kLetterA, 0x40);
    expectEvent(translator.release(kKeyboard, kAltR), kEventFlagsChanged, 61, 0);
}

// Each alias pair gives the alias first and the key's real name second.
struct AliasCase {
    const char* name;
    const char* xkbName;
    std::vector<KeyAlias> aliases;
    const char* expected;
};

class WatchedKeyNameTable : public ::testing::TestWithParam<AliasCase> {};

TEST_P(WatchedKeyNameTable, ResolvesAliasesOfWatchedKeys) {
    const AliasCase& c = GetParam();
    EXPECT_EQ(watchedKeyName(c.xkbName, c.aliases), c.expected);
}

// A key already under a watched name keeps it, as ALGR does although RALT is its alias. Otherwise
// a watched alias replaces the name, but only if the pair's second name is this key: RALT standing
// for LVL3 leaves I108 alone. NUM1 is not a watched name, so AE01 stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchedKeyNameTable,
    ::testing::Values(
        AliasCase{"rightAltByAlias", "I108", {{"LMTA", "LWIN"}, {"RALT", "I108"}}, "RALT"},
        AliasCase{"rightSuperByAlias", "I134", {{"RWIN", "I134"}}, "RWIN"},
        // evdev: <RALT> is the real name and ALGR an alias of it
        AliasCase{"evdevRightAlt", "RALT", {{"ALGR", "RALT"}}, "RALT"},
        // sun: <ALGR> is the real name and RALT an alias of it
        AliasCase{"sunRightAlt", "ALGR", {{"RALT", "ALGR"}}, "ALGR"},
        AliasCase{"aliasOfAnotherKey", "I108", {{"RALT", "LVL3"}}, "I108"},
        AliasCase{"aliasNotWatched", "AE01", {{"NUM1", "AE01"}}, "AE01"},
        AliasCase{"noAliases", "I108", {}, "I108"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hark
