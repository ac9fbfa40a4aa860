/*
 * Applies a list of CSS declarations to a TextStyle and reports whether the element is displayed.
 * applyCssDeclarations hands a callback to forEachDeclaration, which splits the text and passes on
 * lowercased property names with trimmed values. Small parsers turn a value into a font name, a
 * size in points or a weight. One that cannot read its value returns nothing, and the style keeps
 * what it had.
 */
#include "platform/linux/richtext/css_declarations.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace hark {
namespace {

constexpr double kRootPoints = 12;  // the 16 px of an unstyled document

bool isCssSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isCssSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isCssSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

std::string_view withoutImportant(std::string_view value) {
    // "bold !important" becomes "bold"; with no mark, find gives npos and substr keeps the whole
    // value.
    const size_t bang = value.find('!');
    return trim(value.substr(0, bang));
}

// Calls `onDeclaration(property, value)` for each "property: value" pair,
// splitting at semicolons outside quotes.
template <typename OnDeclaration>
void forEachDeclaration(std::string_view css, OnDeclaration onDeclaration) {
    const auto handle = [&](std::string_view declaration) {
        const size_t colon = declaration.find(':');
        // Skips pieces that hold no pair, such as the empty one after a trailing semicolon.
        if (colon == std::string_view::npos) return;
        onDeclaration(lowered(trim(declaration.substr(0, colon))),
                      withoutImportant(declaration.substr(colon + 1)));
    };
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < css.size(); ++i) {
        const char c = css[i];
        if (quote != 0) {
            // Only the character that opened the quote closes it, so an apostrophe inside double
            // quotes changes nothing. After an unclosed quote the rest is one declaration.
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            handle(css.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last declaration needs no semicolon.
    handle(css.substr(start));
}

std::optional<std::string> firstFamily(std::string_view value) {
    std::string_view family = value;
    if (!family.empty() && (family.front() == '"' || family.front() == '\'')) {
        // For "Open Sans", serif the closing quote is at index 10, so 9 characters from index 1
        // are taken. A comma inside the quotes stays in the name, and a missing closing quote
        // takes all the rest.
        const size_t close = family.find(family.front(), 1);
        family = family.substr(1, close == std::string_view::npos ? std::string_view::npos
                                                                   : close - 1);
    } else {
        family = trim(family.substr(0, family.find(',')));
    }
    if (family.empty()) return std::nullopt;
    const std::string key = lowered(family);
    // These keywords name no font; returning nothing leaves the family already in the style.
    if (key == "inherit" || key == "initial" || key == "unset" || key == "revert") {
        return std::nullopt;
    }
    // Generic families are replaced by concrete font names. Other names are compared in lower case
    // but returned as written.
    if (key == "sans-serif" || key == "system-ui" || key == "-apple-system") return "Helvetica";
    if (key == "serif") return "Times";
    if (key == "monospace") return "Courier";
    return std::string(family);
}

std::optional<double> fontSizePoints(std::string_view value, double parentPoints) {
    const std::string text = lowered(value);
    static constexpr std::pair<std::string_view, double> kKeywordPixels[] = {
        {"xx-small", 9}, {"x-small", 10}, {"small", 13},    {"medium", 16},
        {"large", 18},   {"x-large", 24}, {"xx-large", 32}, {"xxx-large", 48}};
    for (const auto& [keyword, pixels] : kKeywordPixels) {
        if (text == keyword) return pixels * kPointsPerPixel;
    }
    // With a parent of 12 points, "smaller" gives 10 and "larger" 14.4.
    if (text == "smaller") return parentPoints / 1.2;
    if (text == "larger") return parentPoints * 1.2;

    double number = 0;
    // In "2em" the "e" is not read as an exponent, since no digits follow it, so the unit is still
    // "em".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars also accepts "inf" and "nan", hence the finite test. Zero and negative sizes are
    // refused.
    if (error != std::errc() || !std::isfinite(number) || number <= 0) return std::nullopt;
    // What follows the number must be exactly a known unit: with a parent of 12 points, "1.5em"
    // and "150%" both give 18, while a bare "12" or "12 px" gives nothing.
    const std::string_view unit(end, static_cast<size_t>(text.data() + text.size() - end));
    if (unit == "px") return number * kPointsPerPixel;
    if (unit == "pt") return number;
    if (unit == "em") return number * parentPoints;
    if (unit == "rem") return number * kRootPoints;
    if (unit == "%") return number * parentPoints / 100;
    return std::nullopt;
}

std::optional<bool> isBoldWeight(std::string_view value) {
    const std::string text = lowered(value);
    // The relative keywords are taken as plain on and off, without looking at the parent's weight.
    if (text == "bold" || text == "bolder") return true;
    if (text == "normal" || text == "lighter") return false;
    int weight = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), weight);
    // The whole value must be a number, so "700x" is refused rather than read as 700.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Weights from 600 up are bold: "600" gives true, "500" false.
    return weight >= 600;
}

}  // namespace

bool applyCssDeclarations(std::string_view declarations, TextStyle& style) {
    bool displayed = true;
    forEachDeclaration(declarations, [&](const std::string& property, std::string_view value) {
        if (property == "font-family") {
            if (auto family = firstFamily(value)) style.fontFamily = std::move(*family);
        } else if (property == "font-size") {
            // Left unbounded: the RTF writer bounds sizes to what readers keep.
            if (auto points = fontSizePoints(value, style.fontSizePoints)) style.fontSizePoints = *points;
        } else if (property == "font-weight") {
            if (auto bold = isBoldWeight(value)) style.bold = *bold;
        } else if (property == "font-style") {
            const std::string text = lowered(value);
            if (text == "italic" || text == "oblique") style.italic = true;
            if (text == "normal") style.italic = false;
        } else if (property == "text-decoration" || property == "text-decoration-line") {
            // Decorations reach descendants whatever they declare, so "none"
            // takes nothing away.
            const std::string text = lowered(value);
            // Searched for rather than compared, as the value may list several words: "underline
            // line-through" sets both flags.
            if (text.find("underline") != std::string::npos) style.underline = true;
            if (text.find("line-through") != std::string::npos) style.strikethrough = true;
        } else if (property == "display") {
            if (lowered(value) == "none") displayed = false;
        }
    });
    return displayed;
}

}  // namespace hark
