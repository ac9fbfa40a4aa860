/*
 * Gives each X key code a role and turns presses and releases into watcher events. Roles are set
 * first through setRole(); press() and release() then look them up and track held modifiers in
 * held_, from which flags() builds the bits of each event.
 */
#include "platform/linux/xinput/key_translation.h"

namespace hark {

namespace {

struct NamedModifier {
    std::string_view name;
    std::int64_t code;
    std::uint64_t flagBit;
};

// Each side of each modifier pair has its own code and flag bit.
constexpr NamedModifier kNamedModifiers[] = {
    {"LCTL", 59, 0x0001}, {"LFSH", 56, 0x0002}, {"RTSH", 60, 0x0004}, {"LWIN", 55, 0x0008},
    {"RWIN", 54, 0x0010}, {"LALT", 58, 0x0020}, {"RALT", 61, 0x0040}, {"RCTL", 62, 0x2000},
    {"CAPS", 57, 0x10000},
};

// Codes of keys without a name above stay clear of the named ones.
constexpr std::int64_t kUnnamedCodeBase = 0x100;

}  // namespace

KeyRole keyRoleFor(std::string_view xkbName, unsigned keycode, bool isModifierInLayout) {
    for (const NamedModifier& named : kNamedModifiers) {
        if (named.name != xkbName) continue;
        // These two skip the layout test; any other named key that the layout does not make a
        // modifier falls through to the unnamed code below.
        const bool alwaysModifier = named.name == "RALT" || named.name == "RWIN";
        if (alwaysModifier || isModifierInLayout) return {named.code, named.flagBit, true};
    }
    // Key code 38, for example, becomes 0x100 + 38 = 294.
    return {kUnnamedCodeBase + keycode, 0, isModifierInLayout};
}

void KeyTranslator::setRole(unsigned keycode, KeyRole role) {
    if (keycode < kKeycodes) roles_[keycode] = role;
}

std::optional<TapEvent> KeyTranslator::press(unsigned keycode) {
    if (keycode >= kKeycodes) return std::nullopt;
    const KeyRole& role = roles_[keycode];
    // Ordinary keys never enter held_, so repeats are reported again and their release yields
    // nothing.
    if (!role.modifier) return TapEvent{kEventKeyDown, role.code, flags()};
    if (held_.test(keycode)) return std::nullopt;
    held_.set(keycode);
    return TapEvent{kEventFlagsChanged, role.code, flags()};
}

std::optional<TapEvent> KeyTranslator::release(unsigned keycode) {
    if (keycode >= kKeycodes || !held_.test(keycode)) return std::nullopt;
    // Cleared before flags() runs, so the event shows the state after the release.
    held_.reset(keycode);
    return TapEvent{kEventFlagsChanged, roles_[keycode].code, flags()};
}

std::uint64_t KeyTranslator::flags() const {
    std::uint64_t result = 0;
    for (std::size_t keycode = 0; keycode < kKeycodes; ++keycode) {
        if (held_.test(keycode) && roles_[keycode].modifier) result |= roles_[keycode].flagBit;
    }
    return result;
}

}  // namespace hark
