#include "host/startup.h"

#include <algorithm>
#include <csignal>
#include <memory>

#include "audio/recorder.h"
#include "audio/recorder_rows.h"
#include "delivery/paste.h"
#include "focus/focus_probe.h"
#include "focus/focus_row.h"
#include "host/command_table.h"
#include "host/input_reader.h"
#include "host/message_channel.h"
#include "hotkey/hotkey_watcher.h"
#include "indicator/pill_command.h"

namespace hark {

namespace {

// The process-wide state, created in the order of its members.
struct ProcessState {
    explicit ProcessState(Platform& platform)
        : channel(platform.standardOutput),
          recorder(platform.sound),
          pill(platform.desktop),
          delivery(platform.pasteboard, platform.richText, platform.mainQueue, platform.keystrokePoster,
                   platform.memory) {}

    MessageChannel channel;
    ReplyOrder replies{channel};
    Recorder recorder;
    EditableRoles editableRoles = makeEditableRoles();
    Pill pill;
    HotkeyWatcher watcher{channel};
    std::unique_ptr<EventTap> eventTap;
    Delivery delivery;
    CommandTable commandTable;
    // Once the exit began no command, key line or end of input is handled.
    bool exiting = false;
    bool inputEnded = false;
};

}  // namespace

int startUp(const std::vector<std::string>& arguments, Platform& platform) {
    ProcessState state(platform);

    std::signal(SIGPIPE, SIG_IGN);

    const bool quiet = std::find(arguments.begin(), arguments.end(), "--quiet") != arguments.end();

    Permissions& permissions = platform.permissions;
    const bool accessibility =
        quiet ? permissions.accessibilityTrusted() : permissions.accessibilityTrustedWithPrompt();
    if (!quiet && !permissions.preflightListenEventAccess()) permissions.requestListenEventAccess();

    HotkeyWatcher& watcher = state.watcher;
    state.eventTap = platform.application.createEventTap([&state, &watcher](const TapEvent& event) -> const TapEvent& {
        return state.exiting ? event : watcher.callback(event);
    });
    if (!state.eventTap) {
        const bool granted = permissions.preflightListenEventAccess();
        state.channel.emit({{"type", std::string("error")},
                             {"code", std::string(granted ? "restart-needed" : "input-monitoring")}});
        platform.application.exitProcess(3);
        return 3;
    }
    watcher.eventTap = state.eventTap.get();
    state.eventTap->enable();

    // The rows, in the order "cmd" is compared with their names.
    Accessibility& accessibilityTree = platform.accessibility;
    addRecorderRows(state.commandTable, state.recorder, platform.mainQueue, platform.memory,
                    [&accessibilityTree] { wakeAccessibility(accessibilityTree); });
    state.commandTable.push_back(focusRow(accessibilityTree, state.editableRoles));
    state.commandTable.push_back(pillRow(state.pill));
    addDeliveryRows(state.commandTable, state.delivery);

    Application& application = platform.application;
    Pasteboard& pasteboard = platform.pasteboard;
    // After the end of input the deliveries read before it run and are
    // answered while the delivery's part of the exit lasts; after a signal
    // those still waiting are dropped. Either way the paste that is out is
    // finished and its restore runs, the transfers still running end, then
    // the clipboard is kept for after the exit.
    application.setExitWork([&state, &pasteboard](int status, std::function<void()> done) {
        state.exiting = true;
        state.delivery.finish(state.inputEnded && status == 0, [&pasteboard, done] {
            pasteboard.keepAfterExit();
            done();
        });
    });
    startInputReader(
        platform.lineInput, platform.mainQueue, platform.memory,
        [&state](const Command& command) {
            if (!state.exiting) dispatch(command, state.commandTable, state.replies);
        },
        // Every line read before the end has been dispatched by now.
        [&state, &application] {
            if (state.exiting) return;
            state.inputEnded = true;
            state.recorder.stopDiscarding();
            application.exitProcess(0);
        });

    state.channel.emit({{"type", std::string("ready")},
                         {"accessibility", accessibility},
                         {"inputMonitoring", permissions.preflightListenEventAccess()}});

    application.becomeAccessory();
    application.run();
    // The main loop is not meant to end; should it, end the process here
    // rather than return and tear down state the input reader still uses.
    application.exitProcess(0);
    return 0;
}

}  // namespace hark
