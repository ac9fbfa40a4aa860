#include "platform/linux/keystroke/mutter_keystroke_poster.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/linux/wayland/mutter_remote_desktop.h"
#include "platform/linux/wayland/seat_keymap.h"
#include "platform/linux/wayland/wayland_connection.h"

namespace hark {

namespace {

// The key of v at the first level of the first group that has one.
xkb_keycode_t firstV(xkb_keymap* keymap) {
    for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts(keymap); ++layout) {
        for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
            if (layout >= xkb_keymap_num_layouts_for_key(keymap, key)) continue;
            const xkb_keysym_t* symbols = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &symbols);
            for (int i = 0; i < count; ++i) {
                if (symbols[i] == XKB_KEY_v) return key;
            }
        }
    }
    return 0;
}

}  // namespace

// The keymap mutter gives its clients, on a connection of its own, brought
// up to date at each chord with one round trip.
struct MutterKeystrokePoster::UserKeymap {
    std::unique_ptr<WaylandConnection> wayland;
    wl_seat* seat = nullptr;
    std::unique_ptr<SeatKeymap> keymap;

    UserKeymap() : wayland(WaylandConnection::open()) {
        if (!wayland) return;
        seat = wayland->bind<wl_seat>(wl_seat_interface, 1);
        if (!seat) return;
        keymap = std::make_unique<SeatKeymap>(seat);
        // The seat's keyboard, then the keyboard's keymap: a round trip each.
        if (wayland->roundTrip()) wayland->roundTrip();
    }
    ~UserKeymap() {
        keymap.reset();
        if (seat) wl_seat_destroy(seat);
    }

    // The evdev code of v in the first group that has it; 0 when unknown.
    unsigned vKeycode() {
        if (!keymap || !wayland->roundTrip() || keymap->text().empty()) return 0;
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        xkb_keymap* compiled = context ? xkb_keymap_new_from_string(context, keymap->text().c_str(),
                                                                    XKB_KEYMAP_FORMAT_TEXT_V1,
                                                                    XKB_KEYMAP_COMPILE_NO_FLAGS)
                                       : nullptr;
        const xkb_keycode_t v = compiled ? firstV(compiled) : 0;
        if (compiled) xkb_keymap_unref(compiled);
        if (context) xkb_context_unref(context);
        return v > 8 ? v - 8 : 0;
    }
};

MutterKeystrokePoster::MutterKeystrokePoster(MutterRemoteDesktop& session, TerminalTest focusedIsTerminal)
    : session_(session), focusedIsTerminal_(std::move(focusedIsTerminal)), keymap_(std::make_unique<UserKeymap>()) {}

MutterKeystrokePoster::~MutterKeystrokePoster() = default;

void MutterKeystrokePoster::postPasteChord() {
    const bool terminal = focusedIsTerminal_ && focusedIsTerminal_();
    const unsigned v = keymap_->vKeycode();
    const auto pressV = [&](bool down) { v ? session_.keycode(v, down) : session_.keysym(XKB_KEY_v, down); };
    session_.keysym(XKB_KEY_Control_L, true);
    if (terminal) session_.keysym(XKB_KEY_Shift_L, true);
    pressV(true);
    pressV(false);
    if (terminal) session_.keysym(XKB_KEY_Shift_L, false);
    session_.keysym(XKB_KEY_Control_L, false);
}

}  // namespace hark
