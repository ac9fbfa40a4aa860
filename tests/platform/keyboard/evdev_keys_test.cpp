/*
 * Checks the role that an evdev key code is given, made of a key code, a flag bit and a modifier
 * mark, against the hotkey watcher's constants and against keyRoleFor on the X11 side. The layers
 * have to agree, since a key must look the same whichever one reports it. isKeyboardKey is tested
 * apart, on codes from the number range that keys and buttons share.
 */
#include "platform/linux/keyboard/evdev_keys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "hotkey/hotkey_watcher.h"

namespace hark {
namespace {

TEST(EvdevKeys, RightAltAndRightSuperAreTheWatchersKeys) {
    const KeyRole rightAlt = evdevKeyRole(KEY_RIGHTALT);
    EXPECT_EQ(rightAlt.code, hotkeyCode);
    EXPECT_EQ(rightAlt.flagBit, rightOptionMask);
    EXPECT_TRUE(rightAlt.modifier);
    const KeyRole rightSuper = evdevKeyRole(KEY_RIGHTMETA);
    EXPECT_EQ(rightSuper.code, rightCommandCode);
    EXPECT_EQ(rightSuper.flagBit, rightCommandMask);
    EXPECT_TRUE(rightSuper.modifier);
}

TEST(EvdevKeys, SameCodesAsTheX11LayerGivesTheSameKeys) {
    // X key code = evdev code + 8: a plain key gets the same virtual code
    // from both layers.
    EXPECT_EQ(evdevKeyRole(KEY_A).code, keyRoleFor("AC01", 38, false).code);
    EXPECT_FALSE(evdevKeyRole(KEY_A).modifier);
    EXPECT_EQ(evdevKeyRole(KEY_LEFTALT).code, kLeftAltKey.code);
}

TEST(EvdevKeys, UsualModifiersAreModifiers) {
    for (unsigned code : {KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTALT, KEY_LEFTMETA,
                          KEY_CAPSLOCK, KEY_NUMLOCK}) {
        EXPECT_TRUE(evdevKeyRole(code).modifier) << code;
    }
    for (unsigned code : {KEY_SPACE, KEY_ESC, KEY_F1, KEY_COMPOSE, KEY_VOLUMEUP}) {
        EXPECT_FALSE(evdevKeyRole(code).modifier) << code;
    }
}

// Keys and buttons interleave, so one limit cannot part them: KEY_OK (0x160) lies above BTN_LEFT
// (0x110), and KEY_MACRO1 (0x290) above BTN_DPAD_UP (0x220). KEY_RESERVED and KEY_MAX + 1 test
// both ends.
TEST(EvdevKeys, ButtonsAreNotKeyboardKeys) {
    for (const unsigned code : std::initializer_list<unsigned>{BTN_LEFT, BTN_RIGHT, BTN_TOUCH, BTN_TOOL_FINGER, BTN_SOUTH, BTN_JOYSTICK, BTN_0,
                          BTN_DPAD_UP, BTN_TRIGGER_HAPPY1, KEY_RESERVED, KEY_MAX + 1}) {
        EXPECT_FALSE(isKeyboardKey(code)) << code;
    }
    for (unsigned code : {KEY_ESC, KEY_A, KEY_RIGHTALT, KEY_RIGHTMETA, KEY_MICMUTE, KEY_OK, KEY_FN, KEY_MACRO1}) {
        EXPECT_TRUE(isKeyboardKey(code)) << code;
    }
}

}  // namespace
}  // namespace hark
