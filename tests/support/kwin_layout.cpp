/*
 * Switches a KWin desktop's keyboard layouts and checks the result from a client's side.
 * setKwinLayout() writes kxkbrc, announces it on the desktop's session bus, then leaves the
 * waiting to compositorKeymapNames(). That one connects as a Wayland client of its own and polls
 * the seat's keymap, which keymapNamesLayouts() compares with one compiled locally from the layout
 * names.
 */
#include "support/kwin_layout.h"

#include <gio/gio.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/linux/wayland/seat_keymap.h"

namespace hark::testing {

namespace {

// Uses a connection made for the desktop's own bus address, which need not be the bus of the test
// process. Without a bus it returns quietly, and the wait for the keymap then decides the outcome.
void announce(const DesktopEnv& desktop) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        desktop.at("DBUS_SESSION_BUS_ADDRESS").c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus) return;
    g_dbus_connection_emit_signal(bus, nullptr, "/Layouts", "org.kde.keyboard", "reloadConfig", nullptr, nullptr);
    // Emitting only queues the signal; the flush sends it before the connection is dropped.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

}  // namespace

// For "ru,us" group 0 must be "Russian" and group 1 "English (US)"; the same two in the other
// order fail at group 0. An empty text, or one that does not compile, gives false.
bool keymapNamesLayouts(const std::string& keymap, const std::string& layouts) {
    // KWin's keymaps are unnamed; their groups carry the layouts' names
    // ("Russian", "English (US)"), as the rules give them.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // The null fields (rules, model, variant, options) leave libxkbcommon to its defaults.
    const xkb_rule_names names{nullptr, nullptr, layouts.c_str(), nullptr, nullptr};
    xkb_keymap* expected = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_keymap* actual = keymap.empty() ? nullptr
                                        : xkb_keymap_new_from_string(context, keymap.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                                     XKB_KEYMAP_COMPILE_NO_FLAGS);
    bool same = expected && actual && xkb_keymap_num_layouts(expected) == xkb_keymap_num_layouts(actual);
    for (xkb_layout_index_t group = 0; same && group < xkb_keymap_num_layouts(expected); ++group) {
        const char* want = xkb_keymap_layout_get_name(expected, group);
        const char* have = xkb_keymap_layout_get_name(actual, group);
        same = want && have && std::strcmp(want, have) == 0;
    }
    if (actual) xkb_keymap_unref(actual);
    if (expected) xkb_keymap_unref(expected);
    xkb_context_unref(context);
    return same;
}

bool compositorKeymapNames(const DesktopEnv& desktop, const std::string& layouts, std::chrono::milliseconds limit) {
    const std::string socket = desktop.at("XDG_RUNTIME_DIR") + "/" + desktop.at("WAYLAND_DISPLAY");
    wl_display* display = wl_display_connect(socket.c_str());
    if (!display) return false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_seat* seat = nullptr;
    // Static because libwayland keeps the pointer to the listener instead of copying it.
    static const wl_registry_listener listener{
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
            auto& seat = *static_cast<wl_seat**>(data);
            if (!seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
                seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            }
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &seat);
    // The globals have been announced once this returns, so a null seat here means that the
    // compositor has none.
    wl_display_roundtrip(display);
    bool named = false;
    if (seat) {
        // A keymap comes with the keyboard, and again with each change.
        auto keymap = std::make_unique<SeatKeymap>(seat);
        // The first keymap takes a few round trips to arrive.
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + limit;
        const auto firstKeymapDeadline = start + std::chrono::seconds(5);
        while (wl_display_roundtrip(display) >= 0) {
            named = keymapNamesLayouts(keymap->text(), layouts);
            const auto now = std::chrono::steady_clock::now();
            // With a limit of 0 the first keymap that arrives decides, and up to 5 s are allowed
            // for it to arrive. With a limit of 20 s a wrong keymap is read again every 20 ms
            // until the time is up.
            if (named || (now > deadline && (!keymap->text().empty() || now > firstKeymapDeadline))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Taken down in reverse order of creation: the keymap was built on the seat, and the
        // proxies must go before their connection.
        keymap.reset();
        wl_seat_destroy(seat);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return named;
}

bool setKwinLayout(const DesktopEnv& desktop, const std::string& layouts, const std::string& options,
                   std::chrono::milliseconds limit) {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // KWin is told to read it.
    std::ofstream(std::filesystem::path(desktop.at("XDG_CONFIG_HOME")) / "kxkbrc")
        << "[Layout]\nLayoutList=" << layouts << "\nUse=true\nResetOldOptions=true\nOptions=" << options << "\n";
    announce(desktop);
    return compositorKeymapNames(desktop, layouts, limit);
}

}  // namespace hark::testing
