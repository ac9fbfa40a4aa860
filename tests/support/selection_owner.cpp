#include "support/selection_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace hark::testing {

namespace {

// Xlib takes format-16 items as short and format-32 items as long.
std::vector<unsigned char> xlibItems(const std::string& bytes, int format) {
    std::vector<unsigned char> out;
    if (format == 8) return {bytes.begin(), bytes.end()};
    const std::size_t size = format / 8;
    const std::size_t wide = format == 16 ? sizeof(short) : sizeof(long);
    out.resize(bytes.size() / size * wide);
    for (std::size_t i = 0; i < bytes.size() / size; ++i) {
        if (format == 16) {
            std::uint16_t item;
            std::memcpy(&item, bytes.data() + i * 2, 2);
            const short value = static_cast<short>(item);
            std::memcpy(out.data() + i * wide, &value, wide);
        } else {
            std::uint32_t item;
            std::memcpy(&item, bytes.data() + i * 4, 4);
            const long value = item;
            std::memcpy(out.data() + i * wide, &value, wide);
        }
    }
    return out;
}

}  // namespace

SelectionOwner::SelectionOwner(const std::string& displayName, std::vector<Target> targets)
    : targets_(std::move(targets)) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display) throw std::runtime_error("cannot open " + displayName);
    display_ = display;
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window_, CurrentTime);
    XSync(display, False);
    if (pipe(stopPipe_) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { serve(); });
}

SelectionOwner::~SelectionOwner() {
    const char stop = 0;
    [[maybe_unused]] const ssize_t written = write(stopPipe_[1], &stop, 1);
    thread_.join();
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

void SelectionOwner::serve() {
    auto* display = static_cast<Display*>(display_);
    const Atom targetsAtom = XInternAtom(display, "TARGETS", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != SelectionRequest) continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XSelectionEvent notify{};
            notify.type = SelectionNotify;
            notify.display = display;
            notify.requestor = request.requestor;
            notify.selection = request.selection;
            notify.target = request.target;
            notify.time = request.time;
            notify.property = request.property;
            if (request.target == targetsAtom) {
                std::vector<Atom> atoms{targetsAtom};
                for (const Target& target : targets_) atoms.push_back(XInternAtom(display, target.name.c_str(), False));
                XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
            } else {
                const Target* found = nullptr;
                for (const Target& target : targets_) {
                    if (XInternAtom(display, target.name.c_str(), False) == request.target) found = &target;
                }
                if (found && found->behaviour == Behaviour::Silent) continue;
                if (!found) {
                    notify.property = None;
                } else if (found->behaviour == Behaviour::DieMidIncr) {
                    // Announce an incremental transfer, then vanish.
                    const long size = static_cast<long>(found->bytes.size());
                    XChangeProperty(display, request.requestor, request.property, incr, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&size), 1);
                    XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&notify));
                    XCloseDisplay(display);
                    display_ = nullptr;
                    return;
                } else {
                    const std::vector<unsigned char> items = xlibItems(found->bytes, found->format);
                    XChangeProperty(display, request.requestor, request.property,
                                    XInternAtom(display, found->type.c_str(), False), found->format,
                                    PropModeReplace, items.data(),
                                    static_cast<int>(found->bytes.size() / (found->format / 8)));
                }
            }
            XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&notify));
            XFlush(display);
        }
        pollfd descriptors[2] = {{ConnectionNumber(display), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        poll(descriptors, 2, -1);
        if (descriptors[1].revents) return;
    }
}

}  // namespace hark::testing
