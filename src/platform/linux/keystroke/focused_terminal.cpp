/*
 * Gets the focused application's identity, from sway or from the accessibility tree, and matches
 * it against the known terminal names. An application that cannot be determined counts as no
 * terminal.
 */
#include "platform/linux/keystroke/focused_terminal.h"

#include "platform/linux/keystroke/sway_focus.h"
#include "platform/linux/keystroke/terminal_classes.h"

namespace hark {

bool swayFocusIsTerminal() {
    const std::optional<std::string> application = swayFocusedApplication();
    return application && isTerminalClass(*application, *application);
}

bool frontmostIsTerminal(Accessibility& accessibility) {
    const std::optional<FrontmostApplication> application = accessibility.frontmostApplication();
    return application && isTerminalApplication(*application);
}

}  // namespace hark
