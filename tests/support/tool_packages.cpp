/*
 * Maps a program's name to the Debian package that ships it, and builds the error text for a
 * program that cannot be started. notInstalledMessage looks the tool up through packageOf and adds
 * the install hint only when the lookup gives a package. The only state is a constant table.
 */
#include "support/tool_packages.h"

#include <map>

namespace hark::testing {

std::string packageOf(std::string_view tool) {
    // Built once, on the first call. The views point at string literals, so they stay valid for
    // the whole run.
    static const std::map<std::string_view, std::string_view> packages = {
        {"Xephyr", "xserver-xephyr"},
        {"Xorg", "xserver-xorg-core"},
        {"Xvfb", "xvfb"},
        {"chromium", "chromium"},
        {"dbus-send", "dbus"},
        {"espeak-ng", "espeak-ng"},
        {"foot", "foot"},
        {"grim", "grim"},
        {"kbuildsycoca5", "libkf5service-bin"},
        {"node", "nodejs"},
        {"openbox", "openbox"},
        {"pacat", "pulseaudio-utils"},
        {"pactl", "pulseaudio-utils"},
        {"paplay", "pulseaudio-utils"},
        {"parec", "pulseaudio-utils"},
        {"pipewire", "pipewire"},
        {"pipewire-pulse", "pipewire-pulse"},
        {"pulseaudio", "pulseaudio"},
        {"python3", "python3-gi"},
        {"setxkbmap", "x11-xkb-utils"},
        {"soffice", "libreoffice-writer-nogui"},
        {"sox", "sox"},
        {"ss", "iproute2"},
        {"swaymsg", "sway"},
        {"wireplumber", "wireplumber"},
        {"wl-copy", "wl-clipboard"},
        {"wl-paste", "wl-clipboard"},
        {"wtype", "wtype"},
        {"xclip", "xclip"},
        {"xcompmgr", "xcompmgr"},
        {"xdotool", "xdotool"},
        {"xfce4-clipman", "xfce4-clipman"},
        {"xfce4-terminal", "xfce4-terminal"},
        {"xkbcomp", "x11-xkb-utils"},
        {"xrandr", "x11-xserver-utils"},
        {"xterm", "xterm"},
        {"xwininfo", "x11-utils"},
    };
    // Only the part after the last slash is looked up: "/usr/bin/pactl" becomes "pactl" and gives
    // "pulseaudio-utils". A bare name is used as it stands.
    const std::size_t slash = tool.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? tool : tool.substr(slash + 1);
    const auto found = packages.find(name);
    return found == packages.end() ? std::string() : std::string(found->second);
}

std::string notInstalledMessage(std::string_view tool) {
    const std::string package = packageOf(tool);
    std::string message = "cannot start " + std::string(tool) + ": not installed";
    // An empty package means an unlisted tool, and the message then ends at "not installed".
    if (!package.empty()) message += " (Debian package " + package + "; scripts/setup test installs it)";
    return message;
}

}  // namespace hark::testing
