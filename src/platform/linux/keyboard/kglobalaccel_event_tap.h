#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_tap.h"
#include "platform/linux/keyboard/shortcut_hold.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace hark {

class BusDeadline;

// The push-to-talk key on KDE Plasma without access to the input devices:
// a global shortcut registered with kglobalaccel (inside KWin) over the
// session bus, whose press and release signals stand for right Alt down
// and up. Other keys cannot be watched this way, so there is no "other" and
// no "tidy".
//
// The shortcut's first binding is AltGr (Qt::Key_AltGr): it fires for right
// Alt alone wherever the layout makes right Alt AltGr (most layouts outside
// the US and UK's plain "us"), and typing with AltGr still works. A lone
// Alt binding would fire for left Alt too (Alt+Tab would start
// recording). The user changes it in System Settings > Shortcuts, under
// "hark"; that choice is kept, since the binding is only a default.
class KGlobalAccelEventTap final : public EventTap {
public:
    static constexpr int kQtKeyAltGr = 0x01001103;
    static constexpr const char* kComponent = "hark";
    static constexpr const char* kAction = "push-to-talk";

    // Nothing when the session bus at `busAddress` has no kglobalaccel, or
    // it did not answer within `deadline`.
    static std::unique_ptr<KGlobalAccelEventTap> create(const std::string& busAddress,
                                                        std::chrono::milliseconds deadline, TapCallback callback);
    ~KGlobalAccelEventTap() override;

    void enable() override {}

    // The keys (Qt key codes with modifier bits) the shortcut has now.
    const std::vector<int>& boundKeys() const { return boundKeys_; }

private:
    KGlobalAccelEventTap(GDBusConnection* bus, TapCallback callback) : bus_(bus), callback_(std::move(callback)) {}
    bool registerShortcut(BusDeadline& deadline);
    bool registerOnce(BusDeadline& deadline);
    static void onSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                         GVariant* parameters, void* tap);

    GDBusConnection* bus_;
    TapCallback callback_;
    ShortcutHold hold_;
    std::vector<int> boundKeys_;
    unsigned subscription_ = 0;
};

}  // namespace hark
