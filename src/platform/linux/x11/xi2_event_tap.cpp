/*
 * Feeds raw X11 key events into the GLib main loop and passes what the translator makes of them to
 * the tap's callback. The constructor loads the key roles and XTEST device ids before it attaches
 * the source, and enable() then asks the server for events. When the source is ready,
 * dispatchPending() drains the connection: keyboard changes rebuild the roles, device changes
 * rebuild the XTEST set, and key events are translated. Once the server hangs up, lost_ stops
 * further use of the connection.
 */
#include "platform/linux/x11/xi2_event_tap.h"

#include "platform/linux/x11/display_connection.h"

#include <cstring>
#include <string>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <glib.h>

namespace hark {

// A GLib source on the tap's connection: ready when the socket is readable
// or Xlib already holds queued events.
struct Xi2EventTap::Source {
    // Has to stay first: GLib allocates the whole struct and hands back a GSource pointer, which
    // the callbacks cast to Source.
    GSource base;
    GPollFD pollFd;
    Xi2EventTap* tap;

    static gboolean prepare(GSource* source, gint* timeout) {
        *timeout = -1;
        auto* self = reinterpret_cast<Source*>(source);
        // Xlib may have read events into its queue while waiting for some reply. The socket then
        // looks idle, so polling alone would leave them unhandled.
        return !self->tap->lost_ && XQLength(self->tap->display_) > 0;
    }
    static gboolean check(GSource* source) {
        auto* self = reinterpret_cast<Source*>(source);
        if (self->tap->lost_) return FALSE;
        return (self->pollFd.revents & (G_IO_IN | G_IO_HUP | G_IO_ERR)) != 0 ||
               XQLength(self->tap->display_) > 0;
    }
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
        auto* self = reinterpret_cast<Source*>(source);
        if (self->pollFd.revents & (G_IO_HUP | G_IO_ERR)) {
            // The X server is gone; touching the connection again would end
            // the process through Xlib's fatal-error path.
            self->tap->lost_ = true;
            // Only detaches the source from the loop; the tap still holds its own reference, which
            // the destructor drops.
            return G_SOURCE_REMOVE;
        }
        self->tap->dispatchPending();
        return G_SOURCE_CONTINUE;
    }
};

namespace {

GSourceFuncs sourceFuncs = {&Xi2EventTap::Source::prepare, &Xi2EventTap::Source::check,
                            &Xi2EventTap::Source::dispatch, nullptr, nullptr, nullptr};

}  // namespace

std::unique_ptr<Xi2EventTap> Xi2EventTap::create(DisplayConnection& connection, TapCallback callback) {
    // Comes before xiOpcode(), since the opcode is filled in when the connection opens. The first
    // call may block up to the connection's deadline.
    Display* display = connection.display();
    if (!display) return nullptr;
    return std::unique_ptr<Xi2EventTap>(new Xi2EventTap(display, connection.xiOpcode(), std::move(callback)));
}

Xi2EventTap::Xi2EventTap(Display* display, int xiOpcode, TapCallback callback)
    : display_(display), xiOpcode_(xiOpcode), callback_(std::move(callback)) {
    // Without XKB, xkbEventBase_ stays 0, which dispatchPending() takes as no XKB events to look
    // for.
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &opcode, &xkbEventBase_, &error, &major, &minor)) {
        XkbSelectEvents(display_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    }
    refreshKeyRoles();
    refreshXtestDevices();

    source_ = g_source_new(&sourceFuncs, sizeof(Source));
    auto* source = reinterpret_cast<Source*>(source_);
    source->tap = this;
    source->pollFd.fd = ConnectionNumber(display_);
    source->pollFd.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
    // GLib keeps this pointer and writes revents through it, so the poll record lives inside the
    // source itself.
    g_source_add_poll(source_, &source->pollFd);
    g_source_attach(source_, nullptr);
}

Xi2EventTap::~Xi2EventTap() {
    // Detaches the source first, so that no callback can reach the tap through its raw pointer
    // afterwards.
    g_source_destroy(source_);
    g_source_unref(source_);
}

void Xi2EventTap::enable() {
    if (lost_) return;
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawKeyPress);
    XISetMask(mask, XI_RawKeyRelease);
    XIEventMask rawKeys{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
    XISelectEvents(display_, DefaultRootWindow(display_), &rawKeys, 1);

    unsigned char hierarchyMask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierarchyMask, XI_HierarchyChanged);
    // Hierarchy changes can be selected only for XIAllDevices, hence a second selection. Masks are
    // kept per device id, so it does not replace the one for raw keys.
    XIEventMask hierarchy{XIAllDevices, static_cast<int>(sizeof hierarchyMask), hierarchyMask};
    XISelectEvents(display_, DefaultRootWindow(display_), &hierarchy, 1);
    // No reply is awaited here, so without the flush the requests could sit in Xlib's buffer.
    XFlush(display_);
}

