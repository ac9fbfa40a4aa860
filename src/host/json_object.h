#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace hark {

// One JSON value of a command or message. Inbound commands may carry
// floating-point numbers; outbound messages use strings, integers and
// booleans only.
using JsonValue = std::variant<std::string, std::int64_t, bool, double>;

using JsonObject = std::map<std::string, JsonValue>;

}  // namespace hark
