#include "delivery/utf8.h"

namespace hark {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence `lead` starts, and the allowed range of the byte
// after it, which rules out overlong forms, surrogates and values past
// U+10FFFF (the table of well-formed sequences in the Unicode standard).
struct Lead {
    int length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
};

Lead leadOf(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return {2};
    if (byte == 0xE0) return {3, 0xA0, 0xBF};
    if (byte == 0xED) return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {3};
    if (byte == 0xF0) return {4, 0x90, 0xBF};
    if (byte == 0xF4) return {4, 0x80, 0x8F};
    if (byte >= 0xF1 && byte <= 0xF3) return {4};
    return {};
}

}  // namespace

char32_t decodeUtf8At(std::string_view text, size_t& pos) {
    const auto first = static_cast<unsigned char>(text[pos]);
    if (first < 0x80) {
        ++pos;
        return first;
    }
    const Lead lead = leadOf(first);
    if (lead.length == 0 || text.size() - pos < static_cast<size_t>(lead.length)) {
        ++pos;
        return kReplacementCharacter;
    }
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    if (second < lead.secondLow || second > lead.secondHigh) {
        ++pos;
        return kReplacementCharacter;
    }
    char32_t value = first & (0xFF >> (lead.length + 1));
    for (int i = 1; i < lead.length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!isContinuation(byte)) {
            ++pos;
            return kReplacementCharacter;
        }
        value = (value << 6) | (byte & 0x3F);
    }
    pos += lead.length;
    return value;
}

bool isValidUtf8(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            ++pos;
            continue;
        }
        const size_t start = pos;
        // A real U+FFFD in the text is three bytes long; a substituted one
        // moved by one byte only.
        if (decodeUtf8At(text, pos) == kReplacementCharacter && pos - start != 3) return false;
    }
    return true;
}

}  // namespace hark
