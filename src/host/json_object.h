#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace hark {

// Bytes that go out as a JSON string of their base64 text (a recording's
// audio): the writer encodes them straight into the message.
struct Base64Bytes {
    std::string bytes;

    bool operator==(const Base64Bytes&) const = default;
};

// One JSON value of a command or message. Inbound commands may carry
// floating-point numbers; outbound messages use strings, integers, booleans
// and base64 bytes only.
using JsonValue = std::variant<std::string, std::int64_t, bool, double, Base64Bytes>;

using JsonObject = std::map<std::string, JsonValue>;

}  // namespace hark
