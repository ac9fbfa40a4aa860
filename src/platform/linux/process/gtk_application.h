#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/application.h"

namespace hark {

// Creates the session's keyboard tap; nothing when it cannot be created.
using KeySource = std::function<std::unique_ptr<EventTap>(TapCallback)>;

// The process on a GTK 3 desktop: the tap comes from the session's key
// source (with none, a tap that never fires), the main loop is GTK's (plain GLib when GTK cannot
// start). Losing the X display ends the process with kDisplayLostStatus.
class GtkApplication final : public Application {
public:
    explicit GtkApplication(KeySource keySource) : keySource_(std::move(keySource)) {}

    std::unique_ptr<EventTap> createEventTap(TapCallback callback) override;
    void becomeAccessory() override;
    void run() override;
    [[noreturn]] void exitProcess(int status) override;

    // Runs on the main thread just before the process exits, e.g. to hand
    // the clipboard this process serves to a clipboard manager; the process
    // ends after kExitWorkLimit even if it has not returned by then.
    std::function<void()> beforeExit;
    static constexpr std::chrono::milliseconds kExitWorkLimit{2000};

private:
    KeySource keySource_;
    bool gtkStarted_ = false;
};

}  // namespace hark
