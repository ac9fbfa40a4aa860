#pragma once

#include <linux/input.h>

#include <cstddef>
#include <functional>
#include <string>

namespace hark {

// The records of one evdev device as its bytes arrive, in whole
// `struct input_event`s (a pipe may split one; the kernel never does).
// Only key events are passed on, repeats (value 2) dropped. When the
// kernel's buffer overflowed (SYN_DROPPED), everything up to the next
// SYN_REPORT is incomplete and dropped, and the reader is asked to compare
// its held keys with the device's.
class InputEventStream {
public:
    struct Sink {
        std::function<void(unsigned code, bool down)> key;
        std::function<void()> resync;
    };

    explicit InputEventStream(Sink sink) : sink_(std::move(sink)) {}

    void feed(const char* bytes, std::size_t count);

private:
    void handle(const input_event& event);

    Sink sink_;
    std::string partial_;
    bool dropping_ = false;
};

}  // namespace hark
