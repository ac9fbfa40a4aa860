#include "host/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include "host/utf8.h"

namespace hark {

namespace {

// Bytes that cannot be copied as they stand.
constexpr std::array<bool, 256> kNeedsCare = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    for (int c = 0x80; c < 0x100; ++c) table[c] = true;
    table['"'] = table['\\'] = table['/'] = true;
    return table;
}();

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
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!kNeedsCare[c]) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            std::size_t skip = 0;
            const std::size_t length = utf8SequenceLength(text.substr(i), skip);
            if (length != 0) {
                i += length;
                continue;
            }
            out.append(text, start, i - start);
            out += "\xEF\xBF\xBD";
            i += skip;
        } else {
            out.append(text, start, i - start);
            appendEscaped(out, c);
            ++i;
        }
        start = i;
    }
    out.append(text, start, text.size() - start);
    out += '"';
}

template <typename Number>
void appendNumber(std::string& out, Number value) {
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
    } else {
        const double number = std::get<double>(value);
        if (!std::isfinite(number)) return false;
        appendNumber(out, number);
    }
    return true;
}

std::size_t estimatedSize(const JsonObject& object) {
    std::size_t size = 2;
    for (const auto& [key, value] : object) {
        size += key.size() + 4;
        if (const auto* text = std::get_if<std::string>(&value)) size += text->size() + text->size() / 32 + 2;
        else size += 24;
    }
    return size;
}

}  // namespace

std::optional<std::string> serialise(const JsonObject& object) {
    std::string out;
    out.reserve(estimatedSize(object));
    out += '{';
    bool first = true;
    for (const auto& [key, value] : object) {
        if (!first) out += ',';
        first = false;
        appendString(out, key);
        out += ':';
        if (!appendValue(out, value)) return std::nullopt;
    }
    out += '}';
    return out;
}

}  // namespace hark
