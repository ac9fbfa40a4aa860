#include "host/startup.h"

#include <algorithm>
#include <csignal>
#include <memory>

#include "host/command_table.h"
#include "host/input_reader.h"
#include "host/message_channel.h"
#include "hotkey/hotkey_watcher.h"

namespace hark {

namespace {

// The process-wide state, created in the order of its members.
struct ProcessState {
    explicit ProcessState(StandardOutput& standardOutput) : channel(standardOutput) {}

    MessageChannel channel;
    HotkeyWatcher watcher{channel};
    std::unique_ptr<EventTap> eventTap;
    CommandTable commandTable;
};

}  // namespace

int startUp(const std::vector<std::string>& arguments, Platform& platform) {
    ProcessState state(platform.standardOutput);

    std::signal(SIGPIPE, SIG_IGN);

    const bool quiet = std::find(arguments.begin(), arguments.end(), "--quiet") != arguments.end();

    Permissions& permissions = platform.permissions;
    const bool accessibility =
        quiet ? permissions.accessibilityTrusted() : permissions.accessibilityTrustedWithPrompt();
    if (!quiet && !permissions.preflightListenEventAccess()) permissions.requestListenEventAccess();

    HotkeyWatcher& watcher = state.watcher;
    state.eventTap = platform.application.createEventTap(
        [&watcher](const TapEvent& event) -> const TapEvent& { return watcher.callback(event); });
    if (!state.eventTap) {
        const bool granted = permissions.preflightListenEventAccess();
        state.channel.emit({{"type", std::string("error")},
                             {"code", std::string(granted ? "restart-needed" : "input-monitoring")}});
        platform.application.exitProcess(3);
        return 3;
    }
    watcher.eventTap = state.eventTap.get();
    state.eventTap->enable();

    Application& application = platform.application;
    startInputReader(
        platform.lineInput, platform.mainQueue,
        [&state](const Command& command) { dispatch(command, state.commandTable, state.channel); },
        // Every line read before the end has been answered by now.
        [&application] { application.exitProcess(0); });

    state.channel.emit({{"type", std::string("ready")},
                         {"accessibility", accessibility},
                         {"inputMonitoring", permissions.preflightListenEventAccess()}});

    application.becomeAccessory();
    application.run();
    return 0;
}

}  // namespace hark
