/*
 * Reads keyboards from the kernel's event nodes on the GLib main loop and turns their records into
 * tap events. create() starts an inotify watch and then opens the nodes already present; later
 * changes in the directory open or drop single nodes. Bytes from a node pass through its
 * InputEventStream, which calls back into key() or resync(), and the shared KeyTranslator decides
 * whether callback_ hears of the change. Each entry in devices_ stands for one open descriptor and
 * one loop source, which end along with it.
 */
#include "platform/linux/keyboard/evdev_event_tap.h"

#include "platform/linux/keyboard/evdev_keys.h"
#include "platform/linux/keyboard/input_event_stream.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>

namespace hark {

// GLib and the two stream callbacks hold this object's address, so it must stay where it was made;
// devices_ keeps it behind a unique_ptr. Nothing is released on destruction: the code that erases
// the entry closes fd and ends the source.
struct EvdevEventTap::Device {
    Device(EvdevEventTap& tap, std::string node, int id, int fd)
        : tap(tap), node(std::move(node)), id(id), fd(fd),
          stream({[this](unsigned code, bool down) { this->tap.key(*this, code, down); },
                  [this] { this->tap.resync(*this); }}) {}

    EvdevEventTap& tap;
    std::string node;
    int id;  // the translator's source device
    int fd;
    guint source = 0;
    InputEventStream stream;
};

namespace {

bool isEventNode(std::string_view name) { return name.starts_with("event"); }

constexpr std::uint32_t kNodeAppears = IN_CREATE | IN_ATTRIB | IN_MOVED_TO;
constexpr std::uint32_t kNodeGoes = IN_DELETE | IN_MOVED_FROM;

}  // namespace

std::unique_ptr<EvdevEventTap> EvdevEventTap::create(const std::string& directory,
                                                     std::unique_ptr<InputDeviceInspector> inspector,
                                                     TapCallback callback) {
    std::unique_ptr<EvdevEventTap> tap(new EvdevEventTap(directory, std::move(inspector), std::move(callback)));
    // The watch comes before the listing, so a node that appears in between is still reported by
    // inotify. If the listing has it as well, the second open() returns kAlready.
    if (!tap->watchDirectory()) return nullptr;

    DIR* entries = opendir(directory.c_str());
    if (!entries) return nullptr;
    std::vector<std::string> nodes;
    while (const dirent* entry = readdir(entries)) {
        if (isEventNode(entry->d_name)) nodes.emplace_back(entry->d_name);
    }
    closedir(entries);

    int keyboards = 0, unreadable = 0;
    for (const std::string& node : nodes) {
        const Opened opened = tap->open(node);
        keyboards += opened == Opened::kKeyboard;
        unreadable += opened == Opened::kUnreadable;
    }
    // With no keyboard yet, the watch is only worth keeping when every node
    // could be read: then a keyboard plugged in later can be too.
    if (keyboards == 0 && (nodes.empty() || unreadable > 0)) return nullptr;
    return tap;
}

EvdevEventTap::EvdevEventTap(std::string directory, std::unique_ptr<InputDeviceInspector> inspector,
                             TapCallback callback)
    : directory_(std::move(directory)), inspector_(std::move(inspector)), callback_(std::move(callback)) {
    for (unsigned code = 0; code <= KEY_MAX; ++code) {
        // The highest code, KEY_MAX (0x2ff), becomes 0x2ff + 8 = 0x307, the last index of the
        // translator's 0x308 roles.
        if (isKeyboardKey(code)) translator_.setRole(translatorKeycode(code), evdevKeyRole(code));
    }
}

EvdevEventTap::~EvdevEventTap() {
    for (auto& [node, device] : devices_) {
        // The source goes before its descriptor is closed, so the loop does not poll a number that
        // is closed or in use again. Keys still held are not reported as released here.
        g_source_remove(device->source);
        close(device->fd);
    }
    if (directorySource_ != 0) g_source_remove(directorySource_);
    if (inotify_ >= 0) close(inotify_);
}

std::vector<std::string> EvdevEventTap::watchedDevices() const {
    std::vector<std::string> nodes;
    for (const auto& [node, device] : devices_) nodes.push_back(node);
    return nodes;
}

bool EvdevEventTap::watchDirectory() {
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) return false;
    if (inotify_add_watch(inotify_, directory_.c_str(), kNodeAppears | kNodeGoes | IN_ONLYDIR) < 0) return false;
    directorySource_ = g_unix_fd_add(inotify_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&readDirectory), this);
    return true;
}

