/*
 * Sends the paste chord as fake key events over a Wayland connection of its own. connect() binds
 * the globals, waits for the seat's keymap and hands the finished Connection to the poster. Each
 * chord then looks up its keys in that keymap, or uses fixed us codes when there is none, and
 * waits for the compositor to take them.
 */
#include "platform/linux/keystroke/fake_input_poster.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <wayland/fake-input-client-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <string>

#include "platform/linux/keystroke/xkb_paste_keys.h"
#include "platform/linux/wayland/seat_keymap.h"
#include "platform/linux/wayland/wayland_connection.h"

namespace hark {

struct FakeInputPoster::Connection {
    std::unique_ptr<WaylandConnection> wayland;
    wl_seat* seat = nullptr;
    org_kde_kwin_fake_input* fakeInput = nullptr;
    xkb_context* context = nullptr;
    std::unique_ptr<SeatKeymap> seatKeymap;  // the keymap the compositor gives its clients

    // This body runs before the members are destroyed, so the proxies go while the connection is
    // still open. The SeatKeymap is dropped before the seat it was built on.
    ~Connection() {
        if (fakeInput) org_kde_kwin_fake_input_destroy(fakeInput);
        seatKeymap.reset();
        if (seat) wl_seat_destroy(seat);
        if (context) xkb_context_unref(context);
    }
};

namespace {

using Connection = FakeInputPoster::Connection;

// Modifier keys released before the chord: Control, Shift, Alt, AltGr, Super.
constexpr std::array<std::uint32_t, 8> kModifierKeys{KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTSHIFT, KEY_RIGHTSHIFT,
                                                     KEY_LEFTALT,  KEY_RIGHTALT,  KEY_LEFTMETA,  KEY_RIGHTMETA};

}  // namespace

std::unique_ptr<FakeInputPoster> FakeInputPoster::connect(TerminalTest focusedIsTerminal) {
    auto connection = std::make_unique<Connection>();
    connection->wayland = WaylandConnection::open();
    if (!connection->wayland) return nullptr;
    WaylandConnection& wayland = *connection->wayland;
    connection->fakeInput = wayland.bind<org_kde_kwin_fake_input>(org_kde_kwin_fake_input_interface, 4, 4);
    if (!connection->fakeInput) return nullptr;
    connection->seat = wayland.bind<wl_seat>(wl_seat_interface, 4);
    // The seat is optional here: without it there is no keymap text, and the chord uses the us key
    // codes.
    if (connection->seat) connection->seatKeymap = std::make_unique<SeatKeymap>(connection->seat);
    org_kde_kwin_fake_input_authenticate(connection->fakeInput, "hark", "paste dictated text");
    // Two round trips because the seat first announces its keyboard, and only then can that
    // keyboard's keymap arrive.
    if (!wayland.roundTrip() || !wayland.roundTrip()) return nullptr;
    connection->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!connection->context) return nullptr;
    wayland.watch();
    return std::unique_ptr<FakeInputPoster>(new FakeInputPoster(std::move(connection), std::move(focusedIsTerminal)));
}

FakeInputPoster::FakeInputPoster(std::unique_ptr<Connection> connection, TerminalTest focusedIsTerminal)
    : connection_(std::move(connection)), focusedIsTerminal_(std::move(focusedIsTerminal)) {}

FakeInputPoster::~FakeInputPoster() = default;

void FakeInputPoster::postPasteChord() {
    Connection& connection = *connection_;
    if (connection.wayland->broken()) return;
    // An empty test counts as "not a terminal"; calling an empty std::function would throw.
    const bool terminal = focusedIsTerminal_ && focusedIsTerminal_();
    xkb_keymap* keymap = nullptr;
    // Compiled anew for each chord from the text held now, so a changed keymap needs no extra
    // bookkeeping.
    if (connection.seatKeymap && !connection.seatKeymap->text().empty()) {
        keymap = xkb_keymap_new_from_string(connection.context, connection.seatKeymap->text().c_str(),
                                            XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    std::optional<PasteKeys> keys;
    if (keymap) {
        keys = findPasteKeys(keymap);
        xkb_keymap_unref(keymap);
    }
    // Leaves before any key event is sent, so the user's modifiers stay untouched.
    if (keys && terminal && !keys->shift) return;
    // Evdev codes; without a keymap, the keys of a us layout.
    const std::uint32_t control = keys ? keys->control - 8 : KEY_LEFTCTRL;
    // XKB keycodes are evdev codes plus 8, so v at keycode 55 becomes 47, which is KEY_V. With no
    // Shift in the keymap this subtraction wraps, but the value is then unused: only a terminal
    // needs it, and that case has already returned.
    const std::uint32_t shift = keys ? keys->shift - 8 : KEY_LEFTSHIFT;
    const std::uint32_t v = keys ? keys->v - 8 : KEY_V;
    auto key = [&](std::uint32_t code, bool down) {
        org_kde_kwin_fake_input_keyboard_key(connection.fakeInput, code,
                                             down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    };
    // Must precede the chord's own Control press: the list holds both Control keys, and releasing
    // them later would turn the chord into a plain v.
    for (std::uint32_t code : kModifierKeys) key(code, false);
    key(control, true);
    if (terminal) key(shift, true);
    key(v, true);
    key(v, false);
    if (terminal) key(shift, false);
    key(control, false);
    connection.wayland->roundTrip();
}

}  // namespace hark
