/*
 * Turns a JsonObject into one line of JSON text, with keys in the map's sorted order. Strings are
 * copied in long plain runs, broken only where a byte needs an escape or is not well-formed UTF-8.
 * serialise and serialiseInto build the whole message in one string, while serialiseAroundStreams
 * leaves gaps where the streamed audio belongs. A number that is not finite makes each of them
 * fail.
 */
#include "host/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "host/streamed_base64.h"
#include "text/base64.h"
#include "text/utf8.h"

namespace hark {

namespace {

// Bytes that cannot be copied as they stand.
constexpr std::array<bool, 256> kNeedsCare = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    // These bytes are not escaped; they are flagged so that appendString checks them as UTF-8
    // before copying.
    for (int c = 0x80; c < 0x100; ++c) table[c] = true;
    table['"'] = table['\\'] = table['/'] = true;
    return table;
}();

// Index of the first byte at or after `i` that cannot be copied as it
// stands. Long base64 replies are almost all plain bytes, so this looks at
// 16 or 8 bytes at a time. In the word-wide form each mask flags the lowest
// matching byte exactly; borrows can only flag bytes above a true match.
std::size_t nextNeedingCare(std::string_view text, std::size_t i) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    // XOR with a repeated character turns its matches into zero bytes, which this finds: 0x00 -
    // 0x01 borrows to 0xFF and sets the high bit, while `~v` rules out bytes that had it set
    // already.
    const auto zeroBytes = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), slash = _mm_set1_epi8('/');
    const __m128i space = _mm_set1_epi8(0x20);
    while (i + 16 <= text.size()) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        // Signed compare: bytes from 0x80 up count as negative, so below space.
        const __m128i care = _mm_or_si128(
            _mm_or_si128(_mm_cmplt_epi8(bytes, space), _mm_cmpeq_epi8(bytes, quote)),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, backslash), _mm_cmpeq_epi8(bytes, slash)));
        // Bit n of the mask stands for byte n, so the lowest set bit is the first match.
        if (const int mask = _mm_movemask_epi8(care)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
        i += 16;
    }
#endif
    while (i + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        // Subtracting 0x20 sets the high bit of a control byte: 0x1F becomes 0xFF, while 0x20
        // becomes 0. A lowest flag at bit 23 gives 23 / 8 = byte 2, which is the third byte in
        // memory only because the word was loaded in little-endian order.
        const std::uint64_t care = ((word - ones * 0x20) & ~word & highs) | (word & highs) |
                                   zeroBytes(word ^ (ones * '"')) | zeroBytes(word ^ (ones * '\\')) |
                                   zeroBytes(word ^ (ones * '/'));
        if (care != 0) return i + static_cast<std::size_t>(__builtin_ctzll(care)) / 8;
        i += 8;
    }
    while (i < text.size() && !kNeedsCare[static_cast<unsigned char>(text[i])]) ++i;
    return i;
}

void appendEscaped(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '/': out += "\\/"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: {
            constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
}

void appendString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t start = 0;  // first byte not yet copied
    std::size_t i = 0;
    while ((i = nextNeedingCare(text, i)) < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.append(text, start, i - start);
            appendEscaped(out, c);
            start = ++i;
            continue;
        }
        std::size_t skip = 0;
        // A well-formed sequence stays in the pending run: `i` passes it but `start` does not
        // move, so it is copied with the plain bytes around it.
        if (const std::size_t length = utf8SequenceLength(text.substr(i), skip)) {
            i += length;
            continue;
        }
        out.append(text, start, i - start);
        // This is U+FFFD in UTF-8, written once for the `skip` bytes it replaces. The loop
        // advances here only by `skip`, so it must be at least one.
        out += "\xEF\xBF\xBD";
        i += skip;
        start = i;
    }
    out.append(text, start, text.size() - start);
    out += '"';
}

template <typename Number>
void appendNumber(std::string& out, Number value) {
    // The longest 64-bit integer takes 20 characters and the longest shortest-form double 24, so
    // the conversion cannot run out of room and its error code is not tested.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

bool appendValue(std::string& out, const JsonValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        appendString(out, *text);
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        appendNumber(out, *integer);
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        out += *flag ? "true" : "false";
    } else if (const auto* audio = std::get_if<Base64Bytes>(&value)) {
        out += '"';
        appendBase64JsonEscaped(out, audio->bytes);
        out += '"';
    } else if (const auto* streamed = std::get_if<StreamedBase64>(&value)) {
        out += '"';
        // A null `chunks` gives an empty string, not a failure.
        if (streamed->chunks) encodeStreamedBase64(*streamed->chunks, [&out](std::string_view text) { out += text; });
        out += '"';
    } else {
        const double number = std::get<double>(value);
        // JSON has no way to write infinity or NaN.
        if (!std::isfinite(number)) return false;
        appendNumber(out, number);
    }
    return true;
}

// Only a hint for reserve: a low guess costs a reallocation, not correctness. Base64 is counted
// twice over to leave room for escaping, while a streamed value counts as a mere 24 bytes whatever
// its length.
std::size_t estimatedSize(const JsonObject& object) {
    std::size_t size = 2;
    for (const auto& [key, value] : object) {
        size += key.size() + 4;
        if (const auto* text = std::get_if<std::string>(&value)) size += text->size() + text->size() / 32 + 2;
        else if (const auto* audio = std::get_if<Base64Bytes>(&value)) size += 2 * base64Length(audio->bytes.size()) + 6;
        else size += 24;
    }
    return size;
}

}  // namespace

// On false, `out` is left with the text written so far and must not be sent. Clearing rather than
// replacing the string lets a caller reuse its capacity.
bool serialiseInto(const JsonObject& object, std::string& out) {
    out.clear();
    out.reserve(estimatedSize(object));
    out += '{';
    bool first = true;
    for (const auto& [key, value] : object) {
        if (!first) out += ',';
        first = false;
        appendString(out, key);
        out += ':';
        if (!appendValue(out, value)) return false;
    }
    out += '}';
    return true;
}

// There is one more text than there are streams, and stream n goes between texts n and n + 1: an
// object with a streamed "a" and "b" of 1 gives {"a":" and ","b":1} around one stream. The stream
// pointers are borrowed, so `object` must outlive their use.
bool serialiseAroundStreams(const JsonObject& object, std::vector<std::string>& texts,
                            std::vector<const ByteChunks*>& streams) {
    texts.assign(1, "{");
    streams.clear();
    bool first = true;
    for (const auto& [key, value] : object) {
        // Fetched anew for each entry, because emplace_back below starts a new last text and may
        // move the others.
        std::string& out = texts.back();
        if (!first) out += ',';
        first = false;
        appendString(out, key);
        out += ':';
        if (const auto* streamed = std::get_if<StreamedBase64>(&value); streamed && streamed->chunks) {
            out += '"';
            streams.push_back(streamed->chunks.get());
            texts.emplace_back("\"");
        } else if (!appendValue(out, value)) {
            return false;
        }
    }
    texts.back() += '}';
    return true;
}

std::optional<std::string> serialise(const JsonObject& object) {
    std::string out;
    if (!serialiseInto(object, out)) return std::nullopt;
    return out;
}

}  // namespace hark
