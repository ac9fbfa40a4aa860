/*
 * Asks the X server which window is active and describes the application behind it. application()
 * connects on demand, takes the window from the root's property or else from the input focus, then
 * reads four properties of it. ask() only sends a request; text() or cardinal() later waits for
 * its reply, so several requests can travel together. When a reply is missing, the connection is
 * checked, to tell a plain X error from a server that went away.
 */
#include "platform/linux/a11y/x11_frontmost.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/linux/x11/display_loss.h"

namespace hark {

namespace {

// XCB hands out replies allocated with malloc, so free() releases them.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> own(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

// ICCCM STRING properties such as WM_CLASS are Latin-1.
std::string utf8FromLatin1(std::string_view latin1) {
    std::string utf8;
    utf8.reserve(latin1.size());
    for (const char byte : latin1) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x80) {
            utf8 += byte;
        } else {
            // Latin-1 ends at 0xFF, so two bytes are enough: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 |
            // 0x29 = 0xA9.
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}

}  // namespace

// WM_CLASS holds instance and class, each ended by a NUL. In "editor\0Editor\0" the first NUL is
// at 6, so the class starts at 7 and is cut at its own NUL, if there is one. Without a NUL, or
// with nothing after it, there is no class.
std::optional<std::string> wmClassName(std::string_view wmClass) {
    const std::size_t end = wmClass.find('\0');
    if (end == std::string_view::npos || end + 1 >= wmClass.size()) return std::nullopt;
    std::string_view name = wmClass.substr(end + 1);
    if (const std::size_t nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
    return utf8FromLatin1(name);
}

namespace {

// A connection that worked and broke means the server went away: the same
// end as for every other X connection of the process.
void endIfServerWentAway(xcb_connection_t* connection) {
    // A request on a destroyed window also yields no reply but leaves the connection healthy, so
    // the connection's own state decides.
    if (xcb_connection_has_error(connection) == XCB_CONN_ERROR) endForLostDisplay();
}

}  // namespace

X11Frontmost::~X11Frontmost() {
    if (connection_) xcb_disconnect(connection_);
}

bool X11Frontmost::connect() {
    if (connection_ && !xcb_connection_has_error(connection_)) return true;
    if (connection_) xcb_disconnect(connection_);
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    // xcb_connect() never returns null. A failed connection stays in connection_, to be
    // disconnected by the next attempt or the destructor.
    if (xcb_connection_has_error(connection_)) return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // screenNumber is the screen the display name selects; the iterator can only be advanced one
    // root at a time.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return false;
    root_ = screens.data->root;
    // Atom numbers belong to one server, so they are looked up again for each new connection.
    activeWindow_ = atom("_NET_ACTIVE_WINDOW");
    wmPid_ = atom("_NET_WM_PID");
    gtkApplicationId_ = atom("_GTK_APPLICATION_ID");
    kdeDesktopFile_ = atom("_KDE_NET_WM_DESKTOP_FILE");
    utf8String_ = atom("UTF8_STRING");
    return true;
}

xcb_atom_t X11Frontmost::atom(const char* name) {
    // The 0 lets the server create an unknown name, so XCB_ATOM_NONE here means the request
    // failed.
    auto reply = own(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    if (!reply) endIfServerWentAway(connection_);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_get_property_cookie_t X11Frontmost::ask(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    // The length is counted in 4-byte units, so at most 16384 bytes come back; the first 0 leaves
    // the property in place.
    return xcb_get_property(connection_, 0, window, name, type, 0, 4096);
}

std::optional<std::string> X11Frontmost::text(xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    auto reply = own(xcb_get_property_reply(connection_, cookie, &error));
    std::free(error);
    if (!reply) endIfServerWentAway(connection_);
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    // Built with an explicit length, because WM_CLASS contains NULs that wmClassName() needs.
    return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::optional<std::uint32_t> X11Frontmost::cardinal(xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    auto reply = own(xcb_get_property_reply(connection_, cookie, &error));
    std::free(error);
    if (!reply) endIfServerWentAway(connection_);
    // An absent property has format 0 and one of another type comes without value bytes, so both
    // end here as nothing.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// The focus is often on an inner window, so this climbs parent by parent until one carries a
// process id. None and PointerRoot are markers, not windows, and end the climb like the root does.
// A window destroyed on the way has no tree reply, which ends it too.
xcb_window_t X11Frontmost::focusedTopLevel() {
    auto focus = own(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    if (!focus) endIfServerWentAway(connection_);
    xcb_window_t window = focus ? focus->focus : xcb_window_t{XCB_WINDOW_NONE};
    while (window != XCB_WINDOW_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT && window != root_) {
        if (cardinal(ask(window, wmPid_, XCB_ATOM_CARDINAL))) return window;
        auto tree = own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
        if (!tree) endIfServerWentAway(connection_);
        window = tree ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
    }
    return XCB_WINDOW_NONE;
}

std::optional<FrontmostApplication> X11Frontmost::application() {
    if (!connect()) return std::nullopt;
    // A missing property and a stored 0 both become XCB_WINDOW_NONE and lead to the focus instead.
    xcb_window_t window = cardinal(ask(root_, activeWindow_, XCB_ATOM_WINDOW)).value_or(XCB_WINDOW_NONE);
    if (window == XCB_WINDOW_NONE) window = focusedTopLevel();
    if (window == XCB_WINDOW_NONE) return std::nullopt;
    // All four in one round trip.
    const xcb_get_property_cookie_t pid = ask(window, wmPid_, XCB_ATOM_CARDINAL);
    const xcb_get_property_cookie_t gtkId = ask(window, gtkApplicationId_, utf8String_);
    const xcb_get_property_cookie_t kdeFile = ask(window, kdeDesktopFile_, utf8String_);
    const xcb_get_property_cookie_t wmClass = ask(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    // All four replies are collected before the process id is checked, so none stays queued on the
    // connection.
    const std::optional<std::uint32_t> processIdentifier = cardinal(pid);
    std::optional<std::string> applicationId = text(gtkId);
    std::optional<std::string> desktopFile = text(kdeFile);
    const std::optional<std::string> classes = text(wmClass);
    if (!processIdentifier || *processIdentifier == 0) return std::nullopt;

    FrontmostApplication application;
    application.processIdentifier = static_cast<std::int32_t>(*processIdentifier);
    // The GTK id wins; the KDE desktop file name is used only when the window has no GTK id.
    application.bundleIdentifier = applicationId ? std::move(applicationId) : std::move(desktopFile);
    if (classes) application.localizedName = wmClassName(*classes);
    return application;
}

}  // namespace hark
