#include "platform/linux/x11/display_connection.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <X11/Xlib.h>

#include "platform/linux/x11/display_loss.h"
#include "platform/linux/x11/xinput_version.h"

namespace hark {

namespace {

// What the opening thread hands over; shared, since the thread may outlive
// the wait.
struct Opening {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    Display* display = nullptr;
    int opcode = 0;
};

}  // namespace

DisplayConnection::~DisplayConnection() {
    if (display_) XCloseDisplay(display_);
}

Display* DisplayConnection::display() {
    if (tried_) return display_;
    tried_ = true;

    // Xlib has no timeout of its own: open and ask on a helper thread, and
    // give up waiting at the deadline. An abandoned thread stays blocked on
    // the silent server (or closes what it opened late); it owns nothing of
    // ours.
    auto opening = std::make_shared<Opening>();
    std::thread([opening] {
        Display* display = XOpenDisplay(nullptr);
        int opcode = 0;
        if (display && !offersXInput22(display, opcode)) {
            XCloseDisplay(display);
            display = nullptr;
        }
        std::lock_guard<std::mutex> hold(opening->lock);
        if (opening->abandoned) {
            if (display) XCloseDisplay(display);
            return;
        }
        opening->display = display;
        opening->opcode = opcode;
        opening->finished = true;
        opening->done.notify_one();
    }).detach();

    std::unique_lock<std::mutex> hold(opening->lock);
    if (!opening->done.wait_for(hold, deadline_, [&] { return opening->finished; })) {
        opening->abandoned = true;
        return nullptr;
    }
    display_ = opening->display;
    xiOpcode_ = opening->opcode;
    // Every X connection of the process goes with the server: this one,
    // open for the process's life, tells of it whatever the main thread does.
    if (display_) endWhenDisplayHangsUp(ConnectionNumber(display_));
    return display_;
}

}  // namespace hark