EvdevEventTap::Opened EvdevEventTap::open(const std::string& node) {
    if (devices_.contains(node)) return Opened::kAlready;
    const std::string path = directory_ + "/" + node;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The node is not put in ignored_, so a later attribute change leads to another try.
    if (fd < 0) return Opened::kUnreadable;
    const std::optional<InputDeviceIdentity> identity = inspector_->identify(fd);
    if (!identity || !isWatchedKeyboard(*identity)) {
        close(fd);
        // Remembered by name, so attribute changes do not open the device again. drop() clears the
        // name, since the next device may get the same one.
        ignored_.insert(node);
        return Opened::kIgnored;
    }
    ignored_.erase(node);
    // Every opened keyboard gets a new id, so one plugged in again under the same name shares no
    // held keys with its earlier self.
    auto device = std::make_unique<Device>(*this, node, nextDeviceId_++, fd);
    device->source = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                   reinterpret_cast<GUnixFDSourceFunc>(&readable), device.get());
    devices_.emplace(node, std::move(device));
    return Opened::kKeyboard;
}

void EvdevEventTap::drop(const std::string& node) {
    ignored_.erase(node);
    const auto found = devices_.find(node);
    if (found == devices_.end()) return;
    g_source_remove(found->second->source);
    forget(*found->second);
    devices_.erase(found);
}

// Closes the descriptor and reports the modifiers that no other keyboard holds as released. The
// source and the entry in devices_ are left to the caller, because drop() and readable() end the
// source in different ways.
void EvdevEventTap::forget(Device& device) {
    close(device.fd);
    for (const TapEvent& event : translator_.releaseAll(device.id)) callback_(event);
}

int EvdevEventTap::readDirectory(int fd, unsigned, void* data) {
    auto* tap = static_cast<EvdevEventTap*>(data);
    (void)fd;
    tap->readDirectoryChanges();
    return G_SOURCE_CONTINUE;
}

void EvdevEventTap::readDirectoryChanges() {
    alignas(inotify_event) std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t length = read(inotify_, buffer.data(), buffer.size());
        if (length <= 0) {
            if (length < 0 && errno == EINTR) continue;
            return;
        }
        for (ssize_t at = 0; at < length;) {
            const auto* change = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // Records vary in size: len counts the name with its padding, so the next record
            // starts that far past the fixed part.
            at += static_cast<ssize_t>(sizeof(inotify_event) + change->len);
            if (change->len == 0 || !isEventNode(change->name)) continue;
            const std::string node = change->name;
            if (change->mask & kNodeGoes) drop(node);
            if (change->mask & kNodeAppears && !ignored_.contains(node)) open(node);
        }
    }
}

int EvdevEventTap::readable(int, unsigned, void* data) {
    auto* device = static_cast<Device*>(data);
    EvdevEventTap& tap = device->tap;
    if (tap.readDevice(*device)) return G_SOURCE_CONTINUE;
    // Unplugged (ENODEV) or the stream ended: the source goes with this
    // return, the device with its entry.
    const std::string node = device->node;
    // The erase below destroys device, which is why its name was copied first and why nothing
    // after it touches device.
    tap.forget(*device);
    tap.devices_.erase(node);
    return G_SOURCE_REMOVE;
}

bool EvdevEventTap::readDevice(Device& device) {
    // A bounded number of reads per turn, so a flooding device cannot keep
    // the main loop from the rest of its work.
    std::array<char, 64 * sizeof(input_event)> buffer;
    // At most 16 reads of 64 records, so 1024 records a turn; what is left keeps the descriptor
    // readable and the loop calls again.
    for (int reads = 0; reads < 16; ++reads) {
        const ssize_t length = read(device.fd, buffer.data(), buffer.size());
        if (length > 0) {
            device.stream.feed(buffer.data(), static_cast<std::size_t>(length));
            continue;
        }
        if (length < 0 && errno == EINTR) continue;
        // EAGAIN means the device is drained for now; end of file (0) and other errors mean it is
        // gone.
        return length < 0 && errno == EAGAIN;
    }
    return true;
}

void EvdevEventTap::key(Device& device, unsigned code, bool down) {
    if (!isKeyboardKey(code)) return;
    const unsigned keycode = translatorKeycode(code);
    deliver(down ? translator_.press(device.id, keycode) : translator_.release(device.id, keycode));
}

void EvdevEventTap::resync(Device& device) {
    const std::optional<std::set<unsigned>> held = inspector_->heldKeys(device.fd);
    // Without an answer the real state is unknown, so this device's modifiers count as up instead
    // of possibly staying down for good.
    if (!held) {
        for (const TapEvent& event : translator_.releaseAll(device.id)) callback_(event);
        return;
    }
    // Only held modifiers are state; a key pressed and lost in the overflow
    // is not reported late.
    for (unsigned code = 0; code <= KEY_MAX; ++code) {
        if (!isKeyboardKey(code) || !evdevKeyRole(code).modifier) continue;
        const unsigned keycode = translatorKeycode(code);
        const bool down = held->contains(code);
        // If left Shift was let go during the overflow, held lacks it while heldOn() is still
        // true, so release() runs. Where both agree, nothing is sent.
        if (down == translator_.heldOn(device.id, keycode)) continue;
        deliver(down ? translator_.press(device.id, keycode) : translator_.release(device.id, keycode));
    }
}

void EvdevEventTap::deliver(const std::optional<TapEvent>& event) {
    if (event) callback_(*event);
}

}  // namespace hark
