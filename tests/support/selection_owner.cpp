/*
 * Owns the X11 CLIPBOARD and answers well or badly, as each target's behaviour asks. The
 * constructor takes the selection and starts a thread, where serve() reads events, queues each
 * request in due_ with its time and runs answer() when that comes. answer() replies with one
 * property or opens an INCR transfer in chunked_, which sendChunk() moves on as the requestor
 * deletes the property. The destructor wakes the thread through stopPipe_ and joins it before it
 * touches the display.
 */
#include "support/selection_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace hark::testing {

namespace {

constexpr std::size_t kChunk = 64 << 10;

// Xlib takes format-16 items as short and format-32 items as long.
std::vector<unsigned char> xlibItems(std::string_view bytes, int format) {
    std::vector<unsigned char> out;
    if (format == 8) return {bytes.begin(), bytes.end()};
    const std::size_t size = format / 8;
    const std::size_t wide = format == 16 ? sizeof(short) : sizeof(long);
    // Twelve bytes of format 32 are 3 items, which take 24 bytes where long has 8. Bytes that do
    // not fill an item are dropped.
    out.resize(bytes.size() / size * wide);
    for (std::size_t i = 0; i < bytes.size() / size; ++i) {
        if (format == 16) {
            std::uint16_t item;
            // Copied with memcpy because the bytes may not be aligned for the item's type.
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

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

SelectionOwner::SelectionOwner(const std::string& displayName, std::vector<Target> targets,
                               std::chrono::milliseconds targetsDelay)
    : targets_(std::move(targets)), targetsDelay_(targetsDelay) {
    // The entries exist before the thread starts; serve() then just counts them up.
    requests_["TARGETS"] = 0;
    for (const Target& target : targets_) requests_[target.name] = 0;
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display) throw std::runtime_error("cannot open " + displayName);
    display_ = display;
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window_, CurrentTime);
    // The server has handled the ownership request when this returns, so clients started after the
    // constructor find the owner.
    XSync(display, False);
    if (pipe(stopPipe_) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { serve(); });
}

SelectionOwner::~SelectionOwner() {
    // One byte ends the poll in serve(). If the thread has already returned, the byte stays unread
    // and the join returns at once.
    const char stop = 0;
    [[maybe_unused]] const ssize_t written = write(stopPipe_[1], &stop, 1);
    thread_.join();
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

void SelectionOwner::serve() {
    auto* display = static_cast<Display*>(display_);
    // A requestor may destroy its window in mid-transfer, and Xlib's default handler would end the
    // process over the resulting error. The handler applies to the whole process.
    XSetErrorHandler(&ignoreErrors);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) {
                // Copied, because the answer may run long after this event is gone.
                const XSelectionRequestEvent request = event.xselectionrequest;
                const bool isTargets = request.target == XInternAtom(display, "TARGETS", False);
                std::chrono::milliseconds delay = isTargets ? targetsDelay_ : std::chrono::milliseconds(0);
                for (const Target& target : targets_) {
                    if (XInternAtom(display, target.name.c_str(), False) != request.target) continue;
                    ++requests_[target.name];
                    // Other behaviours do not delay the first answer; StallMidIncr uses the same
                    // field between its pieces.
                    if (target.behaviour == Behaviour::Answer) delay = target.delay;
                }
                if (isTargets) ++requests_["TARGETS"];
                // Requests without a delay take this way too and are answered right after the
                // event queue is drained.
                due_.emplace_back(Clock::now() + delay, [this, request] { answer(&request); });
            } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
                // A transfer is known by requestor window and property; deletions of other
                // properties are ignored. The deletion means that the requestor has taken the last
                // piece and wants the next.
                const auto found = chunked_.find({event.xproperty.window, event.xproperty.atom});
                if (found != chunked_.end()) {
                    found->second.waiting = true;
                    sendChunk(event.xproperty.window, event.xproperty.atom, found->second);
                }
            }
            if (!display_) return;
        }
        const Clock::time_point now = Clock::now();
        // -1 lets poll wait without end; below it shrinks to the nearest time at which something
        // is due.
        int timeout = -1;
        for (std::size_t i = 0; i < due_.size();) {
            if (due_[i].first <= now) {
                auto action = std::move(due_[i].second);
                // Removed before it runs, so the list is settled whatever the action does. The
                // index stays, as the next entry has moved into its place.
                due_.erase(due_.begin() + static_cast<long>(i));
                action();
                if (!display_) return;
                continue;
            }
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due_[i].first - now).count();
            // The cast cuts off fractions: 2.7 ms left becomes 2, and the added 1 keeps poll from
            // waking too early.
            timeout = timeout < 0 ? static_cast<int>(wait) + 1 : std::min(timeout, static_cast<int>(wait) + 1);
            ++i;
        }
        for (auto& [key, chunks] : chunked_) {
            if (!chunks.waiting) continue;
            if (chunks.notBefore <= now) {
                sendChunk(key.first, key.second, chunks);
                timeout = 0;
            } else {
                const auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(chunks.notBefore - now).count();
                timeout = timeout < 0 ? static_cast<int>(wait) + 1 : std::min(timeout, static_cast<int>(wait) + 1);
            }
        }
        // Finished transfers are removed here and not in sendChunk(), which is called while the
        // loop above walks the map.
        std::erase_if(chunked_, [](const auto& entry) { return entry.second.target == nullptr; });
        XFlush(display);
        // A round trip while answering (XInternAtom) may have read requests
        // into Xlib's queue: the socket would not wake the poll for them.
        if (XQLength(display) > 0) continue;
        pollfd descriptors[2] = {{ConnectionNumber(display), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        poll(descriptors, 2, timeout);
        if (descriptors[1].revents) return;
    }
}

