/*
 * Rebuilds input_event records from a stream of bytes and passes key changes to the sink, or asks
 * it to resync after an overflow.
 */
#include "platform/linux/keyboard/input_event_stream.h"

#include <cstring>

namespace hark {

void InputEventStream::feed(const char* bytes, std::size_t count) {
    partial_.append(bytes, count);
    std::size_t used = 0;
    // With records of 24 bytes, 30 bytes give one event and leave 6 in partial_ for the next call.
    for (; partial_.size() - used >= sizeof(input_event); used += sizeof(input_event)) {
        input_event event;
        std::memcpy(&event, partial_.data() + used, sizeof event);
        handle(event);
    }
    partial_.erase(0, used);
}

void InputEventStream::handle(const input_event& event) {
    if (event.type == EV_SYN && event.code == SYN_DROPPED) {
        dropping_ = true;
        return;
    }
    if (dropping_) {
        if (event.type == EV_SYN && event.code == SYN_REPORT) {
            dropping_ = false;
            sink_.resync();
        }
        return;
    }
    if (event.type != EV_KEY || event.value == 2) return;
    sink_.key(event.code, event.value != 0);
}

}  // namespace hark
