#pragma once

#include <cstddef>
#include <string_view>

namespace hark {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Decodes the code point at `pos` and moves `pos` past it. A byte that does
// not start a well-formed sequence (overlong forms, surrogates and values
// above U+10FFFF included) gives U+FFFD and moves `pos` by one byte.
// Precondition: pos < text.size().
char32_t decodeUtf8At(std::string_view text, size_t& pos);

// True when every byte belongs to a well-formed UTF-8 sequence.
bool isValidUtf8(std::string_view text);

}  // namespace hark