void SelectionOwner::answer(const void* opaque) {
    auto* display = static_cast<Display*>(display_);
    const XSelectionRequestEvent& request = *static_cast<const XSelectionRequestEvent*>(opaque);
    const Atom targetsAtom = XInternAtom(display, "TARGETS", False);
    const Atom incr = XInternAtom(display, "INCR", False);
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
        // No notification at all: the requestor is left to its own timeout.
        if (found && found->behaviour == Behaviour::Silent) return;
        // Exactly 65536 bytes still go in one property; one byte more makes the transfer
        // incremental.
        const bool incremental = found && (found->behaviour == Behaviour::DieMidIncr ||
                                           found->behaviour == Behaviour::StallMidIncr ||
                                           found->behaviour == Behaviour::EndlessIncr || found->bytes.size() > kChunk);
        if (!found) {
            // A notification without a property is how an owner refuses a target.
            notify.property = None;
        } else if (incremental) {
            const long size = static_cast<long>(found->bytes.size());
            // Selected before the requestor is notified, so that its deletion of the INCR property
            // cannot be missed.
            XSelectInput(display, request.requestor, PropertyChangeMask);
            XChangeProperty(display, request.requestor, request.property, incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&notify));
            if (found->behaviour == Behaviour::DieMidIncr) {
                // Announce an incremental transfer, then vanish.
                XCloseDisplay(display);
                // Tells serve() to return and the destructor that there is nothing left to close.
                display_ = nullptr;
                return;
            }
            // Not waiting yet: the first piece goes out when the requestor deletes the INCR
            // property. The entry points into targets_, which must therefore stay unchanged.
            chunked_[{request.requestor, request.property}] = Chunks{found, 0, Clock::now(), false};
            XFlush(display);
            return;
        } else {
            const std::vector<unsigned char> items = xlibItems(found->bytes, found->format);
            // The length counts items, not bytes: 10 bytes of format 16 are 5.
            XChangeProperty(display, request.requestor, request.property,
                            XInternAtom(display, found->type.c_str(), False), found->format, PropModeReplace,
                            items.data(), static_cast<int>(found->bytes.size() / (found->format / 8)));
        }
    }
    XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&notify));
    XFlush(display);
}

// Called both on a deletion and from the timed loop in serve(). It does nothing until the
// requestor waits and the pause, if one is set, is over.
void SelectionOwner::sendChunk(unsigned long requestor, unsigned long property, Chunks& chunks) {
    if (!chunks.waiting || Clock::now() < chunks.notBefore || !chunks.target) return;
    auto* display = static_cast<Display*>(display_);
    const Target& target = *chunks.target;
    const std::size_t unit = static_cast<std::size_t>(target.format / 8);
    std::string_view piece;
    std::string endless;
    if (target.behaviour == Behaviour::EndlessIncr) {
        // Each piece is 1 MiB and never empty, so the end is never reached.
        endless.assign(kChunk * 16, 'e');
        piece = endless;
    } else {
        // 150000 bytes go as 65536, 65536, 18928 and then 0, the empty piece that marks the end of
        // an INCR transfer.
        piece = std::string_view(target.bytes).substr(std::min(chunks.offset, target.bytes.size()), kChunk);
    }
    const std::vector<unsigned char> items = xlibItems(piece, target.format);
    XChangeProperty(display, requestor, property, XInternAtom(display, target.type.c_str(), False), target.format,
                    PropModeReplace, items.data(), static_cast<int>(piece.size() / unit));
    XFlush(display);
    chunks.waiting = false;
    // The pause follows the first piece alone, which is why the offset is tested before it moves
    // on.
    if (target.behaviour == Behaviour::StallMidIncr && chunks.offset == 0) {
        chunks.notBefore = Clock::now() + target.delay;
    }
    chunks.offset += piece.size();
    if (piece.empty()) chunks.target = nullptr;  // ended
}

}  // namespace hark::testing
