#pragma once

#include <string>

struct wl_keyboard;
struct wl_keyboard_listener;
struct wl_seat;
struct wl_seat_listener;

namespace hark {

// The keymap the compositor gives its clients' keyboards, kept as text: the
// seat's wl_keyboard, taken once the seat says it has one. Its events come
// with the dispatch of the seat's connection; the compositor sends the
// keymap again whenever the user's layout changes.
class SeatKeymap {
public:
    // Becomes `seat`'s listener; `seat` outlives this.
    explicit SeatKeymap(wl_seat* seat);
    ~SeatKeymap();
    SeatKeymap(const SeatKeymap&) = delete;
    SeatKeymap& operator=(const SeatKeymap&) = delete;

    // The last XKB keymap text received; empty before the first.
    const std::string& text() const { return text_; }

private:
    static const wl_seat_listener kSeatListener;
    static const wl_keyboard_listener kKeyboardListener;

    wl_keyboard* keyboard_ = nullptr;
    std::string text_;
};

}  // namespace hark
