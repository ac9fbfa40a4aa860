#pragma once

#include <chrono>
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

    // Runs right before the process ends, after the exit work, also when
    // that ran out of time: what must not outlive the process.
    std::function<void()> lastly;

    // The process ends this long after the exit began, whether or not the
    // exit work has finished.
    static constexpr std::chrono::milliseconds kExitWorkLimit{12000};

private:
    [[noreturn]] static int endProcess(void* application);

    KeySource keySource_;
    bool gtkStarted_ = false;
    ExitWork exitWork_;
    bool exiting_ = false;
    int status_ = 0;
};

}  // namespace hark
