/*
 * Hands the clipboard to a second process that goes on serving it over plain Xlib.
 * startXSelectionKeeper() spawns that process with a snapshot of the flavours and waits for its
 * verdict; runXSelectionKeeper() is the other end, which rebuilds the flavours, takes the
 * selection and reports before it begins to serve. From then on one event loop drives everything:
 * a request is answered at once or opens a chunked transfer, and each deletion of a transfer's
 * property by the requestor sends its next chunk.
 */
#include "platform/linux/clipboard/x_selection_keeper.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/linux/clipboard/keeper_spawn.h"

namespace hark {

namespace {

// Xlib takes format-16 items as short and format-32 items as long.
std::string xlibItems(std::string_view bytes, int format) {
    // Format-8 data needs no widening, since Xlib takes it as bytes.
    if (format == 8) return std::string(bytes);
    const std::size_t size = static_cast<std::size_t>(format / 8);
    const std::size_t wide = format == 16 ? sizeof(short) : sizeof(long);
    // Items are widened from their stored size to Xlib's. Where long has 8 bytes, 8 stored bytes
    // of format 32 are 2 items and give 16 bytes here; a trailing part of an item is dropped by
    // the division.
    std::string out(bytes.size() / size * wide, '\0');
    for (std::size_t i = 0; i < bytes.size() / size; ++i) {
        if (format == 16) {
            std::uint16_t item = 0;
            std::memcpy(&item, bytes.data() + i * 2, 2);
            const auto value = static_cast<short>(item);
            std::memcpy(out.data() + i * wide, &value, wide);
        } else {
            std::uint32_t item = 0;
            std::memcpy(&item, bytes.data() + i * 4, 4);
            const long value = item;
            std::memcpy(out.data() + i * wide, &value, wide);
        }
    }
    return out;
}

// One answer sent in chunks, as the requestor deletes each one.
struct Chunked {
    // Points into Keeper's flavours_, which must not change while a transfer is open; nothing
    // alters it after construction.
    const SelectionFlavour* flavour = nullptr;
    Atom type = None;
    // Counts bytes as stored, not as widened for Xlib.
    std::size_t offset = 0;
};

// A plain Xlib owner of CLIPBOARD serving the snapshot: TARGETS,
// TIMESTAMP, MULTIPLE and every flavour, a large one through INCR.
class Keeper {
public:
    Keeper(Display* display, std::vector<SelectionFlavour> flavours)
        : display_(display), flavours_(std::move(flavours)) {
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        timestamp_ = XInternAtom(display_, "TIMESTAMP", False);
        multiple_ = XInternAtom(display_, "MULTIPLE", False);
        incr_ = XInternAtom(display_, "INCR", False);
        atomPair_ = XInternAtom(display_, "ATOM_PAIR", False);
        // The extended size is 0 on a server without big requests, so the larger of the two is the
        // real limit. Both count units of 4 bytes.
        const long request = std::max(XExtendedMaxRequestSize(display_), XMaxRequestSize(display_));
        // The 1024 bytes held back leave room for the request's own fields. A limit of 65535 units
        // gives 262140 - 1024 = 261116 bytes; a much larger limit is capped at 262144.
        chunk_ = std::min<std::size_t>(std::size_t{1} << 18, static_cast<std::size_t>(request) * 4 - 1024);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
        // takeOver() waits for a property event on this window and would block for good without
        // this mask.
        XSelectInput(display_, window_, PropertyChangeMask);
    }

    // Takes CLIPBOARD from `owner` only: a copy made meanwhile stays.
    bool takeOver(Window owner) {
        // A server timestamp, for the ownership and TIMESTAMP.
        XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        // Appending nothing changes no data but still makes the server send a PropertyNotify,
        // which carries its current time.
        XWindowEvent(display_, window_, PropertyChangeMask, &event);
        time_ = event.xproperty.time;
        // The grab keeps other clients from taking the selection between the check and the change.
        // Without it, a copy made in that gap would be overwritten.
        XGrabServer(display_);
        const bool ours = XGetSelectionOwner(display_, clipboard_) == owner;
        if (ours) XSetSelectionOwner(display_, clipboard_, window_, time_);
        XUngrabServer(display_);
        XSync(display_, False);
        // The server ignores a claim whose time is older than the last ownership change, so the
        // claim is confirmed by asking again.
        return ours && XGetSelectionOwner(display_, clipboard_) == window_;
    }

