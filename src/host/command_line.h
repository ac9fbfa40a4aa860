#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/json_object.h"

namespace hark {

// One accepted command line.
struct Command {
    std::int64_t id = 0;
    std::string cmd;
    // The object's top-level entries with a string, number or boolean value.
    // Nested arrays and objects are checked for syntax and left out: no
    // command takes one.
    JsonObject arguments;
};

// Decodes one line (without its terminator). Nothing when the line is not
// exactly one strict JSON object with an integer "id" and a string "cmd".
//
// "id" must be a JSON number with an integer value in the signed 64-bit
// range. A number written with a fraction or exponent counts when its value
// is a whole number no larger than 2^53 in magnitude (7.0, 1e3), where a
// double still tells every integer apart. Booleans are not numbers.
std::optional<Command> decodeCommand(std::string_view line);

}  // namespace hark
