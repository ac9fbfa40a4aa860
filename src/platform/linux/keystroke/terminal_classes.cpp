/*
 * Decides whether an application is a terminal by looking its names up in a fixed list. Both tests
 * go through listed(), which ignores case but otherwise needs the whole name to match. A new
 * terminal therefore needs an entry for each name it may report, written in lower case.
 */
#include "platform/linux/keystroke/terminal_classes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace hark {

namespace {

// WM_CLASS names, Wayland application ids and program names, lower case, of
// the terminals that paste on Control+Shift+V (xterm only with the
// translation the README gives).
constexpr std::array kTerminals{
    std::string_view("gnome-terminal"),
    std::string_view("gnome-terminal-server"),
    std::string_view("org.gnome.terminal"),
    std::string_view("kgx"),
    std::string_view("org.gnome.console"),
    std::string_view("ptyxis"),
    std::string_view("org.gnome.ptyxis"),
    std::string_view("xfce4-terminal"),
    std::string_view("org.xfce.terminal"),
    std::string_view("org.xfce.terminal5"),
    std::string_view("mate-terminal"),
    std::string_view("tilix"),
    std::string_view("com.gexperts.tilix"),
    std::string_view("terminator"),
    std::string_view("lxterminal"),
    std::string_view("konsole"),
    std::string_view("org.kde.konsole"),
    std::string_view("yakuake"),
    std::string_view("org.kde.yakuake"),
    std::string_view("qterminal"),
    std::string_view("kitty"),
    std::string_view("alacritty"),
    std::string_view("wezterm"),
    std::string_view("org.wezfurlong.wezterm"),
    std::string_view("xterm"),
    std::string_view("uxterm"),
    std::string_view("foot"),
    std::string_view("footclient"),
    std::string_view("io.elementary.terminal"),
    std::string_view("com.raggesilver.blackbox"),
    std::string_view("guake"),
    std::string_view("tilda"),
    std::string_view("sakura"),
    std::string_view("terminology"),
};

// The lambda takes unsigned char because tolower is undefined for negative values, which bytes
// above 127 become where char is signed.
std::string lowered(std::string_view name) {
    std::string result(name);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Only the argument is lowered, so an entry with a capital letter could never match. "Kitty" is
// found, "kitty-dev" is not.
bool listed(std::string_view name) {
    const std::string lower = lowered(name);
    return std::find(kTerminals.begin(), kTerminals.end(), lower) != kTerminals.end();
}

}  // namespace

bool isTerminalClass(std::string_view instance, std::string_view windowClass) {
    return listed(instance) || listed(windowClass);
}

bool isTerminalApplication(const FrontmostApplication& application) {
    if (application.bundleIdentifier) {
        std::string_view id = *application.bundleIdentifier;
        const std::size_t dash = id.rfind('-');
        // Cuts the suffix only when digits alone follow the last dash: "org.kde.konsole-4242"
        // becomes "org.kde.konsole", while "gnome-terminal" stays whole. The size check keeps an
        // id ending in a dash unchanged, since all_of is true for an empty range.
        if (dash != std::string_view::npos && dash + 1 < id.size() &&
            std::all_of(id.begin() + static_cast<std::ptrdiff_t>(dash) + 1, id.end(),
                        [](unsigned char c) { return std::isdigit(c); })) {
            id = id.substr(0, dash);
        }
        if (listed(id)) return true;
    }
    // Reached when there is no id or the id is not listed, so an unknown id does not rule out a
    // known name.
    return application.localizedName && listed(*application.localizedName);
}

}  // namespace hark
