#include "text/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace hark {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// For every 12 bits, their two base64 characters as they stand in the output:
// up to four bytes (a "/" becomes "\/") and how many of them count.
struct CharPair {
    char bytes[4];
    std::uint32_t length;
};

template <bool escapeSlash>
constexpr std::array<CharPair, 4096> makePairs() {
    std::array<CharPair, 4096> pairs{};
    for (std::uint32_t bits = 0; bits < 4096; ++bits) {
        CharPair& pair = pairs[bits];
        for (const char c : {kAlphabet[bits >> 6], kAlphabet[bits & 63]}) {
            if (escapeSlash && c == '/') pair.bytes[pair.length++] = '\\';
            pair.bytes[pair.length++] = c;
        }
    }
    return pairs;
}

constexpr auto kPlainPairs = makePairs<false>();
constexpr auto kEscapedPairs = makePairs<true>();

template <bool escapeSlash>
char* encodeWhole(const unsigned char* from, std::size_t length, char* to) {
    const auto& pairs = escapeSlash ? kEscapedPairs : kPlainPairs;
    for (std::size_t i = 0; i < length; i += 3) {
        const std::uint32_t n = std::uint32_t{from[i]} << 16 | std::uint32_t{from[i + 1]} << 8 | from[i + 2];
        const CharPair& high = pairs[n >> 12];
        const CharPair& low = pairs[n & 0xFFF];
        std::memcpy(to, high.bytes, 4);
        to += high.length;
        std::memcpy(to, low.bytes, 4);
        to += low.length;
    }
    return to;
}

template <bool escapeSlash>
void encode(std::string& out, std::string_view bytes) {
    constexpr std::size_t chunk = 3 * 1024;  // input bytes per step
    constexpr std::size_t factor = escapeSlash ? 2 : 1;
    // Room for the worst case, taken once. The string's length follows the
    // writing step by step, so only bytes about to be written are ever
    // touched (a string zero-fills what it grows by).
    out.reserve(out.size() + factor * base64Length(bytes.size()) + 4);
    std::size_t end = out.size();
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += chunk) {
        const std::size_t length = std::min(chunk, whole - i);
        // Every character pair is stored as four bytes: four bytes of slack.
        out.resize(end + factor * length / 3 * 4 + 4);
        end = static_cast<std::size_t>(encodeWhole<escapeSlash>(from + i, length, out.data() + end) - out.data());
    }
    out.resize(end);
    if (const std::size_t rest = bytes.size() - whole) {
        std::uint32_t n = std::uint32_t{from[whole]} << 16;
        if (rest == 2) n |= std::uint32_t{from[whole + 1]} << 8;
        for (std::size_t k = 0; k < 4; ++k) {
            if (k > rest) {
                out += '=';
                continue;
            }
            const char c = kAlphabet[n >> (18 - 6 * k) & 63];
            if (escapeSlash && c == '/') out += '\\';
            out += c;
        }
    }
}

}  // namespace

void appendBase64(std::string& out, std::string_view bytes) { encode<false>(out, bytes); }

void appendBase64JsonEscaped(std::string& out, std::string_view bytes) { encode<true>(out, bytes); }

}  // namespace hark
