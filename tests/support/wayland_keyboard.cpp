/*
 * Types on the Wayland compositor named by the process's environment, through a virtual keyboard
 * with a chosen layout. The constructor connects, finds the seat and the keyboard manager,
 * compiles the keymap and hands it over in shared memory; only then can keys be sent. press,
 * release and tap all go through Connection::send, which keeps a local XKB state in step with the
 * keys to work out the modifiers.
 */
#include "support/wayland_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland/virtual-keyboard-unstable-v1-client-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace hark::testing {

struct WaylandKeyboard::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;

    // Each member is checked because the constructor can throw with only some of them set;
    // connection_ is already built by then, so this still runs. The display goes last, as the
    // other proxies depend on it.
    ~Connection() {
        if (keyboard) zwp_virtual_keyboard_v1_destroy(keyboard);
        if (manager) zwp_virtual_keyboard_manager_v1_destroy(manager);
        if (seat) wl_seat_destroy(seat);
        if (registry) wl_registry_destroy(registry);
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
        if (display) wl_display_disconnect(display);
    }

    void send(std::uint32_t code, bool down) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        zwp_virtual_keyboard_v1_key(keyboard, static_cast<std::uint32_t>(now.count()), code,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        // XKB keycodes lie 8 above evdev codes: 30 on the wire is 38 here. The modifiers are read
        // after the update, so a pressed Shift is already in the mask sent with it.
        xkb_state_update_key(state, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        zwp_virtual_keyboard_v1_modifiers(keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
        wl_display_roundtrip(display);
    }
};

namespace {

// Runs inside the constructor's first round trip and fills in the Connection passed as `data`.
// Interfaces other than these two are ignored, and a missing one leaves its member null for the
// constructor to check.
const wl_registry_listener kRegistryListener{
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
        auto& connection = *static_cast<WaylandKeyboard::Connection*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !connection.seat) {
            connection.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
            connection.manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        }
    },
    [](void*, wl_registry*, std::uint32_t) {}};

}  // namespace

WaylandKeyboard::WaylandKeyboard(const std::string& layout) : connection_(std::make_unique<Connection>()) {
    Connection& connection = *connection_;
    // With a null name libwayland takes the socket from the environment, by default from
    // WAYLAND_DISPLAY.
    connection.display = wl_display_connect(nullptr);
    if (!connection.display) throw std::runtime_error("no Wayland display");
    connection.registry = wl_display_get_registry(connection.display);
    wl_registry_add_listener(connection.registry, &kRegistryListener, &connection);
    wl_display_roundtrip(connection.display);
    if (!connection.seat || !connection.manager) throw std::runtime_error("no virtual keyboard on this compositor");
    connection.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Null fields leave the rules, model, variant and options to libxkbcommon's defaults; only the
    // layout is chosen here.
    const xkb_rule_names names{nullptr, nullptr, layout.c_str(), nullptr, nullptr};
    connection.keymap = xkb_keymap_new_from_names(connection.context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!connection.keymap) throw std::runtime_error("no keymap for layout " + layout);
    connection.state = xkb_state_new(connection.keymap);
    char* text = xkb_keymap_get_as_string(connection.keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const std::size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("test-keymap", MFD_CLOEXEC);
    // A new memfd is empty. It must be grown to the full size first, as writing to a mapping
    // beyond the end of its file raises SIGBUS.
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error("memfd");
    void* map = mmap(nullptr, size, PROT_WRITE, MAP_SHARED, fd, 0);
    std::memcpy(map, text, size);
    munmap(map, size);
    std::free(text);
    connection.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(connection.manager, connection.seat);
    zwp_virtual_keyboard_v1_keymap(connection.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
    // libwayland duplicates the descriptor when the request is queued, so this copy can be closed
    // before the round trip sends it.
    close(fd);
    // A compositor that refuses the keyboard answers with a protocol error, which makes this round
    // trip fail.
    if (wl_display_roundtrip(connection.display) < 0) throw std::runtime_error("virtual keyboard refused");
}

// Defined here because destroying connection_ needs the complete Connection type.
WaylandKeyboard::~WaylandKeyboard() = default;

void WaylandKeyboard::press(std::uint32_t code) { connection_->send(code, true); }
void WaylandKeyboard::release(std::uint32_t code) { connection_->send(code, false); }
void WaylandKeyboard::tap(std::uint32_t code) {
    press(code);
    release(code);
}

}  // namespace hark::testing
