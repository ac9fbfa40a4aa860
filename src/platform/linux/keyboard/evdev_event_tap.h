#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/event_tap.h"
#include "platform/linux/keyboard/input_device.h"
#include "platform/linux/keyboard/key_translation.h"

namespace hark {

// The keyboard tap read from the kernel's input devices: every keyboard
// node (`event*`) in the device directory that this process may open, read
// on the GLib main loop without a grab, so the keys still reach the
// compositor as ever. It works on every compositor, and needs read access
// to the nodes (the `input` group). Nodes that come and go are followed by
// inotify on the directory (no udev daemon needed; a node whose permissions
// are set after it appeared is tried again on that change). Held keys are
// kept per device; when a device goes away, its keys count as released.
class EvdevEventTap final : public EventTap {
public:
    static constexpr const char* kDeviceDirectory = "/dev/input";

    // Nothing when the directory cannot be watched, or when no keyboard can
    // be read now and some event node is out of this process's reach (no
    // node at all, or missing permission): the keys cannot be watched.
    static std::unique_ptr<EvdevEventTap> create(const std::string& directory,
                                                 std::unique_ptr<InputDeviceInspector> inspector,
                                                 TapCallback callback);
    ~EvdevEventTap() override;

    // Delivery is on from the start; nothing to turn on.
    void enable() override {}

    // The names of the nodes read now, in name order.
    std::vector<std::string> watchedDevices() const;

private:
    struct Device;
    enum class Opened { kKeyboard, kIgnored, kUnreadable, kAlready };

    EvdevEventTap(std::string directory, std::unique_ptr<InputDeviceInspector> inspector, TapCallback callback);
    bool watchDirectory();
    Opened open(const std::string& node);
    void drop(const std::string& node);
    void readDirectoryChanges();
    bool readDevice(Device& device);  // false when the device is gone
    void forget(Device& device);
    void key(Device& device, unsigned code, bool down);
    void resync(Device& device);
    void deliver(const std::optional<TapEvent>& event);

    static int readDirectory(int fd, unsigned condition, void* tap);
    static int readable(int fd, unsigned condition, void* device);

    std::string directory_;
    std::unique_ptr<InputDeviceInspector> inspector_;
    TapCallback callback_;
    KeyTranslator translator_;
    std::map<std::string, std::unique_ptr<Device>> devices_;
    std::set<std::string> ignored_;  // identified, and not keyboards to read
    int nextDeviceId_ = 1;
    int inotify_ = -1;
    unsigned directorySource_ = 0;
};

}  // namespace hark
