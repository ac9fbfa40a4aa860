/*
 * Encodes bytes as base64, either plain or with each "/" escaped for JSON. The append functions
 * grow a string chunk by chunk, while encodeBase64JsonEscaped() writes straight into the caller's
 * memory. Escaped output goes through an encoder picked once for the processor, whose vector
 * kernel leaves its remainder to the scalar code; plain output uses the scalar code alone. The
 * scalar code looks up 12 bits at a time in tables built at compile time.
 */
#include "text/base64.h"

#include "text/base64_x86.h"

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
            // The longest entry is 4095, two slashes, which gives four bytes when escaped; plain
            // entries have length 2.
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
        // "Man" gives 0x4D616E: the high half 0x4D6 yields "TW" and the low half 0x16E yields
        // "Fu".
        const std::uint32_t n = std::uint32_t{from[i]} << 16 | std::uint32_t{from[i + 1]} << 8 | from[i + 2];
        const CharPair& high = pairs[n >> 12];
        const CharPair& low = pairs[n & 0xFFF];
        // Copies four bytes whatever the length, which avoids a branch; the next write covers the
        // surplus. A group touches at most 8 bytes from its start, so the output needs that
        // worst-case room even when little is escaped.
        std::memcpy(to, high.bytes, 4);
        to += high.length;
        std::memcpy(to, low.bytes, 4);
        to += low.length;
    }
    return to;
}

// The last one or two bytes, with "=" padding.
template <bool escapeSlash>
char* encodeTail(const unsigned char* from, std::size_t rest, char* to) {
    if (rest == 0) return to;
    std::uint32_t n = std::uint32_t{from[0]} << 16;
    if (rest == 2) n |= std::uint32_t{from[1]} << 8;
    for (std::size_t k = 0; k < 4; ++k) {
        // One byte gives two characters and two "=", two bytes give three and one. For "M", n is
        // 0x4D0000, the indexes are 19 and 16, and the result is "TQ==".
        if (k > rest) {
            *to++ = '=';
            continue;
        }
        const char c = kAlphabet[n >> (18 - 6 * k) & 63];
        if (escapeSlash && c == '/') *to++ = '\\';
        *to++ = c;
    }
    return to;
}

template <bool escapeSlash>
char* encodeAll(const unsigned char* from, std::size_t length, char* to) {
    // Rounds down to full groups of three: 8 bytes split into 6 and a tail of 2.
    const std::size_t whole = length / 3 * 3;
    to = encodeWhole<escapeSlash>(from, whole, to);
    return encodeTail<escapeSlash>(from + whole, length - whole, to);
}

using EscapedEncoder = char* (*)(const unsigned char*, std::size_t, char*);

#ifdef HARK_BASE64_X86
template <const unsigned char* (*kernel)(const unsigned char*, const unsigned char*, char*&)>
char* encodeVector(const unsigned char* from, std::size_t length, char* to) {
    // The kernel moves `to` past what it wrote and returns the first byte it did not encode. It
    // has to stop on a multiple of three, since the scalar code starts a new group there.
    const unsigned char* rest = kernel(from, from + length, to);
    return encodeAll<true>(rest, length - static_cast<std::size_t>(rest - from), to);
}
#endif

// Does not ask whether the processor can run the path; callers check base64PathAvailable() first.
// In a build without the x86 kernels every path gives the scalar encoder.
EscapedEncoder encoderFor(Base64Path path) {
#ifdef HARK_BASE64_X86
    if (path == Base64Path::avx2) return encodeVector<base64_x86::encodeAvx2>;
    if (path == Base64Path::ssse3) return encodeVector<base64_x86::encodeSsse3>;
#else
    (void)path;
#endif
    return encodeAll<true>;
}

EscapedEncoder fastestEncoder() {
    static const EscapedEncoder fastest = [] {
        // Tried from widest to narrowest; the static keeps the choice, so the processor is asked
        // only on the first call.
        for (const Base64Path path : {Base64Path::avx2, Base64Path::ssse3}) {
            if (base64PathAvailable(path)) return encoderFor(path);
        }
        return encoderFor(Base64Path::scalar);
    }();
    return fastest;
}

template <bool escapeSlash>
void encode(std::string& out, std::string_view bytes) {
    // A multiple of three, so that padding can appear only after the last chunk.
    constexpr std::size_t chunk = 3 * 1024;  // input bytes per step
    // Room for the worst case, taken once. The string's length follows the
    // writing step by step, so only bytes about to be written are ever
    // touched (a string zero-fills what it grows by).
    out.reserve(out.size() + base64JsonEscapedRoom(bytes.size()));
    std::size_t end = out.size();
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    // The i == 0 case lets empty input through once, with length 0, and the break below then ends
    // the loop.
    for (std::size_t i = 0; i < bytes.size() || i == 0; i += chunk) {
        const std::size_t length = std::min(chunk, bytes.size() - i);
        // Sized for the worst case of this chunk; the next round, or the final resize, cuts off
        // what was not used.
        out.resize(end + base64JsonEscapedRoom(length));
        char* to = out.data() + end;
        to = escapeSlash ? fastestEncoder()(from + i, length, to) : encodeAll<false>(from + i, length, to);
        end = static_cast<std::size_t>(to - out.data());
        if (length == 0) break;
    }
    out.resize(end);
}

}  // namespace

void appendBase64(std::string& out, std::string_view bytes) { encode<false>(out, bytes); }

void appendBase64JsonEscaped(std::string& out, std::string_view bytes) { encode<true>(out, bytes); }

bool base64PathAvailable(Base64Path path) {
#ifdef HARK_BASE64_X86
    if (path == Base64Path::avx2) return __builtin_cpu_supports("avx2");
    if (path == Base64Path::ssse3) return __builtin_cpu_supports("ssse3");
#endif
    return path == Base64Path::scalar;
}

// Appends no terminating null and returns the position just past the last character. The caller
// provides the worst-case room.
char* encodeBase64JsonEscaped(const unsigned char* from, std::size_t length, char* to) {
    return fastestEncoder()(from, length, to);
}

char* encodeBase64JsonEscaped(Base64Path path, const unsigned char* from, std::size_t length, char* to) {
    return encoderFor(path)(from, length, to);
}

}  // namespace hark
