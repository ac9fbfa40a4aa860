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

// Reads and deletes the property. Xlib hands format-16 items as short and
// format-32 items as long; they are kept as 2- and 4-byte items.
std::optional<Property> takeProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success) {
        return std::nullopt;
    }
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

XSelectionReader::XSelectionReader(std::chrono::milliseconds quietLimit, std::chrono::milliseconds totalLimit)
    : quietLimit_(quietLimit), totalLimit_(totalLimit) {}

XSelectionReader::~XSelectionReader() {
    if (display_) XCloseDisplay(display_);
}

bool XSelectionReader::connect() {
    if (display_) return true;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    incr_ = XInternAtom(display_, "INCR", False);
    property_ = XInternAtom(display_, "HARK_SELECTION", False);
    return true;
}

unsigned long XSelectionReader::owner() {
    if (!connect()) return 0;
    return XGetSelectionOwner(display_, clipboard_);
}

std::vector<std::pair<std::string, std::optional<SelectionFlavour>>> XSelectionReader::readAll() {
    std::vector<std::pair<std::string, std::optional<SelectionFlavour>>> result;
    if (owner() == None) return result;
    const Clock::time_point end = Clock::now() + totalLimit_;
    const std::optional<SelectionFlavour> listed = convert(targets_, "TARGETS", end);
    if (!listed || listed->format != 32) return result;

    std::vector<Atom> atoms(listed->bytes.size() / 4);
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        std::uint32_t item = 0;
        std::memcpy(&item, listed->bytes.data() + i * 4, 4);
        atoms[i] = item;
    }
    // An owner may list atoms that do not exist; their names stay empty.
    std::vector<char*> names(atoms.size(), nullptr);
    XErrorHandler previous = XSetErrorHandler(&ignoreError);
    XGetAtomNames(display_, atoms.data(), static_cast<int>(atoms.size()), names.data());
    XSetErrorHandler(previous);

    std::set<Atom> seen;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const std::string name = names[i] ? names[i] : "";
        if (names[i]) XFree(names[i]);
        if (name.empty() || isMetaTarget(name) || !seen.insert(atoms[i]).second) continue;
        result.emplace_back(name, Clock::now() < end ? convert(atoms[i], name, end) : std::nullopt);
    }
    return result;
}

std::optional<SelectionFlavour> XSelectionReader::convert(unsigned long target, const std::string& name,
                                                          Clock::time_point end) {
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, clipboard_, target, property_, window_, CurrentTime);
    XFlush(display_);
    XEvent event;
    if (!waitFor(SelectionNotify, target, end, &event)) return std::nullopt;
    if (event.xselection.property == None) return std::nullopt;
    std::optional<Property> reply = takeProperty(display_, window_, property_);
    if (!reply || reply->type == None) return std::nullopt;
    if (reply->type != incr_) {
        return SelectionFlavour{name, atomName(display_, reply->type), reply->format, std::move(reply->bytes)};
    }
    // Incremental transfer: deleting the INCR property asked for the first
    // chunk; each chunk is taken the same way, and an empty one ends it.
    SelectionFlavour flavour{name, {}, 8, {}};
    if (reply->format == 32 && reply->bytes.size() >= 4) {
        std::uint32_t lowerBound = 0;
        std::memcpy(&lowerBound, reply->bytes.data(), 4);
        flavour.bytes.reserve(std::min<std::uint32_t>(lowerBound, 256u << 20));
    }
    Atom type = None;
    for (;;) {
        if (!waitFor(PropertyNotify, property_, end, &event)) return std::nullopt;
        std::optional<Property> chunk = takeProperty(display_, window_, property_);
        if (!chunk) return std::nullopt;
        if (chunk->bytes.empty()) break;
        if (type == None) {
            type = chunk->type;
            flavour.format = chunk->format;
        }
        flavour.bytes.append(chunk->bytes);
    }
    flavour.type = type == None ? name : atomName(display_, type);
    return flavour;
}

bool XSelectionReader::waitFor(int type, unsigned long atom, Clock::time_point end, void* out) {
    XEvent& event = *static_cast<XEvent*>(out);
    const Clock::time_point quietEnd = std::min(end, Clock::now() + quietLimit_);
    for (;;) {
        while (XPending(display_) > 0) {
            XNextEvent(display_, &event);
            if (type == SelectionNotify && event.type == SelectionNotify &&
                event.xselection.requestor == window_ && event.xselection.target == atom) {
                return true;
            }
            if (type == PropertyNotify && event.type == PropertyNotify && event.xproperty.window == window_ &&
                event.xproperty.atom == atom && event.xproperty.state == PropertyNewValue) {
                return true;
            }
        }
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(quietEnd - Clock::now()).count();
        if (remaining <= 0) return false;
        pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
        poll(&descriptor, 1, static_cast<int>(remaining) + 1);
    }
}

}  // namespace hark
