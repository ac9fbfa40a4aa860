#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hark {

// Length of the base64 text of `byteCount` bytes (standard alphabet, "="
// padding, no line breaks).
constexpr std::size_t base64Length(std::size_t byteCount) { return (byteCount + 2) / 3 * 4; }

// Appends the base64 text of `bytes`.
void appendBase64(std::string& out, std::string_view bytes);

// Appends the base64 text of `bytes` as it stands inside a JSON string, each
// "/" written as "\/", in one pass. Reserves room for the worst case first, so
// `out` grows at most once (the room past what is used is never touched).
void appendBase64JsonEscaped(std::string& out, std::string_view bytes);

}  // namespace hark
