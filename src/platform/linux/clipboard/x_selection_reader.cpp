/*
 * Reads every target of the clipboard selection through one event loop with deadlines. readAll()
 * makes a window, gets the list of targets through readTargets(), then gives readEach() one
 * Transfer per target. readEach() sends all requests at once and passes replies to
 * selectionNotified() and later chunks to chunkArrived(), which share a running total of bytes
 * held. handOverToManager() waits on the same connection in a loop of its own. Both public
 * operations open the connection when needed and discard events left in its queue before they
 * start.
 */
#include "platform/linux/clipboard/x_selection_reader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>

namespace hark {

namespace {

int ignoreError(Display*, XErrorEvent*) { return 0; }

struct Property {
    Atom type = None;
    int format = 0;
    std::string bytes;
};

// The property's type and length in bytes, without its data.
std::pair<Atom, unsigned long> propertySize(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Asking for zero length returns no data but reports the whole size as bytes left over, so a
    // caller can check its bounds before fetching anything. A property that does not exist gives
    // type None.
    if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success) {
        return {None, 0};
    }
    if (data) XFree(data);
    return {type, after};
}

// Reads and deletes the property. Xlib hands format-16 items as short and
// format-32 items as long; they are kept as 2- and 4-byte items.
std::optional<Property> takeProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The delete flag makes the read and the deletion one request. During an INCR transfer that
    // deletion is what asks the owner for the next chunk.
    if (XGetWindowProperty(display, window, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success) {
        return std::nullopt;
    }
    // A missing property still gives a result, with type None, format 0 and no bytes, so callers
    // must look at the type too.
    Property result{type, format, {}};
    if (data) {
        if (format == 8) {
            result.bytes.assign(reinterpret_cast<const char*>(data), count);
        } else if (format == 16) {
            result.bytes.resize(count * 2);
            for (unsigned long i = 0; i < count; ++i) {
                const auto item = static_cast<std::uint16_t>(reinterpret_cast<const short*>(data)[i]);
                std::memcpy(result.bytes.data() + i * 2, &item, 2);
            }
        } else if (format == 32) {
            // Where long has 8 bytes, 3 items take 24 bytes in Xlib's buffer and 12 here.
            result.bytes.resize(count * 4);
            for (unsigned long i = 0; i < count; ++i) {
                const auto item = static_cast<std::uint32_t>(reinterpret_cast<const long*>(data)[i]);
                std::memcpy(result.bytes.data() + i * 4, &item, 4);
            }
        }
        XFree(data);
    }
    return result;
}

std::string atomName(Display* display, Atom atom) {
    char* name = XGetAtomName(display, atom);
    if (!name) return {};
    std::string result(name);
    XFree(name);
    return result;
}

}  // namespace

// One target being read: asked for, then, for a large reply, taken chunk by
// chunk, until done with its flavour or without one.
struct XSelectionReader::Transfer {
    // Asked leads to Done or, for an INCR reply, to Incremental and then Done. A Done transfer
    // without a flavour was refused, timed out or over a bound.
    enum class State { Asked, Incremental, Done };

    Atom target = None;
    std::string name;
    Atom property = None;
    State state = State::Asked;
    // When the owner's silence becomes too long; moved on by the INCR reply and by each chunk
    // taken.
    Clock::time_point quietEnd;
    // Set for the whole of Incremental, gathering the chunks so far, whose bytes are counted in
    // `held`.
    std::optional<SelectionFlavour> flavour;
    // Type of the first chunk that had data; None until then.
    Atom chunkType = None;
};

XSelectionReader::XSelectionReader(std::chrono::milliseconds quietLimit, std::chrono::milliseconds totalLimit)
    : quietLimit_(quietLimit), totalLimit_(totalLimit) {}

XSelectionReader::~XSelectionReader() {
    if (display_) XCloseDisplay(display_);
}

bool XSelectionReader::connect() {
    // The connection is opened on first use and kept. A failed attempt leaves display_ null, so
    // the next call tries again.
    if (display_) return true;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    incr_ = XInternAtom(display_, "INCR", False);
    return true;
}

unsigned long XSelectionReader::propertyFor(std::size_t index) {
    // Atoms are interned once and reused by later reads, since the server keeps an atom until it
    // resets. Index 2 on an empty list interns the names ending in 0, 1 and 2.
    while (properties_.size() <= index) {
        const std::string name = "HARK_SELECTION_" + std::to_string(properties_.size());
        properties_.push_back(XInternAtom(display_, name.c_str(), False));
    }
    return properties_[index];
}

unsigned long XSelectionReader::owner() {
    if (!connect()) return 0;
    return XGetSelectionOwner(display_, clipboard_);
}