    // Serves until another client owns CLIPBOARD.
    void serve() {
        for (;;) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == SelectionClear && event.xselectionclear.selection == clipboard_) return;
            if (event.type == SelectionRequest) answer(event.xselectionrequest);
            if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
                sendChunk(event.xproperty.window, event.xproperty.atom);
            }
        }
    }

private:
    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent notify{};
        notify.type = SelectionNotify;
        notify.display = display_;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.time = request.time;
        // An old client names no property: the target stands for it.
        const Atom property = request.property == None ? request.target : request.property;
        // provide() stores the data before the notification goes out, because the requestor reads
        // the property as soon as it is told. None as the property means refusal, which is also
        // the answer for any selection but CLIPBOARD.
        notify.property = request.selection == clipboard_ && provide(request.requestor, request.target, property)
                              ? property
                              : None;
        // An empty event mask sends the event to the client that created the requestor window.
        XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&notify));
        XFlush(display_);
    }

    bool provide(Window requestor, Atom target, Atom property) {
        if (target == targets_) {
            // Held as long because Xlib reads format-32 items in that width, whatever the size of
            // an atom on the wire.
            std::vector<long> atoms{static_cast<long>(targets_), static_cast<long>(timestamp_),
                                    static_cast<long>(multiple_)};
            for (const SelectionFlavour& flavour : flavours_) {
                atoms.push_back(static_cast<long>(XInternAtom(display_, flavour.target.c_str(), False)));
            }
            XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
            return true;
        }
        if (target == timestamp_) {
            long time = static_cast<long>(time_);
            XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&time), 1);
            return true;
        }
        if (target == multiple_) return provideMultiple(requestor, property);
        for (const SelectionFlavour& flavour : flavours_) {
            if (XInternAtom(display_, flavour.target.c_str(), False) != target) continue;
            const Atom type = XInternAtom(display_, flavour.type.c_str(), False);
            // The stored size is compared, as that is what goes over the wire; the widened copy
            // exists only in this process.
            if (flavour.bytes.size() > chunk_) {
                // Too large for one request: INCR, then chunks as each is deleted.
                XSelectInput(display_, requestor, PropertyChangeMask);
                long size = static_cast<long>(flavour.bytes.size());
                XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&size), 1);
                // No data goes out yet. A new request on the same window and property replaces an
                // unfinished transfer there and starts from offset 0.
                chunked_[{requestor, property}] = Chunked{&flavour, type, 0};
                return true;
            }
            const std::string items = xlibItems(flavour.bytes, flavour.format);
            XChangeProperty(display_, requestor, property, type, flavour.format, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(items.data()),
                            static_cast<int>(flavour.bytes.size() / static_cast<std::size_t>(flavour.format / 8)));
            return true;
        }
        return false;
    }

    // MULTIPLE: a list of target and property pairs; a target that cannot
    // be given has its property replaced by None.
    bool provideMultiple(Window requestor, Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, requestor, property, 0, 0x1FFFFFFF, False, atomPair_, &type, &format, &count,
                               &after, &data) != Success ||
            !data || format != 32) {
            if (data) XFree(data);
            return false;
        }
        // Copied so that Xlib's buffer can be freed before the pairs are worked through and
        // edited.
        std::vector<long> pairs(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        XFree(data);
        // A last atom without a partner is skipped: of 5 atoms, the pairs at 0 and 2 are handled
        // and the one at 4 is left as it is.
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
            const Atom target = static_cast<Atom>(pairs[i]);
            // MULTIPLE inside MULTIPLE is refused, which keeps the recursion through provide() one
            // level deep.
            if (target == multiple_ || !provide(requestor, target, static_cast<Atom>(pairs[i + 1]))) pairs[i + 1] = None;
        }
        XChangeProperty(display_, requestor, property, atomPair_, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
        return true;
    }

    void sendChunk(Window requestor, Atom property) {
        const auto found = chunked_.find({requestor, property});
        // Deletions are reported for every property of a watched window, including those of plain
        // replies, so many of them match no transfer.
        if (found == chunked_.end()) return;
        Chunked& transfer = found->second;
        const SelectionFlavour& flavour = *transfer.flavour;
        const std::size_t unit = static_cast<std::size_t>(flavour.format / 8);
        // The chunk is cut to whole items so that none is split between two. With a chunk of
        // 262144, a flavour of 600000 bytes goes out as 262144, 262144, 75712 and then 0, each on
        // its own deletion.
        const std::size_t size = std::min(chunk_ / unit * unit, flavour.bytes.size() - transfer.offset);
        const std::string items =
            xlibItems(std::string_view(flavour.bytes).substr(transfer.offset, size), flavour.format);
        XChangeProperty(display_, requestor, property, transfer.type, flavour.format, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(size / unit));
        XFlush(display_);
        transfer.offset += size;
        // The empty chunk that ends the transfer has gone out.
        if (size == 0) chunked_.erase(found);
    }

    Display* display_;
    std::vector<SelectionFlavour> flavours_;
    Window window_ = 0;
    // The server time of the claim, also given as the answer to TIMESTAMP.
    Time time_ = CurrentTime;
    Atom clipboard_ = None, targets_ = None, timestamp_ = None, multiple_ = None, incr_ = None, atomPair_ = None;
    std::size_t chunk_ = 0;
    // Keyed by window and property, so one requestor can have several transfers open, as when
    // MULTIPLE names several large targets.
    std::map<std::pair<Window, Atom>, Chunked> chunked_;
};

