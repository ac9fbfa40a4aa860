/*
 * Searches a compiled XKB keymap for the keys of a paste chord and produces, as text, a keymap to
 * paste with. pasteKeymap compiles the caller's keymap or the default one, keeps it if
 * findPasteKeys accepts it, and otherwise compiles a plain "us" layout. Compiled keymaps are
 * reference counted: each one made here is released either by asText or directly.
 */
#include "platform/linux/keystroke/xkb_paste_keys.h"

#include <cstdlib>

namespace hark {

namespace {

// Returns the lowest matching keycode, or 0 for none, which callers test with `!`. Only level 0,
// the symbol without Shift, is compared.
xkb_keycode_t keycodeFor(xkb_keymap* keymap, xkb_keysym_t wanted, xkb_layout_index_t layout) {
    for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap); keycode <= xkb_keymap_max_keycode(keymap);
         ++keycode) {
        if (layout >= xkb_keymap_num_layouts_for_key(keymap, keycode)) continue;
        const xkb_keysym_t* symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, 0, &symbols);
        for (int i = 0; i < count; ++i) {
            if (symbols[i] == wanted) return keycode;
        }
    }
    return 0;
}

// Consumes the caller's reference: the keymap must not be used after this call. A failed
// serialisation gives an empty string.
std::string asText(xkb_keymap* keymap) {
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    std::string result = text ? text : "";
    std::free(text);
    xkb_keymap_unref(keymap);
    return result;
}

}  // namespace

std::optional<PasteKeys> findPasteKeys(xkb_keymap* keymap) {
    for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts(keymap); ++layout) {
        PasteKeys keys;
        keys.layout = layout;
        keys.v = keycodeFor(keymap, XKB_KEY_v, layout);
        if (!keys.v) continue;
        keys.control = keycodeFor(keymap, XKB_KEY_Control_L, layout);
        if (!keys.control) keys.control = keycodeFor(keymap, XKB_KEY_Control_R, layout);
        keys.shift = keycodeFor(keymap, XKB_KEY_Shift_L, layout);
        if (!keys.control) return std::nullopt;
        return keys;
    }
    return std::nullopt;
}

std::optional<std::string> pasteKeymap(xkb_context* context, const std::string& userKeymap) {
    xkb_keymap* user = nullptr;
    if (!userKeymap.empty()) {
        user = xkb_keymap_new_from_string(context, userKeymap.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                          XKB_KEYMAP_COMPILE_NO_FLAGS);
    } else {
        user = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    // asText releases `user` on this path; the next line does so when the keymap is rejected. One
    // that failed to compile is null and goes straight to the fallback.
    if (user && findPasteKeys(user)) return asText(user);
    if (user) xkb_keymap_unref(user);
    const xkb_rule_names us{nullptr, nullptr, "us", nullptr, nullptr};
    xkb_keymap* fallback = xkb_keymap_new_from_names(context, &us, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!fallback) return std::nullopt;
    return asText(fallback);
}

}  // namespace hark
