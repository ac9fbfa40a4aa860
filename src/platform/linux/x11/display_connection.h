#pragma once

#include <chrono>
#include <optional>

typedef struct _XDisplay Display;

namespace hark {

// The process's one connection to the X display for the keyboard watch and
// the permission check. It is opened once, on first use, and given a
// deadline: a server that accepts the connection and never answers (a
// stopped X server) counts as no display, instead of holding start-up for
// ever.
class DisplayConnection {
public:
    explicit DisplayConnection(std::chrono::milliseconds deadline) : deadline_(deadline) {}
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

    // The display of $DISPLAY when it answered within the deadline and offers
    // XInput 2.2, else null (and null from then on: nothing is retried).
    // Once open, the server hanging up ends the process (display_loss.h).
    Display* display();
    // The XInput extension's opcode; meaningful when display() is not null.
    int xiOpcode() const { return xiOpcode_; }

private:
    std::chrono::milliseconds deadline_;
    bool tried_ = false;
    Display* display_ = nullptr;
    int xiOpcode_ = 0;
};

}  // namespace hark
