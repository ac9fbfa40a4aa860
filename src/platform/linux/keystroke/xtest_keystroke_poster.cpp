/*
 * Posts a paste chord to the X server as synthetic key events. postPasteChord opens the connection
 * on first use, looks at the active window to decide on Shift, finds or lends a key for v, then
 * releases held modifiers, sends the chord and restores the group and the modifiers. The helpers
 * share the one connection in display_, so they run only after connect() has succeeded. A nonzero
 * lentKeycode_ records a keyboard mapping that has to be undone, which putMappingBack does.
 */
#include "platform/linux/keystroke/xtest_keystroke_poster.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <glib.h>

#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "platform/linux/keystroke/terminal_classes.h"

namespace hark {

namespace {

// Xlib's default handler ends the process on a protocol error; returning from this one lets it go
// on, and Xlib ignores the value.
int ignoreError(Display*, XErrorEvent*) { return 0; }

// Property reads on windows that may vanish at any moment, and devices that
// may be unplugged: their errors are expected and ignored.
class IgnoredErrors {
public:
    // The handler belongs to the whole process, not to one display, so the previous one is kept
    // and restored at the end of the scope.
    IgnoredErrors() : previous_(XSetErrorHandler(&ignoreError)) {}
    ~IgnoredErrors() { XSetErrorHandler(previous_); }

private:
    XErrorHandler previous_;
};

// The key state is a bit vector, one bit per keycode, lowest bit first: keycode 37 is bit 5 of
// byte 4.
bool isDown(const char* keys, int keycode) { return (keys[keycode / 8] >> (keycode % 8)) & 1; }

struct PasteKey {
    KeyCode keycode;
    int group;
};

// The key that gives v in `group`, or in another group of the layout.
std::optional<PasteKey> findV(Display* display, int activeGroup) {
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    // The active group goes first, so that no group change is needed when it has v. With group 1
    // active the order is 1, 0, 2, 3.
    std::vector<int> groups{activeGroup};
    for (int group = 0; group < XkbNumKbdGroups; ++group) {
        if (group != activeGroup) groups.push_back(group);
    }
    for (int group : groups) {
        for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
            if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), group, 0) == XK_v) {
                return PasteKey{static_cast<KeyCode>(keycode), group};
            }
        }
    }
    return std::nullopt;
}

// A key without any symbol, to lend to v while the layout has none.
std::optional<KeyCode> spareKeycode(Display* display) {
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    for (int keycode = maxKeycode; keycode >= minKeycode; --keycode) {
        int perKeycode = 0;
        KeySym* symbols = XGetKeyboardMapping(display, static_cast<KeyCode>(keycode), 1, &perKeycode);
        bool empty = true;
        for (int i = 0; symbols && i < perKeycode; ++i) empty = empty && symbols[i] == NoSymbol;
        if (symbols) XFree(symbols);
        if (empty) return static_cast<KeyCode>(keycode);
    }
    return std::nullopt;
}

// The two symbols are the key's plain and shifted levels. Passing NoSymbol for both empties the
// key again.
void setSymbols(Display* display, KeyCode keycode, KeySym lower, KeySym upper) {
    KeySym symbols[2] = {lower, upper};
    XChangeKeyboardMapping(display, keycode, 2, symbols, 1);
}

// Keys held down now that act as modifiers in the layout.
std::vector<KeyCode> heldModifiers(Display* display) {
    char keys[32];
    XQueryKeymap(display, keys);
    std::set<KeyCode> mapped;
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        // The map is 8 modifiers by max_keypermod slots; a slot holding 0 is unused.
        for (int i = 0; i < 8 * map->max_keypermod; ++i) {
            if (map->modifiermap[i]) mapped.insert(map->modifiermap[i]);
        }
        XFreeModifiermap(map);
    }
    std::vector<KeyCode> held;
    for (int keycode = 8; keycode < 256; ++keycode) {
        if (!isDown(keys, keycode)) continue;
        const KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
        // Either test is enough: a key may carry a modifier symbol without being in the modifier
        // map, or be mapped under some other symbol.
        if (mapped.count(static_cast<KeyCode>(keycode)) || IsModifierKey(keysym)) {
            held.push_back(static_cast<KeyCode>(keycode));
        }
    }
    return held;
}

// Keys held on the keyboards themselves, leaving out XTEST's: what the
// user still holds after the chord released it in the server's eyes.
std::set<KeyCode> physicallyHeld(Display* display) {
    std::set<KeyCode> held;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; devices && i < count; ++i) {
        // Master keyboards combine the state of their slaves, XTEST's included, so only slave
        // devices can tell what is physically down.
        if (devices[i].use != XISlaveKeyboard || std::strstr(devices[i].name, "XTEST")) continue;
        XDevice* device = XOpenDevice(display, static_cast<XID>(devices[i].deviceid));
        if (!device) continue;
        if (XDeviceState* state = XQueryDeviceState(display, device)) {
            auto* input = state->data;
            for (int c = 0; c < state->num_classes; ++c) {
                if (input->c_class == KeyClass) {
                    const auto* keys = reinterpret_cast<XKeyState*>(input);
                    for (int keycode = 0; keycode < keys->num_keys && keycode < 256; ++keycode) {
                        if (isDown(keys->keys, keycode)) held.insert(static_cast<KeyCode>(keycode));
                    }
                }
                // The class records vary in size, so each one's own length leads to the next.
                input = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(input) + input->length);
            }
            XFreeDeviceState(state);
        }
        XCloseDevice(display, device);
    }
    if (devices) XIFreeDeviceInfo(devices);
    return held;
}

}  // namespace

