#pragma once

#include <functional>
#include <memory>

#include "platform/application.h"

namespace hark {

// Creates the session's keyboard tap; nothing when it cannot be created.
using KeySource = std::function<std::unique_ptr<EventTap>(TapCallback)>;

// The process on a GTK 3 desktop: the tap comes from the session's key
// source (with none, a tap that never fires), the main loop is GTK's (plain
// GLib when GTK cannot start). Losing the X display ends the process with
// kDisplayLostStatus.
class GtkApplication final : public Application {
public:
    explicit GtkApplication(KeySource keySource) : keySource_(std::move(keySource)) {}

    std::unique_ptr<EventTap> createEventTap(TapCallback callback) override;
    void becomeAccessory() override;
    void run() override;
    void setExitWork(ExitWork work) override { exitWork_ = std::move(work); }
    void exitProcess(int status) override;

    // Runs right before the process ends, after the exit work: what must
    // not outlive the process. When the exit work runs out of time
    // (kExitLimit, exit_signals.h), a timer ends the process without it,
    // whatever the main thread is doing then.
    std::function<void()> lastly;

private:
    [[noreturn]] void endProcess();

    KeySource keySource_;
    bool gtkStarted_ = false;
    ExitWork exitWork_;
    bool exiting_ = false;
    int status_ = 0;
};

}  // namespace hark
