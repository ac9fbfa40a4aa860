/*
 * Answers the two information options from fixed text, which main asks for before it builds the
 * platform objects, so neither needs a display or session bus.
 */
#include "host/usage.h"

namespace hark {

namespace {

constexpr const char* kHelp =
    "Usage: hark [--quiet]\n"
    "       hark --help | --version\n"
    "\n"
    "The native companion process of a desktop dictation application (X11).\n"
    "It reads commands from standard input and writes events and replies to\n"
    "standard output, one JSON object per line; see hark(1).\n"
    "\n"
    "  --quiet    do not turn the session's accessibility switch on\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit status: 0 when standard input ends, 3 when the keyboard cannot be\n"
    "watched, 4 when the X display goes away, 128+N after signal N (SIGTERM,\n"
    "SIGINT, SIGHUP).\n";

}  // namespace

std::optional<std::string> informationRequested(const std::vector<std::string>& arguments) {
    // Starting at 1 skips the program path. Unrecognised arguments are passed over, so "--quiet
    // --version" still gives the version.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--help") return std::string(kHelp);
        // HARK_VERSION must expand to a string literal, because the three pieces are joined at
        // compile time.
        if (arguments[i] == "--version") return std::string("hark " HARK_VERSION "\n");
    }
    return std::nullopt;
}

}  // namespace hark
