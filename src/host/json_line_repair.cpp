#include "host/json_line_repair.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace hark {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A JSON number as written: the value is 0.`digits` x 10^`point`, where
// `digits` are all the mantissa's digits, leading zeros included.
struct WrittenNumber {
    bool negative = false;
    std::string_view integerPart;
    std::string_view fraction;
    long long point = 0;

    char digit(long long i) const {
        const auto at = static_cast<std::size_t>(i);
        return at < integerPart.size() ? integerPart[at] : fraction[at - integerPart.size()];
    }
    long long digitCount() const { return static_cast<long long>(integerPart.size() + fraction.size()); }
};

WrittenNumber readNumber(std::string_view text) {
    WrittenNumber number;
    number.negative = !text.empty() && text.front() == '-';
    if (number.negative) text.remove_prefix(1);
    const std::size_t exponentAt = std::min(text.find_first_of("eE"), text.size());
    const std::string_view mantissa = text.substr(0, exponentAt);
    // The JSON reader hands the text over with its locale's decimal point.
    const std::size_t pointAt = std::min(mantissa.find_first_not_of("0123456789"), mantissa.size());
    number.integerPart = mantissa.substr(0, pointAt);
    if (pointAt < mantissa.size()) number.fraction = mantissa.substr(pointAt + 1);

    long long exponent = 0;
    std::string_view written = text.substr(std::min(exponentAt + 1, text.size()));
    const bool negativeExponent = !written.empty() && written.front() == '-';
    if (!written.empty() && (written.front() == '-' || written.front() == '+')) written.remove_prefix(1);
    // Saturates far beyond any exponent a double or 2^53 could need.
    for (const char c : written) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
    number.point = static_cast<long long>(number.integerPart.size()) + (negativeExponent ? -exponent : exponent);
    return number;
}

// Length of the strict JSON number at the start of `text`, or 0.
std::size_t jsonNumberLength(std::string_view text) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && isDigit(text[i])) ++i;
        return i > from;
    };
    if (i < text.size() && text[i] == '-') ++i;
    if (i < text.size() && text[i] == '0') ++i;
    else if (!digits()) return 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) return 0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) return 0;
    }
    return i;
}

bool beyondDouble(std::string_view text) {
    // Only an exponent or some three hundred digits can reach that far.
    if (text.find_first_of("eE") == std::string_view::npos && text.size() < 300) return false;
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc::result_out_of_range) return false;
    // Out of range either way: too large, or too small (which reads as 0).
    const WrittenNumber number = readNumber(text);
    long long leadingZeros = 0;
    while (leadingZeros < number.digitCount() && number.digit(leadingZeros) == '0') ++leadingZeros;
    return number.point - leadingZeros > 0;
}

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The UTF-16 code unit of the escape "\uXXXX" at `at`, or -1.
int escapedUnit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool isHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::size_t find(const std::string& text, char c, std::size_t from) {
    if (from >= text.size()) return text.size();
    const void* found = std::memchr(text.data() + from, c, text.size() - from);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
}

// Walks the string whose opening quote is at `i - 1`; returns the index after
// its closing quote. Only backslashes and quotes matter inside, so long
// strings go by at memchr's pace.
std::size_t repairString(std::string& text, std::size_t i) {
    std::size_t quote = find(text, '"', i);
    std::size_t backslash = find(text, '\\', i);
    while (backslash < quote) {
        i = backslash;
        const int unit = escapedUnit(text, i);
        if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(text, i + 6))) {
            i += 12;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            text.replace(i + 2, 4, "fffd");
            i += 6;
        } else {
            i += 2;  // any other escape; an escaped quote does not end the string
        }
        if (quote < i) quote = find(text, '"', i);
        backslash = find(text, '\\', i);
    }
    return std::min(quote + 1, text.size());
}

}  // namespace

bool repairJsonLine(std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\0') return false;
        if (c == '"') {
            i = repairString(text, i + 1);
        } else if (c == '-' || isDigit(c)) {
            const std::size_t length = std::max<std::size_t>(jsonNumberLength(std::string_view(text).substr(i)), 1);
            if (length >= 4 && beyondDouble(std::string_view(text).substr(i, length))) {
                text.replace(i, length, "null" + std::string(length - 4, ' '));
            }
            i += length;
        } else {
            ++i;
        }
    }
    return true;
}

std::optional<std::int64_t> exactSmallInteger(std::string_view text) {
    const WrittenNumber number = readNumber(text);
    constexpr std::uint64_t kExact = 9007199254740992;  // 2^53
    std::uint64_t value = 0;
    const auto shift = [&](int digit) {
        if (value > (kExact - static_cast<std::uint64_t>(digit)) / 10) return false;
        value = value * 10 + static_cast<std::uint64_t>(digit);
        return true;
    };
    for (long long i = 0; i < number.digitCount(); ++i) {
        const int digit = number.digit(i) - '0';
        if (i >= number.point) {
            if (digit != 0) return std::nullopt;  // a fraction
        } else if (!shift(digit)) {
            return std::nullopt;
        }
    }
    for (long long i = number.digitCount(); i < number.point && value != 0; ++i) {
        if (!shift(0)) return std::nullopt;
    }
    return number.negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

}  // namespace hark