void Xi2EventTap::dispatchPending() {
    // Asking XPending first keeps XNextEvent from blocking the main loop on an empty queue.
    while (!lost_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) {
            // Updates Xlib's cached mapping before the roles are read from it again.
            XRefreshKeyboardMapping(&event.xmapping);
            refreshKeyRoles();
            continue;
        }
        // All XKB events share this one event type, and only keyboard and map changes were
        // selected.
        if (xkbEventBase_ != 0 && event.type == xkbEventBase_) {
            refreshKeyRoles();
            continue;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        if (event.type != GenericEvent || cookie->extension != xiOpcode_) continue;
        // The payload of a generic event is fetched separately, and each successful fetch needs
        // the XFreeEventData below.
        if (!XGetEventData(display_, cookie)) continue;

        std::optional<TapEvent> translated;
        if (cookie->evtype == XI_HierarchyChanged) {
            refreshXtestDevices();
        } else if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            // The selection is on master devices, so deviceid would name the master; sourceid
            // tells which device the key came from.
            if (!xtestDevices_.contains(raw->sourceid)) {
                const auto keycode = static_cast<unsigned>(raw->detail);
                translated = cookie->evtype == XI_RawKeyPress ? translator_.press(raw->sourceid, keycode)
                                                              : translator_.release(raw->sourceid, keycode);
            }
        }
        XFreeEventData(display_, cookie);
        if (translated) callback_(*translated);
    }
}

void Xi2EventTap::refreshKeyRoles() {
    // Asks for no map parts: the description serves for its key code range and as the holder of
    // the names. On failure the earlier roles stay in force.
    XkbDescPtr keyboard = XkbGetMap(display_, 0, XkbUseCoreKbd);
    if (!keyboard) return;
    XkbGetNames(display_, XkbKeyNamesMask | XkbKeyAliasesMask, keyboard);
    // XKB names fill up to four bytes and have no terminating null at full length, as with "RALT",
    // so the length is bounded.
    const auto keyName = [](const char* raw) { return std::string(raw, strnlen(raw, XkbKeyNameLength)); };
    std::vector<KeyAlias> aliases;
    if (keyboard->names && keyboard->names->key_aliases) {
        for (int i = 0; i < keyboard->names->num_key_aliases; ++i) {
            const XkbKeyAliasRec& alias = keyboard->names->key_aliases[i];
            aliases.push_back({keyName(alias.alias), keyName(alias.real)});
        }
    }

    std::bitset<KeyTranslator::kKeycodes> modifierKeys;
    if (XModifierKeymap* map = XGetModifierMapping(display_)) {
        // The map is eight rows, one per modifier, of max_keypermod slots: 4 per row gives 32
        // entries. A 0 marks an unused slot.
        for (int i = 0; i < 8 * map->max_keypermod; ++i) {
            if (map->modifiermap[i] != 0) modifierKeys.set(map->modifiermap[i]);
        }
        XFreeModifiermap(map);
    }

    for (int keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code; ++keycode) {
        std::string name;
        if (keyboard->names && keyboard->names->keys) name = keyName(keyboard->names->keys[keycode].name);
        const KeySym keysym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(keycode), 0, 0);
        // A key counts when it is in the modifier map or when its first keysym is a modifier.
        const bool modifier = modifierKeys.test(static_cast<std::size_t>(keycode)) || IsModifierKey(keysym);
        translator_.setRole(static_cast<unsigned>(keycode),
                            keyRoleFor(watchedKeyName(name, aliases), static_cast<unsigned>(keycode), modifier));
    }
    XkbFreeNames(keyboard, XkbKeyNamesMask | XkbKeyAliasesMask, True);
    XkbFreeKeyboard(keyboard, 0, True);
}

void Xi2EventTap::refreshXtestDevices() {
    // Starts afresh so that ids of removed devices do not linger.
    xtestDevices_.clear();
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    if (!devices) return;
    for (int i = 0; i < count; ++i) {
        if (devices[i].name && std::strstr(devices[i].name, "XTEST")) xtestDevices_.insert(devices[i].deviceid);
    }
    XIFreeDeviceInfo(devices);
}

}  // namespace hark
