#pragma once

#include <functional>

#include "platform/application.h"

namespace hark {

// The process on a GTK 3 desktop: the tap reads XInput 2.2, the main loop is
// GTK's (plain GLib when GTK cannot start).
class GtkApplication final : public Application {
public:
    std::unique_ptr<EventTap> createEventTap(TapCallback callback) override;
    void becomeAccessory() override;
    void run() override;
    [[noreturn]] void exitProcess(int status) override;

    // Runs on the main thread just before the process exits, e.g. to hand
    // the clipboard this process serves to a clipboard manager.
    std::function<void()> beforeExit;

private:
    bool gtkStarted_ = false;
};

}  // namespace hark