std::vector<std::pair<std::string, std::optional<SelectionFlavour>>> XSelectionReader::readAll() {
    std::vector<std::pair<std::string, std::optional<SelectionFlavour>>> result;
    // owner() also connects, so display_ is set from here on.
    if (owner() == None) return result;
    const Clock::time_point end = Clock::now() + totalLimit_;
    // What an earlier read left behind is of no use any more.
    XSync(display_, True);
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    // Selected before any request, because chunks of an INCR reply are announced only by property
    // events. SelectionNotify needs no mask.
    XSelectInput(display_, window, PropertyChangeMask);

    const std::optional<SelectionFlavour> listed = readTargets(window, end);
    std::vector<Transfer> transfers;
    if (listed && listed->format == 32) {
        std::vector<Atom> atoms(listed->bytes.size() / 4);
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            std::uint32_t item = 0;
            std::memcpy(&item, listed->bytes.data() + i * 4, 4);
            atoms[i] = item;
        }
        // An owner may list atoms that do not exist; their names stay empty.
        std::vector<char*> names(atoms.size(), nullptr);
        // The default handler would end the process on an unknown atom. XGetAtomNames waits for
        // its replies, so the errors arrive before the previous handler is put back.
        XErrorHandler previous = XSetErrorHandler(&ignoreError);
        XGetAtomNames(display_, atoms.data(), static_cast<int>(atoms.size()), names.data());
        XSetErrorHandler(previous);
        std::set<Atom> seen;
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            const std::string name = names[i] ? names[i] : "";
            if (names[i]) XFree(names[i]);
            // A target listed twice is read once.
            if (name.empty() || isMetaTarget(name) || !seen.insert(atoms[i]).second) continue;
            Transfer& transfer = transfers.emplace_back();
            transfer.target = atoms[i];
            transfer.name = name;
            // The transfer is already in the list, so the first one gets index 1; index 0 belongs
            // to TARGETS.
            transfer.property = propertyFor(transfers.size());
        }
        readEach(window, transfers, end);
    }
    XDestroyWindow(display_, window);
    XFlush(display_);
    for (Transfer& transfer : transfers) result.emplace_back(transfer.name, std::move(transfer.flavour));
    return result;
}

std::optional<SelectionFlavour> XSelectionReader::readTargets(unsigned long window, Clock::time_point end) {
    std::vector<Transfer> transfers(1);
    transfers[0].target = targets_;
    transfers[0].name = "TARGETS";
    transfers[0].property = propertyFor(0);
    // The list goes through the same loop as the data, so it has the same limits and may itself
    // arrive in chunks.
    readEach(window, transfers, end);
    return std::move(transfers[0].flavour);
}

void XSelectionReader::readEach(unsigned long window, std::vector<Transfer>& transfers, Clock::time_point end) {
    const Clock::time_point asked = Clock::now();
    for (Transfer& transfer : transfers) {
        transfer.quietEnd = asked + quietLimit_;
        XConvertSelection(display_, clipboard_, transfer.target, transfer.property, window, CurrentTime);
    }
    XFlush(display_);
    // Bytes in the flavours of this call's transfers. It must follow each gain and each drop, or
    // the bound on the whole read would be wrong.
    std::size_t held = 0;
    for (;;) {
        // The queue is emptied before polling: events Xlib has already read from the socket would
        // not wake poll().
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == SelectionNotify && event.xselection.requestor == window) {
                for (Transfer& transfer : transfers) {
                    // Matched by target rather than property, because a refusal carries None as
                    // its property.
                    if (transfer.state == Transfer::State::Asked && transfer.target == event.xselection.target) {
                        selectionNotified(window, transfer, event.xselection.property, held);
                        break;
                    }
                }
            } else if (event.type == PropertyNotify && event.xproperty.window == window &&
                       event.xproperty.state == PropertyNewValue) {
                for (Transfer& transfer : transfers) {
                    // A property event for a transfer still Asked is skipped; it announces the
                    // first reply, which SelectionNotify reports as well.
                    if (transfer.state == Transfer::State::Incremental && transfer.property == event.xproperty.atom) {
                        chunkArrived(window, transfer, held);
                        break;
                    }
                }
            }
        }
        const Clock::time_point now = Clock::now();
        Clock::time_point wake = end;
        bool open = false;
        for (Transfer& transfer : transfers) {
            if (transfer.state == Transfer::State::Done) continue;
            if (now >= transfer.quietEnd || now >= end) {
                // Left out; what it still sends goes to a property no one reads.
                transfer.state = Transfer::State::Done;
                // The dropped bytes are given back, which makes room for targets still being read.
                if (transfer.flavour) held -= transfer.flavour->bytes.size();
                transfer.flavour.reset();
                continue;
            }
            open = true;
            // The loop sleeps until the earliest deadline. With quiet ends at 1000 and 1400 ms and
            // the read ending at 3000, a pass at 400 wakes after about 600 ms.
            wake = std::min(wake, transfer.quietEnd);
        }
        if (!open) return;
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
        pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
        // The cast rounds down, so one is added: with 0.4 ms left, poll() would otherwise get 0
        // and the loop would spin until the deadline.
        poll(&descriptor, 1, static_cast<int>(remaining) + 1);
    }
}

