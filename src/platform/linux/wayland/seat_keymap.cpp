/*
 * Keeps a copy of the XKB keymap text that the compositor sends for a seat. The constructor
 * listens to the seat, the seat's capabilities event leads to a keyboard, and the keyboard's
 * keymap event replaces text_; all of it happens while the connection's events are dispatched.
 */
#include "platform/linux/wayland/seat_keymap.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>

namespace hark {

// The events of no interest get empty functions because libwayland aborts on an event whose
// listener entry is null.
const wl_keyboard_listener SeatKeymap::kKeyboardListener{
    // keymap
    [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
        auto& self = *static_cast<SeatKeymap*>(data);
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            if (void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0); map != MAP_FAILED) {
                const char* text = static_cast<const char*>(map);
                // The size counts the terminating NUL; strnlen drops it and stays within the
                // mapping if there is none.
                self.text_.assign(text, strnlen(text, size));
                munmap(map, size);
            }
        }
        // The descriptor is ours for every event, whatever its format.
        close(fd);
    },
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
    [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {}};

const wl_seat_listener SeatKeymap::kSeatListener{
    [](void* data, wl_seat* seat, std::uint32_t capabilities) {
        auto& self = *static_cast<SeatKeymap*>(data);
        // Capabilities can be announced repeatedly; the first keyboard is kept.
        if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !self.keyboard_) {
            self.keyboard_ = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(self.keyboard_, &kKeyboardListener, &self);
        }
    },
    [](void*, wl_seat*, const char*) {}};

SeatKeymap::SeatKeymap(wl_seat* seat) { wl_seat_add_listener(seat, &kSeatListener, this); }

SeatKeymap::~SeatKeymap() {
    if (keyboard_) wl_keyboard_destroy(keyboard_);
}

}  // namespace hark
