#include "text/utf8.h"

namespace hark {

std::size_t utf8SequenceLength(std::string_view text, std::size_t& skip) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    skip = 1;
    if (lead < 0x80) return 1;

    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }

    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size()) return 0;
        const unsigned char b = byte(i);
        const bool ok = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) return 0;
        skip = i + 1;
    }
    return length;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Index of the first ill-formed sequence at or after `i`, or the text's size;
// `skip` is set to the length of its maximal subpart.
std::size_t nextIllFormed(std::string_view text, std::size_t i, std::size_t& skip) {
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text.substr(i), skip);
        if (length == 0) return i;
        i += length;
    }
    return i;
}

}  // namespace

void appendValidUtf8(std::string& out, std::string_view text) {
    std::size_t start = 0;  // first byte not yet copied
    std::size_t skip = 0;
    for (std::size_t bad; (bad = nextIllFormed(text, start, skip)) < text.size(); start = bad + skip) {
        out.append(text, start, bad - start);
        out.append(kReplacement);
    }
    out.append(text, start, text.size() - start);
}

bool isValidUtf8(std::string_view text) {
    std::size_t skip = 0;
    return nextIllFormed(text, 0, skip) == text.size();
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendValidUtf8(out, text);
    return out;
}

}  // namespace hark
