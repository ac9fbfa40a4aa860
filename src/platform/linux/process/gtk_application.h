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
    [[noreturn]] void exitProcess(int status) override;

    // Runs on the main thread just before the process exits, e.g. to hand
    // the clipboard this process serves to a clipboard manager; the process
    // ends after kExitWorkLimit even if it has not returned by then.
    std::function<void()> beforeExit;
    static constexpr std::chrono::milliseconds kExitWorkLimit{2000};

private:
    DisplayConnection& display_;
    bool gtkStarted_ = false;
};

}  // namespace hark
