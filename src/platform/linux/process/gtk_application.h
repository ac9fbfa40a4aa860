#pragma once

#include <chrono>
#include <functional>

#include "platform/application.h"

namespace hark {

class DisplayConnection;

// The process on a GTK 3 desktop: the tap reads XInput 2.2 on the process's
// display connection, the main loop is GTK's (plain GLib when GTK cannot
// start). Losing the display ends the process with kDisplayLostStatus.
class GtkApplication final : public Application {
public:
    explicit GtkApplication(DisplayConnection& display) : display_(display) {}

    std::unique_ptr<EventTap> createEventTap(TapCallback callback) override;
    void becomeAccessory() override;
    void run() override;
    void setExitWork(ExitWork work) override { exitWork_ = std::move(work); }
    void exitProcess(int status) override;

    // The process ends this long after the exit began, whether or not the
    // exit work has finished.
    static constexpr std::chrono::milliseconds kExitWorkLimit{2000};

private:
    DisplayConnection& display_;
    bool gtkStarted_ = false;
    ExitWork exitWork_;
    bool exiting_ = false;
};

}  // namespace hark
