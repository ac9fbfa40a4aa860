/*
 * Runs isWatchedKeyboard over a table of device identities, each with the answer expected, and
 * prints the case's description when one fails.
 */
#include "platform/linux/keyboard/input_device.h"

#include <gtest/gtest.h>
#include <linux/input.h>

namespace hark {
namespace {

struct DeviceCase {
    const char* what;
    InputDeviceIdentity identity;
    bool watched;
};

class WatchedKeyboard : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(WatchedKeyboard, FollowsTheRule) {
    EXPECT_EQ(isWatchedKeyboard(GetParam().identity), GetParam().watched) << GetParam().what;
}

// Neither the bus nor the last flag is enough alone. The uinput device reports BUS_USB and is
// refused for its last flag, the only difference in kind from the USB keyboard; the remote
// keyboard has that flag clear and is refused for BUS_VIRTUAL. The mouse fails on the first flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchedKeyboard,
    ::testing::Values(DeviceCase{"USB keyboard", {"Logitech USB Keyboard", BUS_USB, true, false}, true},
                      DeviceCase{"laptop keyboard", {"AT Translated Set 2 keyboard", BUS_I8042, true, false}, true},
                      DeviceCase{"Bluetooth keyboard", {"MX Keys", BUS_BLUETOOTH, true, false}, true},
                      DeviceCase{"power button", {"Power Button", BUS_HOST, true, false}, true},
                      DeviceCase{"mouse", {"USB Optical Mouse", BUS_USB, false, false}, false},
                      DeviceCase{"uinput claiming USB", {"ydotoold virtual device", BUS_USB, true, true}, false},
                      DeviceCase{"virtual bus", {"remote keyboard", BUS_VIRTUAL, true, false}, false}));

}  // namespace
}  // namespace hark
