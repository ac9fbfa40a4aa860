/*
 * Decides from a device's identity alone whether its keys are to be read.
 */
#include "platform/linux/keyboard/input_device.h"

#include <linux/input.h>

namespace hark {

bool isWatchedKeyboard(const InputDeviceIdentity& device) {
    return device.keyboardKeys && !device.createdByUinput && device.bus != BUS_VIRTUAL;
}

}  // namespace hark