void XSelectionReader::selectionNotified(unsigned long window, Transfer& transfer, unsigned long property,
                                         std::size_t& held) {
    // Done comes first so that each early return leaves the target out; only the INCR branch opens
    // the transfer again.
    transfer.state = Transfer::State::Done;
    if (property == None) return;
    const auto [type, size] = propertySize(display_, window, transfer.property);
    if (type == None) return;
    if (type == incr_) {
        // Deleting the INCR property asks for the first chunk.
        XDeleteProperty(display_, window, transfer.property);
        XFlush(display_);
        transfer.state = Transfer::State::Incremental;
        // The empty type and format 8 stand in until chunks supply the real ones.
        transfer.flavour = SelectionFlavour{transfer.name, {}, 8, {}};
        transfer.quietEnd = Clock::now() + quietLimit_;
        return;
    }
    // Checked before the data is fetched. With 400 MiB held, a target of 200 MiB would make 600
    // and is left out, while a later one of 100 MiB still fits within 512.
    if (size > kTargetLimit || held + size > kReadSizeLimit) {
        XDeleteProperty(display_, window, transfer.property);
        return;
    }
    std::optional<Property> reply = takeProperty(display_, window, transfer.property);
    if (!reply || reply->type == None) return;
    // Counted before the bytes are moved into the flavour below.
    held += reply->bytes.size();
    transfer.flavour =
        SelectionFlavour{transfer.name, atomName(display_, reply->type), reply->format, std::move(reply->bytes)};
}

void XSelectionReader::chunkArrived(unsigned long window, Transfer& transfer, std::size_t& held) {
    SelectionFlavour& flavour = *transfer.flavour;
    const auto [type, size] = propertySize(display_, window, transfer.property);
    std::optional<Property> chunk;
    // `held` already includes this transfer's earlier chunks, so only the new size is added to it.
    if (flavour.bytes.size() + size <= kTargetLimit && held + size <= kReadSizeLimit) {
        chunk = takeProperty(display_, window, transfer.property);
    }
    if (!chunk) {
        // Over a bound: the chunk stays unread, so the owner sends no more.
        held -= flavour.bytes.size();
        transfer.flavour.reset();
        transfer.state = Transfer::State::Done;
        return;
    }
    XFlush(display_);
    transfer.quietEnd = Clock::now() + quietLimit_;
    // An empty chunk ends an INCR transfer. If no chunk had data, there is no type to go by and
    // the target's name is used.
    if (chunk->bytes.empty()) {
        flavour.type = transfer.chunkType == None ? transfer.name : atomName(display_, transfer.chunkType);
        transfer.state = Transfer::State::Done;
        return;
    }
    if (transfer.chunkType == None) {
        // The first chunk with data settles type and format for the whole flavour.
        transfer.chunkType = chunk->type;
        flavour.format = chunk->format;
    }
    held += chunk->bytes.size();
    flavour.bytes.append(chunk->bytes);
}

bool XSelectionReader::handOverToManager(std::chrono::milliseconds limit, const std::function<void()>& serve) {
    if (!connect()) return false;
    const Atom manager = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
    if (XGetSelectionOwner(display_, manager) == None) return false;
    const Atom saveTargets = XInternAtom(display_, "SAVE_TARGETS", False);
    XSync(display_, True);
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    // No list of targets: the manager keeps every one.
    XConvertSelection(display_, manager, saveTargets, None, window, CurrentTime);
    XFlush(display_);
    const Clock::time_point end = Clock::now() + limit;
    // Unset means no answer yet, which the return value must tell apart from a refusal.
    std::optional<bool> saved;
    while (!saved && Clock::now() < end) {
        // The manager may have to fetch the content from this process before it answers, so the
        // owner's loop gets a turn on each pass.
        serve();
        while (!saved && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == SelectionNotify && event.xselection.requestor == window &&
                event.xselection.target == saveTargets) {
                saved = event.xselection.property != None;
            }
        }
        if (saved) break;
        pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
        // The short wait limits how long the owner's loop stands still between turns, even when
        // nothing arrives here.
        poll(&descriptor, 1, 5);
    }
    XDestroyWindow(display_, window);
    XFlush(display_);
    return saved.value_or(true);
}

}  // namespace hark
