/*
 * Tests the two ways of recognising a terminal: isTerminalClass takes a window's instance and
 * class names, and isTerminalApplication takes an application's optional id and name. Both run
 * over tables that pair near misses with real terminals, so a looser match would fail.
 */
#include "platform/linux/keystroke/terminal_classes.h"

#include <gtest/gtest.h>

namespace hark {
namespace {

// One matching name is enough: XTerm counts with an empty instance. The name must match as a
// whole, since xterminal-ish and Terminal-ish only contain a terminal's name.
TEST(TerminalClasses, TerminalsByEitherNameOthersNot) {
    struct Case {
        const char* instance;
        const char* windowClass;
        bool terminal;
    } cases[] = {
        {"gnome-terminal-server", "Gnome-terminal", true},
        {"xfce4-terminal", "Xfce4-terminal", true},
        {"konsole", "konsole", true},
        {"kitty", "kitty", true},
        {"Alacritty", "Alacritty", true},
        {"xterm", "XTerm", true},
        {"", "XTerm", true},
        {"gedit", "Gedit", false},
        {"chromium", "Chromium", false},
        {"xterminal-ish", "Terminal-ish", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isTerminalClass(c.instance, c.windowClass), c.terminal) << c.instance << " " << c.windowClass;
    }
}

// Either the id or the name may be absent, and the one present can decide. An id with more text
// after a known one is refused, as org.gnome.Terminal.Extra is, but Konsole's may end in a hyphen
// and a process number: 4242 passes, while an empty number or 42x does not.
TEST(TerminalClasses, ApplicationsByIdOrName) {
    struct Case {
        std::optional<std::string> id;
        std::optional<std::string> name;
        bool terminal;
    } cases[] = {
        {"org.gnome.Terminal", "gnome-terminal-server", true},
        {"org.gnome.Console", std::nullopt, true},
        {std::nullopt, "kgx", true},
        {std::nullopt, "xfce4-terminal", true},
        {"org.xfce.Terminal5", std::nullopt, true},
        {"com.gexperts.Tilix", std::nullopt, true},
        // A KDE application with one instance per process.
        {"org.kde.konsole-4242", std::nullopt, true},
        {"org.kde.konsole-", std::nullopt, false},
        {"org.kde.konsole-42x", std::nullopt, false},
        {"org.gnome.TextEditor", "gnome-text-editor", false},
        {"org.gnome.Terminal.Extra", std::nullopt, false},
        {std::nullopt, "gtk_paste_target.py", false},
        {std::nullopt, std::nullopt, false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        FrontmostApplication application;
        application.bundleIdentifier = c.id;
        application.localizedName = c.name;
        EXPECT_EQ(isTerminalApplication(application), c.terminal)
            << c.id.value_or("(no id)") << " " << c.name.value_or("(no name)");
    }
}

}  // namespace
}  // namespace hark
