#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace hark {

// One session of GNOME's compositor's own remote-desktop interface
// (org.gnome.Mutter.RemoteDesktop on the session bus, the one GNOME's
// remote-desktop service and its portal backend use): a virtual keyboard
// and the clipboard, with no dialog. Calls are bounded; a failed one
// leaves the session unusable. Signals arrive on the GLib main loop.
class MutterRemoteDesktop {
public:
    // Nullptr when the interface does not answer (not GNOME, or no bus).
    // The connection to the session bus is made within `connectBudget`.
    static std::unique_ptr<MutterRemoteDesktop> start(
        std::chrono::milliseconds connectBudget = std::chrono::milliseconds(600));
    ~MutterRemoteDesktop();
    MutterRemoteDesktop(const MutterRemoteDesktop&) = delete;
    MutterRemoteDesktop& operator=(const MutterRemoteDesktop&) = delete;

    bool usable() const { return usable_; }

    // A key by keysym; mutter finds it in the user's layout.
    void keysym(std::uint32_t keysym, bool down);
    // A key by its evdev code (KEY_V is 47), whatever the current group.
    void keycode(std::uint32_t code, bool down);

    // Offers these types as the clipboard; `transfer` is asked for each
    // request with the type and a pipe to write into (closed by it).
    // `byCompositor` marks mutter's own read at the owner change, the copy
    // it keeps for when the owner goes, which is not an application's.
    // No types gives the clipboard up.
    void offer(const std::vector<std::string>& types);
    // Whether every signal mutter sent while taking the last offer has been
    // handled.
    bool offerSettled() const { return offering_ == 0; }
    using TransferHandler = std::function<void(const std::string& type, int fd, bool byCompositor)>;
    void onTransfer(TransferHandler transfer) { transfer_ = std::move(transfer); }
    // Whether this session owns the clipboard, and the owner's types.
    bool owns() const { return owns_; }
    const std::vector<std::string>& ownerTypes() const { return ownerTypes_; }
    // Times another client took the clipboard from this session.
    std::int64_t lost() const { return lost_; }
    // The read end of a pipe the owner writes `type` into.
    std::optional<int> read(const std::string& type);

private:
    MutterRemoteDesktop() = default;
    bool call(const char* method, GVariant* parameters);
    void handle(const char* name, GVariant* parameters);
    friend struct MutterSignals;

    GDBusConnection* bus_ = nullptr;
    std::string session_;
    unsigned subscription_ = 0;
    bool usable_ = false;
    bool owns_ = false;
    unsigned offering_ = 0;  // an idle source while requests sent before the last offer's reply are to come
    std::vector<std::string> ownerTypes_;
    std::int64_t lost_ = 0;
    TransferHandler transfer_;
};

}  // namespace hark