XTestKeystrokePoster::~XTestKeystrokePoster() {
    if (!display_) return;
    if (lentKeycode_) setSymbols(display_, static_cast<KeyCode>(lentKeycode_), NoSymbol, NoSymbol);
    // Closing the display also sends the queued mapping change, so no separate flush is needed.
    XCloseDisplay(display_);
}

void XTestKeystrokePoster::returnLentKey() { putMappingBack(this); }

int XTestKeystrokePoster::putMappingBack(void* poster) {
    auto& self = *static_cast<XTestKeystrokePoster*>(poster);
    // With nothing lent there is nothing to undo, so a repeated call has no effect.
    if (!self.display_ || !self.lentKeycode_) return 0;
    IgnoredErrors ignored;
    setSymbols(self.display_, static_cast<KeyCode>(self.lentKeycode_), NoSymbol, NoSymbol);
    // Errors arrive asynchronously; waiting for the server here lets them come in while `ignored`
    // is still in place.
    XSync(self.display_, False);
    self.lentKeycode_ = 0;
    return 0;  // G_SOURCE_REMOVE
}

bool XTestKeystrokePoster::connect() {
    if (display_) return true;
    if (failed_) return false;
    display_ = XOpenDisplay(nullptr);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (display_ && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    // A failure is remembered: later calls return false at once instead of trying the server
    // again.
    failed_ = display_ == nullptr;
    return display_ != nullptr;
}

// Needs an open display_. Whenever the window or its class cannot be determined the answer is
// false, which leads to the chord without Shift.
bool XTestKeystrokePoster::activeWindowIsTerminal() {
    const Window root = DefaultRootWindow(display_);
    Window window = None;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, root, XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
        // Xlib hands format 32 data over as an array of unsigned long, even where long has 64
        // bits, hence the cast.
        if (count == 1 && format == 32) window = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
        XFree(data);
    }
    // Without a usable _NET_ACTIVE_WINDOW the input focus is asked instead. That may be None or
    // PointerRoot, neither a real window, so the loop below rejects both.
    if (window == None) {
        int revert = 0;
        XGetInputFocus(display_, &window, &revert);
    }
    // The focus may sit on a child of the application's window: climb to
    // the window that carries WM_CLASS.
    for (int depth = 0; depth < 16 && window != None && window != PointerRoot && window != root; ++depth) {
        XClassHint hint{};
        if (XGetClassHint(display_, window, &hint)) {
            const bool terminal = isTerminalClass(hint.res_name ? hint.res_name : "",
                                                  hint.res_class ? hint.res_class : "");
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            return terminal;
        }
        Window parent = None;
        Window rootReturn = None;
        Window* children = nullptr;
        unsigned int childCount = 0;
        // The query fails if the window has vanished meanwhile.
        if (!XQueryTree(display_, window, &rootReturn, &parent, &children, &childCount)) return false;
        if (children) XFree(children);
        window = parent;
    }
    return false;
}

void XTestKeystrokePoster::postPasteChord() {
    if (!connect()) return;
    IgnoredErrors ignored;
    const bool terminal = activeWindowIsTerminal();
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    std::optional<PasteKey> v = findV(display_, state.group);
    if (!v && !lentKeycode_) {
        // No group of the layout has v: lend it a key without symbols for
        // a while. Applications apply the new mapping before the keys that
        // follow it; the mapping is put back once they have read them.
        if (const std::optional<KeyCode> spare = spareKeycode(display_)) {
            setSymbols(display_, *spare, XK_v, XK_V);
            lentKeycode_ = *spare;
            // Naming the active group as the key's own makes both XkbLockGroup calls below be
            // skipped.
            v = PasteKey{*spare, state.group};
            g_timeout_add(kLendingTime, &XTestKeystrokePoster::putMappingBack, this);
        }
    } else if (!v) {
        v = PasteKey{static_cast<KeyCode>(lentKeycode_), state.group};
    }
    const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    // XKeysymToKeycode gives 0 for a symbol the keyboard lacks. Shift matters only for a terminal.
    // Leaving here comes before any key event, so no modifier is left released or pressed.
    if (!v || !control || (terminal && !shift)) return;

    const std::vector<KeyCode> released = heldModifiers(display_);
    // A held Alt, say, would otherwise combine with the chord and make it a different shortcut.
    for (KeyCode keycode : released) XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
    // The group has to change before v is pressed, since it decides which symbol the keycode
    // gives. With group 0 active and v found in group 1, group 1 is locked here.
    if (v->group != state.group) XkbLockGroup(display_, XkbUseCoreKbd, static_cast<unsigned>(v->group));

    XTestFakeKeyEvent(display_, control, True, CurrentTime);
    if (terminal) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, v->keycode, True, CurrentTime);
    XTestFakeKeyEvent(display_, v->keycode, False, CurrentTime);
    if (terminal) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    XTestFakeKeyEvent(display_, control, False, CurrentTime);

    // The effective group in state.group combines the base, latched and locked groups; only the
    // locked part was overwritten, so that part is what goes back.
    if (v->group != state.group) XkbLockGroup(display_, XkbUseCoreKbd, state.locked_group);
    if (!released.empty()) {
        // This query uses the same connection as the fake events, so the server answers it after
        // handling them, and a key let go during the chord is no longer listed.
        const std::set<KeyCode> stillHeld = physicallyHeld(display_);
        for (KeyCode keycode : released) {
            // Pressing a key the user has already let go would leave it down, with no release to
            // follow. If Alt and Super were held and Alt was let go meanwhile, only Super is
            // pressed again.
            if (stillHeld.count(keycode)) XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
        }
    }
    // Sends what is still queued and collects its errors before `ignored` restores the previous
    // handler.
    XSync(display_, False);
}

}  // namespace hark
