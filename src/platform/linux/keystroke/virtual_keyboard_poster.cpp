/*
 * Types the paste chord on a virtual keyboard whose keymap this code supplies. connect() binds the
 * seat and the manager, waits for the user's keymap, creates the keyboard and uploads a keymap
 * that can paste. Each chord derives that keymap again, uploads it if it changed, and sends the
 * keys while a local xkb_state tracks the modifiers to announce. `uploaded` links the two: it
 * records what the compositor last got and serves as the source when the seat offers no keymap
 * text.
 */
#include "platform/linux/keystroke/virtual_keyboard_poster.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland/virtual-keyboard-unstable-v1-client-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>
#include <linux/input-event-codes.h>

#include "platform/linux/keystroke/xkb_paste_keys.h"
#include "platform/linux/wayland/seat_keymap.h"
#include "platform/linux/wayland/wayland_connection.h"

namespace hark {

struct VirtualKeyboardPoster::Connection {
    std::unique_ptr<WaylandConnection> wayland;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* virtualKeyboard = nullptr;
    xkb_context* context = nullptr;
    std::unique_ptr<SeatKeymap> seatKeymap;  // the keymap the compositor gives its clients
    std::string uploaded;    // the keymap of our keyboard

    // Runs before the members are destroyed, so the connection is still open for these requests.
    // The keymap reader goes before the seat it was built on.
    ~Connection() {
        if (virtualKeyboard) zwp_virtual_keyboard_v1_destroy(virtualKeyboard);
        if (manager) zwp_virtual_keyboard_manager_v1_destroy(manager);
        seatKeymap.reset();
        if (seat) wl_seat_destroy(seat);
        if (context) xkb_context_unref(context);
    }

    // Passes the keymap through shared memory, as the protocol wants a descriptor and a size.
    // `uploaded` changes only once the request is made, so after a failure here the next chord
    // tries again.
    void upload(const std::string& keymap) {
        if (keymap == uploaded) return;
        const int fd = memfd_create("hark-keymap", MFD_CLOEXEC);
        if (fd < 0) return;
        // One byte more than the text, for the terminating zero that c_str() supplies to the copy.
        const std::size_t size = keymap.size() + 1;
        if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
            if (void* map = mmap(nullptr, size, PROT_WRITE, MAP_SHARED, fd, 0); map != MAP_FAILED) {
                std::memcpy(map, keymap.c_str(), size);
                munmap(map, size);
                zwp_virtual_keyboard_v1_keymap(virtualKeyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                               static_cast<std::uint32_t>(size));
                uploaded = keymap;
            }
        }
        // libwayland duplicates a descriptor when it queues the request, so this one can be closed
        // before anything is flushed.
        close(fd);
    }
};

namespace {

using Connection = VirtualKeyboardPoster::Connection;

// Keeps the low 32 bits, so the value wraps after about 49.7 days; key events carry a millisecond
// time with no defined base.
std::uint32_t milliseconds() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

std::unique_ptr<VirtualKeyboardPoster> VirtualKeyboardPoster::connect(TerminalTest focusedIsTerminal) {
    auto connection = std::make_unique<Connection>();
    connection->wayland = WaylandConnection::open();
    if (!connection->wayland) return nullptr;
    WaylandConnection& wayland = *connection->wayland;
    connection->seat = wayland.bind<wl_seat>(wl_seat_interface, 4);
    connection->manager =
        wayland.bind<zwp_virtual_keyboard_manager_v1>(zwp_virtual_keyboard_manager_v1_interface, 1);
    // Both are required, because a virtual keyboard is created for a particular seat.
    if (!connection->seat || !connection->manager) return nullptr;
    connection->seatKeymap = std::make_unique<SeatKeymap>(connection->seat);
    // The seat's capabilities, then the keymap of its keyboard if it has one.
    if (!wayland.roundTrip() || !wayland.roundTrip()) return nullptr;
    connection->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!connection->context) return nullptr;
    connection->virtualKeyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(connection->manager, connection->seat);
    const std::optional<std::string> keymap = pasteKeymap(connection->context, connection->seatKeymap->text());
    if (!keymap) return nullptr;
    connection->upload(*keymap);
    // Waits until the compositor has handled the creation and the upload, so a connection that
    // fails over them yields null here rather than at the first paste.
    if (!wayland.roundTrip()) return nullptr;
    wayland.watch();
    return std::unique_ptr<VirtualKeyboardPoster>(
        new VirtualKeyboardPoster(std::move(connection), std::move(focusedIsTerminal)));
}

VirtualKeyboardPoster::VirtualKeyboardPoster(std::unique_ptr<Connection> connection, TerminalTest focusedIsTerminal)
    : connection_(std::move(connection)), focusedIsTerminal_(std::move(focusedIsTerminal)) {}

VirtualKeyboardPoster::~VirtualKeyboardPoster() = default;

void VirtualKeyboardPoster::postPasteChord() {
    Connection& connection = *connection_;
    // Handles events that have already arrived, so a keymap change is seen before the text is read
    // below.
    connection.wayland->dispatchPending();
    if (connection.wayland->broken()) return;
    const bool terminal = focusedIsTerminal_ && focusedIsTerminal_();
    // The user's keymap as the compositor has it now, or ours again when
    // the last keymap seen was our own keyboard's.
    const std::string& seat = connection.seatKeymap->text();
    const std::string& current = seat.empty() ? connection.uploaded : seat;
    std::optional<std::string> keymapText = pasteKeymap(connection.context, current);
    if (!keymapText) return;
    xkb_keymap* keymap =
        xkb_keymap_new_from_string(connection.context, keymapText->c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                   XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return;
    const std::optional<PasteKeys> keys = findPasteKeys(keymap);
    // Checked before the upload and the first key, so giving up sends nothing at all.
    if (!keys || (terminal && !keys->shift)) {
        xkb_keymap_unref(keymap);
        return;
    }
    // Must come before the keys: the compositor and applications interpret the codes by this
    // keyboard's keymap. It does nothing when the text is unchanged.
    connection.upload(*keymapText);
    xkb_state* state = xkb_state_new(keymap);
    // Clears all modifiers and sets only the locked layout. With "ru,us" and v found in the second
    // group, the layout is 1, and each modifiers request below then carries group 1.
    xkb_state_update_mask(state, 0, 0, 0, 0, 0, keys->layout);
    // This protocol leaves modifier state to the client: key events alone would not make Control
    // count as held.
    auto sendModifiers = [&] {
        zwp_virtual_keyboard_v1_modifiers(connection.virtualKeyboard,
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
    };
    // The request takes evdev codes, 8 below XKB's (55 becomes 47), while the local state needs
    // the XKB code. The state is updated before the modifiers are sent, so after Control goes down
    // the compositor hears that it is held before v arrives.
    auto sendKey = [&](xkb_keycode_t keycode, bool down) {
        zwp_virtual_keyboard_v1_key(connection.virtualKeyboard, milliseconds(), keycode - 8,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        xkb_state_update_key(state, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        sendModifiers();
    };
    // Nothing held on this keyboard, in the group that has v.
    sendModifiers();
    sendKey(keys->control, true);
    if (terminal) sendKey(keys->shift, true);
    sendKey(keys->v, true);
    sendKey(keys->v, false);
    if (terminal) sendKey(keys->shift, false);
    sendKey(keys->control, false);
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    // The compositor has the keys before the caller goes on.
    connection.wayland->roundTrip();
}

}  // namespace hark
