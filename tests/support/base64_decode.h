#pragma once

#include <string>
#include <string_view>

namespace hark::testing {

// The bytes of standard base64 text ("=" padding); stops at the first "=".
std::string decodeBase64(std::string_view text);

}  // namespace hark::testing
