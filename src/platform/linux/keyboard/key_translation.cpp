/*
 * Works out what a key means to the watcher and tracks which modifiers are down. keyRoleFor()
 * makes a role and setRole() stores it, after which press() and release() look it up by X key
 * code. Only modifiers are recorded as held, in one bitset per source device, and the flags of an
 * event are computed anew from the union of those sets.
 */
#include "platform/linux/keyboard/key_translation.h"

namespace hark {

namespace {

struct NamedModifier {
    std::string_view name;
    PhysicalKey key;
    bool alwaysModifier;  // whatever the layout makes of it
};

// Some keycode sets have other names for these keys: sun names right Alt
// ALGR (AltGr) and the Super keys LMTA and RMTA (its meta keys); xfree98
// (PC-98) has ALGR and no RALT.
constexpr NamedModifier kNamedModifiers[] = {
    {"LCTL", kLeftControlKey, false}, {"LFSH", kLeftShiftKey, false},
    {"RTSH", kRightShiftKey, false},  {"LWIN", kLeftSuperKey, false},
    {"LMTA", kLeftSuperKey, false},   {"RWIN", kRightSuperKey, true},
    {"RMTA", kRightSuperKey, true},   {"LALT", kLeftAltKey, false},
    {"RALT", kRightAltKey, true},     {"ALGR", kRightAltKey, true},
    {"RCTL", kRightControlKey, false}, {"CAPS", kCapsLockKey, false},
};

// Codes of keys without a name above stay clear of the named ones.
constexpr std::int64_t kUnnamedCodeBase = 0x100;

const NamedModifier* namedModifier(std::string_view xkbName) {
    for (const NamedModifier& named : kNamedModifiers) {
        if (named.name == xkbName) return &named;
    }
    return nullptr;
}

}  // namespace

// The result borrows its characters from xkbName or from an entry of aliases, so it must not
// outlive them.
std::string_view watchedKeyName(std::string_view xkbName, std::span<const KeyAlias> aliases) {
    if (namedModifier(xkbName)) return xkbName;
    for (const KeyAlias& alias : aliases) {
        if (alias.real == xkbName && namedModifier(alias.alias)) return alias.alias;
    }
    return xkbName;
}

KeyRole keyRoleFor(std::string_view xkbName, unsigned keycode, bool isModifierInLayout) {
    if (const NamedModifier* named = namedModifier(xkbName)) {
        // With isModifierInLayout false, RALT still gets its named code, while LALT at key code 64
        // falls through to 0x100 + 64 = 320 as an ordinary key.
        if (named->alwaysModifier || isModifierInLayout) return {named->key.code, named->key.flagBit, true};
    }
    return {kUnnamedCodeBase + keycode, 0, isModifierInLayout};
}

void KeyTranslator::setRole(unsigned keycode, KeyRole role) {
    if (keycode < kKeycodes) roles_[keycode] = role;
}

std::optional<TapEvent> KeyTranslator::press(int sourceDevice, unsigned keycode) {
    if (keycode >= kKeycodes) return std::nullopt;
    const KeyRole& role = roles_[keycode];
    // An ordinary key leaves no trace in heldByDevice_, so each press gives an event and its
    // release gives none.
    if (!role.modifier) return TapEvent{kEventKeyDown, role.code, flags()};
    // Must be read before the bit is set, or the key would always seem to be down already.
    const bool wasDown = heldAnywhere(keycode);
    heldByDevice_[sourceDevice].set(keycode);
    if (wasDown) return std::nullopt;
    return TapEvent{kEventFlagsChanged, role.code, flags()};
}

std::optional<TapEvent> KeyTranslator::release(int sourceDevice, unsigned keycode) {
    if (keycode >= kKeycodes) return std::nullopt;
    const auto device = heldByDevice_.find(sourceDevice);
    if (device == heldByDevice_.end() || !device->second.test(keycode)) return std::nullopt;
    device->second.reset(keycode);
    // An empty set is removed, so a device has an entry only while it holds a modifier.
    if (device->second.none()) heldByDevice_.erase(device);
    if (heldAnywhere(keycode)) return std::nullopt;
    return TapEvent{kEventFlagsChanged, roles_[keycode].code, flags()};
}

std::vector<TapEvent> KeyTranslator::releaseAll(int sourceDevice) {
    std::vector<TapEvent> events;
    const auto device = heldByDevice_.find(sourceDevice);
    if (device == heldByDevice_.end()) return events;
    // A copy, because release() clears bits as it goes and erases the map entry with the last one,
    // which leaves the iterator invalid.
    const std::bitset<kKeycodes> held = device->second;
    for (std::size_t keycode = 0; keycode < kKeycodes; ++keycode) {
        if (!held.test(keycode)) continue;
        if (auto event = release(sourceDevice, static_cast<unsigned>(keycode))) events.push_back(*event);
    }
    return events;
}

bool KeyTranslator::heldOn(int sourceDevice, unsigned keycode) const {
    const auto device = heldByDevice_.find(sourceDevice);
    // The range check comes first because bitset::test() throws for an index past the end.
    return keycode < kKeycodes && device != heldByDevice_.end() && device->second.test(keycode);
}

bool KeyTranslator::heldAnywhere(unsigned keycode) const {
    for (const auto& [device, held] : heldByDevice_) {
        if (held.test(keycode)) return true;
    }
    return false;
}

std::uint64_t KeyTranslator::flags() const {
    std::bitset<kKeycodes> held;
    for (const auto& [device, keys] : heldByDevice_) held |= keys;
    std::uint64_t result = 0;
    for (std::size_t keycode = 0; keycode < kKeycodes; ++keycode) {
        if (held.test(keycode) && roles_[keycode].modifier) result |= roles_[keycode].flagBit;
    }
    return result;
}

}  // namespace hark
