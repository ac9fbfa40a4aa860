#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace hark::testing {

// The clipboard keepers this program left on `display`: processes run as
// "hark --keep-clipboard" whose DISPLAY is `display`.
std::vector<pid_t> clipboardKeepers(const std::string& display);

}  // namespace hark::testing
