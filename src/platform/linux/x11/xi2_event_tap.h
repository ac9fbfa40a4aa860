#pragma once

#include <memory>
#include <set>

#include "platform/event_tap.h"
#include "platform/linux/keyboard/key_translation.h"

typedef struct _XDisplay Display;
typedef struct _GSource GSource;

namespace hark {

class DisplayConnection;

// The keyboard tap on X11: XInput 2.2 raw key events of every master device,
// selected on the root window of the process's display connection and read
// on the GLib main loop. Raw events need no grab and alter nothing. Events from the
// XTEST devices (synthesised keys, this process's own paste among them) are
// not passed on: only what the user types counts.
class Xi2EventTap final : public EventTap {
public:
    // Nothing when the display did not answer or lacks XInput 2.2. The
    // connection stays the caller's and must outlive the tap.
    static std::unique_ptr<Xi2EventTap> create(DisplayConnection& connection, TapCallback callback);
    ~Xi2EventTap() override;

    void enable() override;

    struct Source;  // the GLib source that reads the connection

private:

    Xi2EventTap(Display* display, int xiOpcode, TapCallback callback);
    void dispatchPending();
    void refreshKeyRoles();
    void refreshXtestDevices();

    Display* display_;
    int xiOpcode_;
    int xkbEventBase_ = 0;
    TapCallback callback_;
    KeyTranslator translator_;
    std::set<int> xtestDevices_;
    GSource* source_ = nullptr;
    bool lost_ = false;
};

}  // namespace hark
