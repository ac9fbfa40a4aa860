#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hark {

// Mends, in place and keeping every length, what the JSON reader would take
// wrongly in a line of valid UTF-8: a lone surrogate escape ("\ud800", or a
// high one not followed by a low one) becomes "\ufffd", as ill-formed UTF-8
// becomes U+FFFD; a number beyond double range becomes null padded with
// spaces, so its entry is simply not usable while the line still counts.
// False when the text holds a NUL outside a string, which the reader would
// take for the end of its input: such a line is malformed.
bool repairJsonLine(std::string& text);

// The JSON number `text` (in any form) as an integer when its exact written
// value is whole and at most 2^53 in magnitude, where a double still tells
// every integer apart.
std::optional<std::int64_t> exactSmallInteger(std::string_view text);

}  // namespace hark
