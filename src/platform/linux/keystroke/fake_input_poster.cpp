#include "platform/linux/keystroke/fake_input_poster.h"

#include <glib-unix.h>
#include <glib.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <wayland-client.h>
#include <wayland/fake-input-client-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/linux/keystroke/xkb_paste_keys.h"
#include "platform/linux/wayland/seat_keymap.h"

namespace hark {

struct FakeInputPoster::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    org_kde_kwin_fake_input* fakeInput = nullptr;
    xkb_context* context = nullptr;
    std::unique_ptr<SeatKeymap> seatKeymap;  // the keymap the compositor gives its clients
    guint watch = 0;
    bool broken = false;

    ~Connection() {
        if (watch) g_source_remove(watch);
        if (fakeInput) org_kde_kwin_fake_input_destroy(fakeInput);
        seatKeymap.reset();
        if (seat) wl_seat_destroy(seat);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
        if (context) xkb_context_unref(context);
    }

    static gboolean readable(int, GIOCondition condition, gpointer self) {
        auto& connection = *static_cast<Connection*>(self);
        if (!(condition & (G_IO_HUP | G_IO_ERR)) && wl_display_dispatch(connection.display) >= 0) {
            return G_SOURCE_CONTINUE;
        }
        connection.broken = true;
        connection.watch = 0;
        return G_SOURCE_REMOVE;
    }
};

namespace {

using Connection = FakeInputPoster::Connection;

// Modifier keys released before the chord: Control, Shift, Alt, AltGr, Super.
constexpr std::array<std::uint32_t, 8> kModifierKeys{KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTSHIFT, KEY_RIGHTSHIFT,
                                                     KEY_LEFTALT,  KEY_RIGHTALT,  KEY_LEFTMETA,  KEY_RIGHTMETA};

const wl_registry_listener kRegistryListener{
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        auto& connection = *static_cast<Connection*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !connection.seat) {
            connection.seat =
                static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, version < 4 ? version : 4));
            connection.seatKeymap = std::make_unique<SeatKeymap>(connection.seat);
        } else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
            connection.fakeInput = static_cast<org_kde_kwin_fake_input*>(
                wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
        }
    },
    [](void*, wl_registry*, std::uint32_t) {}};

}  // namespace

std::unique_ptr<FakeInputPoster> FakeInputPoster::connect(TerminalTest focusedIsTerminal) {
    auto connection = std::make_unique<Connection>();
    connection->display = wl_display_connect(nullptr);
    if (!connection->display) return nullptr;
    connection->registry = wl_display_get_registry(connection->display);
    wl_registry_add_listener(connection->registry, &kRegistryListener, connection.get());
    if (wl_display_roundtrip(connection->display) < 0 || !connection->fakeInput) return nullptr;
    org_kde_kwin_fake_input_authenticate(connection->fakeInput, "hark", "paste dictated text");
    if (wl_display_roundtrip(connection->display) < 0 || wl_display_roundtrip(connection->display) < 0) {
        return nullptr;
    }
    connection->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!connection->context) return nullptr;
    connection->watch = g_unix_fd_add(wl_display_get_fd(connection->display),
                                      static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                      &Connection::readable, connection.get());
    return std::unique_ptr<FakeInputPoster>(new FakeInputPoster(std::move(connection), std::move(focusedIsTerminal)));
}

FakeInputPoster::FakeInputPoster(std::unique_ptr<Connection> connection, TerminalTest focusedIsTerminal)
    : connection_(std::move(connection)), focusedIsTerminal_(std::move(focusedIsTerminal)) {}

FakeInputPoster::~FakeInputPoster() = default;

void FakeInputPoster::postPasteChord() {
    Connection& connection = *connection_;
    if (connection.broken) return;
    const bool terminal = focusedIsTerminal_ && focusedIsTerminal_();
    xkb_keymap* keymap = nullptr;
    if (connection.seatKeymap && !connection.seatKeymap->text().empty()) {
        keymap = xkb_keymap_new_from_string(connection.context, connection.seatKeymap->text().c_str(),
                                            XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    std::optional<PasteKeys> keys;
    if (keymap) {
        keys = findPasteKeys(keymap);
        xkb_keymap_unref(keymap);
    }
    if (keys && terminal && !keys->shift) return;
    // Evdev codes; without a keymap, the keys of a us layout.
    const std::uint32_t control = keys ? keys->control - 8 : KEY_LEFTCTRL;
    const std::uint32_t shift = keys ? keys->shift - 8 : KEY_LEFTSHIFT;
    const std::uint32_t v = keys ? keys->v - 8 : KEY_V;
    auto key = [&](std::uint32_t code, bool down) {
        org_kde_kwin_fake_input_keyboard_key(connection.fakeInput, code,
                                             down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    };
    for (std::uint32_t code : kModifierKeys) key(code, false);
    key(control, true);
    if (terminal) key(shift, true);
    key(v, true);
    key(v, false);
    if (terminal) key(shift, false);
    key(control, false);
    if (wl_display_roundtrip(connection.display) < 0) connection.broken = true;
}

}  // namespace hark
