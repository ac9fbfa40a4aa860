#include "platform/linux/keystroke/terminal_classes.h"

#include <gtest/gtest.h>

namespace hark {
namespace {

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

}  // namespace
}  // namespace hark
