/*
 * Drives the event tap without input hardware: named pipes in a temporary directory take the place
 * of device nodes, and a fake inspector answers what is asked about each open descriptor. A test
 * plugs devices, starts the tap and sends input_event records; the tap passes its events to a
 * HotkeyWatcher, whose JSON lines land in a fake standard output where keys() reads them. Input
 * and directory changes are served by GLib's default main loop, so their effects show only after
 * settle() has run it.
 */
#include "platform/linux/keyboard/evdev_event_tap.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "hotkey/hotkey_watcher.h"
#include "support/fakes.h"

namespace hark {
namespace {

namespace fs = std::filesystem;
using testing::FakeStandardOutput;

const InputDeviceIdentity kKeyboard{"AT Translated Set 2 keyboard", BUS_I8042, true, false};
const InputDeviceIdentity kMouse{"USB Optical Mouse", BUS_USB, false, false};
const InputDeviceIdentity kUinputKeyboard{"ydotoold virtual device", BUS_USB, true, true};

// What the fake inspector knows, by the inode of each fake node.
struct FakeHardware {
    // Keyed by inode because the inspector is given only a descriptor: the inode is what links it
    // to the path that plug() created.
    std::map<ino_t, InputDeviceIdentity> identities;
    std::map<ino_t, std::set<unsigned>> held;
    // When false, heldKeys() fails for every device, not just one.
    bool stateReadable = true;
};

class FakeInspector final : public InputDeviceInspector {
public:
    explicit FakeInspector(std::shared_ptr<FakeHardware> hardware) : hardware_(std::move(hardware)) {}