// Replaces Xlib's default handler, which ends the process on a protocol error.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool startXSelectionKeeper(const std::vector<SelectionFlavour>& flavours, unsigned long owner) {
    std::vector<std::string> ids;
    // With the room reserved, adding an id does not move the earlier ones, so anything in the
    // snapshot that refers to them stays valid.
    ids.reserve(flavours.size());
    ClipboardSnapshotView snapshot;
    for (const SelectionFlavour& flavour : flavours) {
        snapshot.emplace_back(ids.emplace_back(flavourId(flavour)), flavour.bytes);
    }
    const std::optional<StartedKeeper> keeper =
        spawnClipboardKeeper(std::string(kOwnExecutable), {std::string(kXSelectionKeeper), std::to_string(owner)},
                             snapshot);
    if (!keeper) return false;
    pollfd ready{keeper->ready, POLLIN, 0};
    // A poll that times out or fails counts as not owned, and the verdict is then not read.
    const bool owned = poll(&ready, 1, static_cast<int>(kKeeperStartLimit.count())) == 1 && keeperServes(keeper->ready);
    close(keeper->ready);
    return owned;
}

int runXSelectionKeeper(const std::vector<std::string>& arguments) {
    std::optional<PasteboardItemData> snapshot = takeKeeperSnapshot();
    if (arguments.size() != 1 || !snapshot) {
        // Every failure is reported, so the starter need not wait out its whole limit.
        tellKeeperServes(false);
        return 1;
    }
    const Window owner = std::strtoul(arguments[0].c_str(), nullptr, 10);
    std::vector<SelectionFlavour> flavours;
    for (auto& [id, bytes] : *snapshot) flavours.push_back(flavourFromId(id, std::move(bytes)));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        tellKeeperServes(false);
        return 1;
    }
    // A requestor that goes away mid-transfer is no reason to stop serving.
    XSetErrorHandler(&ignoreErrors);
    Keeper keeper(display, std::move(flavours));
    const bool serves = keeper.takeOver(owner);
    // Must come before serve(), which does not return until another client takes the selection.
    tellKeeperServes(serves);
    if (serves) keeper.serve();
    return 0;
}

}  // namespace hark
