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

// The ways the escaped encoder can run: plain C++, SSSE3 (16 characters a
// step) and AVX2 (32). All give the same bytes.
enum class Base64Path { scalar, ssse3, avx2 };

// Whether this CPU can take `path`.
bool base64PathAvailable(Base64Path path);

// The bytes `encodeBase64JsonEscaped` may write for `byteCount` input bytes:
// every character escaped, and the vector paths' whole-register stores.
constexpr std::size_t base64JsonEscapedRoom(std::size_t byteCount) { return 2 * base64Length(byteCount) + 64; }

// Writes the base64 text of `length` bytes at `from` to `to`, each "/" as
// "\/", with padding; returns the end of the text. Bytes past the end, up to
// `base64JsonEscapedRoom(length)` in all, may be overwritten. Takes the
// fastest path this CPU has.
char* encodeBase64JsonEscaped(const unsigned char* from, std::size_t length, char* to);

// The same on a given path, which must be available.
char* encodeBase64JsonEscaped(Base64Path path, const unsigned char* from, std::size_t length, char* to);

}  // namespace hark