    std::optional<InputDeviceIdentity> identify(int fd) override {
        const auto found = hardware_->identities.find(inode(fd));
        if (found == hardware_->identities.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::set<unsigned>> heldKeys(int fd) override {
        if (!hardware_->stateReadable) return std::nullopt;
        // A device without an entry gets an empty set here, so it counts as holding nothing until
        // setHeld() says otherwise.
        return hardware_->held[inode(fd)];
    }

private:
    static ino_t inode(int fd) {
        struct stat node {};
        fstat(fd, &node);
        return node.st_ino;
    }
    std::shared_ptr<FakeHardware> hardware_;
};

// Runs the main loop until every ready source has been served: what was
// written to a pipe or done to the directory is readable at once.
void settle() {
    // Stops after three turns in a row that dispatched nothing; a turn that served something sets
    // the count back to 0. The turns never block, so an idle loop returns at once.
    for (int idle = 0; idle < 3;) idle = g_main_context_iteration(nullptr, FALSE) ? 0 : idle + 1;
}

// A device directory of FIFOs: each "device" is a named pipe the test
// writes real input_event records into.
class FakeDeviceDirectory {
public:
    FakeDeviceDirectory() {
        std::string pattern = (fs::temp_directory_path() / "hark-input-XXXXXX").string();
        // mkdtemp writes the final name over the X's, so it needs the string's own mutable buffer.
        path_ = mkdtemp(pattern.data());
    }
    ~FakeDeviceDirectory() {
        for (auto& [name, fd] : writers_) close(fd);
        fs::remove_all(path_);
    }

    const std::string& path() const { return path_; }
    std::shared_ptr<FakeHardware> hardware = std::make_shared<FakeHardware>();

    // Works before start(), when the tap finds the node as it is created, and after it, when the
    // next settle() lets the tap notice the new node. The loop does not run in here, so the
    // identity is recorded before the tap can ask for it. A failed ASSERT leaves only this
    // function, not the test.
    void plug(const std::string& node, const InputDeviceIdentity& identity) {
        const std::string file = path_ + "/" + node;
        ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        hardware->identities[info.st_ino] = identity;
        inodes_[node] = info.st_ino;
        // Read and write: the test holds the writing end open from the start.
        writers_[node] = open(file.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writers_[node], 0);
    }
    // The node goes and its stream ends, as when a keyboard is unplugged.
    void unplug(const std::string& node) {
        // Both the removal and the end of the stream are pending when this returns; the tap learns
        // of them in the next settle().
        fs::remove(path_ + "/" + node);
        endStream(node);
    }
    // Only the stream ends (the kernel's ENODEV), the node stays a while.
    void endStream(const std::string& node) {
        // A reader of a FIFO sees its end once no writer has it open. Erasing the entry makes a
        // later send() to this node throw from at() instead of writing to a closed descriptor.
        close(writers_.at(node));
        writers_.erase(node);
    }
    // Writes the event and the SYN_REPORT that closes its packet in one call, as a device's reader
    // expects them. After SYN_DROPPED that report also marks where the lost stretch ends.
    void send(const std::string& node, unsigned short type, unsigned short code, int value) {
        input_event records[2]{};
        records[0].type = type;
        records[0].code = code;
        records[0].value = value;
        records[1].type = EV_SYN;
        records[1].code = SYN_REPORT;
        ASSERT_EQ(write(writers_.at(node), records, sizeof records), static_cast<ssize_t>(sizeof records));
        // Each key is served before the next, as a person's keys on two
        // keyboards are; the loop serves ready devices in its own order.
        settle();
    }
    // The value of an EV_KEY record is 1 for a press, 2 for an autorepeat and 0 for a release.
    void press(const std::string& node, unsigned short code) { send(node, EV_KEY, code, 1); }
    void repeat(const std::string& node, unsigned short code) { send(node, EV_KEY, code, 2); }
    void release(const std::string& node, unsigned short code) { send(node, EV_KEY, code, 0); }
    // Sends no event: the tap can find out only by asking the inspector, as it does after an
    // overflow.
    void setHeld(const std::string& node, std::set<unsigned> keys) { hardware->held[inodes_.at(node)] = keys; }

private:
    std::string path_;
    std::map<std::string, int> writers_;
    std::map<std::string, ino_t> inodes_;
};

class EvdevEventTapTest : public ::testing::Test {
protected:
    bool start() {
        tap = EvdevEventTap::create(devices.path(), std::make_unique<FakeInspector>(devices.hardware),
                                    [this](const TapEvent& event) -> const TapEvent& {
                                        return watcher.callback(event);
                                    });
        return tap != nullptr;
    }

    // Returns every key since the test began, not just the new ones, so successive expectations in
    // a test grow.
    std::vector<std::string> keys() {
        settle();
        std::vector<std::string> seen;
        for (const std::string& line : out.lines()) seen.push_back(nlohmann::json::parse(line)["key"]);
        return seen;
    }

    FakeDeviceDirectory devices;
    FakeStandardOutput out;
    MessageChannel channel{out};
    HotkeyWatcher watcher{channel};
    // Declared last, so it is destroyed first, while the watcher its callback uses and the device
    // directory still exist.
    std::unique_ptr<EvdevEventTap> tap;
};

using Keys = std::vector<std::string>;

TEST_F(EvdevEventTapTest, RightAltDownAndUpWithOtherKeysAndTidyWhileHeld) {
    devices.plug("event0", kKeyboard);
    ASSERT_TRUE(start());
    devices.press("event0", KEY_A);  // not held yet: nothing
    devices.release("event0", KEY_A);
    devices.press("event0", KEY_RIGHTALT);
    devices.repeat("event0", KEY_RIGHTALT);
    devices.press("event0", KEY_A);
    devices.repeat("event0", KEY_A);  // a repeat is no new press
    devices.repeat("event0", KEY_A);
    devices.release("event0", KEY_A);
    devices.press("event0", KEY_LEFTSHIFT);  // a modifier is no "other"
    devices.release("event0", KEY_LEFTSHIFT);
    devices.press("event0", KEY_RIGHTMETA);
    devices.release("event0", KEY_RIGHTMETA);
    devices.release("event0", KEY_RIGHTALT);
    // The first press of A comes before right Alt and leaves no line; the second gives the one
    // "other", and right Meta gives "tidy".
    EXPECT_EQ(keys(), (Keys{"down", "other", "tidy", "up"}));
}

TEST_F(EvdevEventTapTest, TwoKeyboardsHoldingRightAltGiveOneDownAndTheLastReleaseUp) {
    devices.plug("event3", kKeyboard);
    devices.plug("event7", kKeyboard);
    ASSERT_TRUE(start());
    EXPECT_EQ(tap->watchedDevices(), (std::vector<std::string>{"event3", "event7"}));
    devices.press("event3", KEY_RIGHTALT);
    devices.press("event7", KEY_RIGHTALT);
    devices.release("event3", KEY_RIGHTALT);
    // event7 still holds right Alt, so the release on event3 gives no "up".
    EXPECT_EQ(keys(), (Keys{"down"}));
    // event3 no longer holds right Alt itself, yet its key counts: the held state is shared by all
    // keyboards.
    devices.press("event3", KEY_X);
    devices.release("event7", KEY_RIGHTALT);
    EXPECT_EQ(keys(), (Keys{"down", "other", "up"}));
}

TEST_F(EvdevEventTapTest, AKeyboardUnpluggedWhileHoldingRightAltReleasesIt) {
    devices.plug("event0", kKeyboard);
    devices.plug("event1", kKeyboard);
    ASSERT_TRUE(start());
    devices.press("event0", KEY_RIGHTALT);
    EXPECT_EQ(keys(), (Keys{"down"}));
    devices.unplug("event0");
    // No release record was sent; the "up" comes from the device going away.
    EXPECT_EQ(keys(), (Keys{"down", "up"}));
    EXPECT_EQ(tap->watchedDevices(), (std::vector<std::string>{"event1"}));
    // Nothing of the gone keyboard stays held: the other one starts afresh.
    devices.press("event1", KEY_RIGHTALT);
    devices.release("event1", KEY_RIGHTALT);
    EXPECT_EQ(keys(), (Keys{"down", "up", "down", "up"}));
}

TEST_F(EvdevEventTapTest, AStreamThatEndsBeforeItsNodeGoesReleasesToo) {
    devices.plug("event0", kKeyboard);
    devices.plug("event1", kKeyboard);
    ASSERT_TRUE(start());
    devices.press("event0", KEY_RIGHTALT);
    devices.press("event1", KEY_RIGHTALT);
    devices.endStream("event0");
    EXPECT_EQ(keys(), (Keys{"down"}));  // event1 still holds it
    EXPECT_EQ(tap->watchedDevices(), (std::vector<std::string>{"event1"}));
    devices.unplug("event1");
    EXPECT_EQ(keys(), (Keys{"down", "up"}));
    EXPECT_TRUE(tap->watchedDevices().empty());
}

TEST_F(EvdevEventTapTest, AKeyboardPluggedInLaterIsRead) {
    devices.plug("event0", kKeyboard);
    ASSERT_TRUE(start());
    devices.plug("event12", kKeyboard);
    settle();
    EXPECT_EQ(tap->watchedDevices(), (std::vector<std::string>{"event0", "event12"}));
    devices.press("event12", KEY_RIGHTALT);
    // The other key may come from a different keyboard than the one holding right Alt.
    devices.press("event0", KEY_B);
    devices.release("event12", KEY_RIGHTALT);
    EXPECT_EQ(keys(), (Keys{"down", "other", "up"}));
}

TEST_F(EvdevEventTapTest, ANodeNameUsedAgainIsANewKeyboard) {
    devices.plug("event4", kKeyboard);
    ASSERT_TRUE(start());
    devices.press("event4", KEY_RIGHTALT);
    EXPECT_EQ(keys(), (Keys{"down"}));
    devices.unplug("event4");
    // The old node goes and the new one appears before the loop runs again, so the tap meets both
    // changes together. It must still release the old keyboard's key and open the new pipe under
    // the same name.
    devices.plug("event4", kKeyboard);
    EXPECT_EQ(keys(), (Keys{"down", "up"}));
    devices.press("event4", KEY_RIGHTALT);
    EXPECT_EQ(keys(), (Keys{"down", "up", "down"}));
}

TEST_F(EvdevEventTapTest, VirtualDevicesAndNonKeyboardsAreNotRead) {
    devices.plug("event0", kKeyboard);
    devices.plug("event1", kUinputKeyboard);
    devices.plug("event2", kMouse);
    ASSERT_TRUE(start());
    // Its last flag is false, unlike kUinputKeyboard's, so here the virtual bus alone has to rule
    // it out.
    devices.plug("event3", {"remote keyboard", BUS_VIRTUAL, true, false});
    devices.plug("event4", kMouse);
    settle();
    EXPECT_EQ(tap->watchedDevices(), (std::vector<std::string>{"event0"}));
    for (const char* node : {"event1", "event3"}) {
        // The tap does not read these pipes, but the write still succeeds: the test's own
        // descriptor is open for reading too, and the pipe buffers the records.
        devices.press(node, KEY_RIGHTALT);
        devices.release(node, KEY_RIGHTALT);
    }
    devices.press("event0", KEY_RIGHTALT);
    devices.press("event1", KEY_A);
    devices.press("event2", BTN_LEFT);
    devices.press("event0", BTN_LEFT);  // a keyboard's own mouse button is no key
    devices.release("event0", KEY_RIGHTALT);
    EXPECT_EQ(keys(), (Keys{"down", "up"}));
}

TEST_F(EvdevEventTapTest, AnOverflowComparesHeldKeysWithTheDevice) {
    devices.plug("event0", kKeyboard);
    ASSERT_TRUE(start());
    devices.press("event0", KEY_RIGHTALT);
    // The release was lost in the kernel's overflow; the device holds nothing.
    devices.send("event0", EV_SYN, SYN_DROPPED, 0);
    // The inspector has no held keys for this node, so the comparison finds right Alt gone and
    // releases it.
    EXPECT_EQ(keys(), (Keys{"down", "up"}));
    // Now the press is lost, and the device holds right Alt.
    devices.setHeld("event0", {KEY_RIGHTALT, KEY_A});
    devices.send("event0", EV_SYN, SYN_DROPPED, 0);
    EXPECT_EQ(keys(), (Keys{"down", "up", "down"}));  // no late "other" for A
    // A device that cannot say releases what it held.
    devices.hardware->stateReadable = false;
    devices.send("event0", EV_SYN, SYN_DROPPED, 0);
    // The held set still lists right Alt, but it cannot be read, so the key is released rather
    // than left stuck down.
    EXPECT_EQ(keys(), (Keys{"down", "up", "down", "up"}));
}

// One directory content and whether a tap must come out of it. "Works" means create() returns a
// tap, not that a keyboard is being read.
struct StartCase {
    const char* what;
    std::vector<std::pair<std::string, std::optional<InputDeviceIdentity>>> nodes;  // nullopt: unreadable
    bool works;
};

class EvdevEventTapStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(EvdevEventTapStart, WorksWhenAKeyboardOrEveryNodeCanBeRead) {
    FakeDeviceDirectory devices;
    for (const auto& [node, identity] : GetParam().nodes) {
        if (identity) {
            devices.plug(node, *identity);
        } else {
            // A node this process cannot open (a link to itself: ELOOP).
            fs::create_symlink(node, devices.path() + "/" + node);
        }
    }
    // Present in every case: a subdirectory beside the nodes must not count as an unreadable one,
    // or the cases with only readable nodes would fail.
    fs::create_directory(devices.path() + "/by-id");
    const auto tap = EvdevEventTap::create(devices.path(), std::make_unique<FakeInspector>(devices.hardware),
                                           [](const TapEvent& event) -> const TapEvent& { return event; });
    EXPECT_EQ(tap != nullptr, GetParam().works) << GetParam().what;
}

// A readable keyboard is enough, whatever else is unreadable. Without one, there must be at least
// one event node and all of them must be readable, since a keyboard may still be plugged in. A
// virtual keyboard counts as readable but not as a keyboard, and "mice" is no event node.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvdevEventTapStart,
    ::testing::Values(StartCase{"no event node", {{"mice", kMouse}}, false},
                      StartCase{"only unreadable nodes", {{"event0", std::nullopt}}, false},
                      StartCase{"a mouse and an unreadable node", {{"event0", kMouse}, {"event1", std::nullopt}}, false},
                      StartCase{"a keyboard and an unreadable node",
                                {{"event0", kKeyboard}, {"event1", std::nullopt}},
                                true},
                      StartCase{"every node readable, no keyboard yet", {{"event0", kMouse}}, true},
                      StartCase{"only a virtual keyboard", {{"event0", kUinputKeyboard}}, true}));

TEST(EvdevEventTapMissing, NoDirectoryNoTap) {
    // The inspector has no hardware behind it and would dereference null if asked, so create() has
    // to give up before it identifies a device.
    EXPECT_EQ(EvdevEventTap::create("/nonexistent/input", std::make_unique<FakeInspector>(nullptr),
                                    [](const TapEvent& event) -> const TapEvent& { return event; }),
              nullptr);
}

}  // namespace
}  // namespace hark
