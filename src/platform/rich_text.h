#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hark {

// Character formatting of one run of text.
struct TextStyle {
    std::string fontFamily;   // one family name, no fallbacks
    double fontSizePoints = 12;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    std::string link;         // target URL; empty when the run is not a link

    bool operator==(const TextStyle&) const = default;
};

// A run of equally formatted text, UTF-8.
struct TextRun {
    std::string text;
    TextStyle style;

    bool operator==(const TextRun&) const = default;
};

// Formatted text as a sequence of runs. Inside the text, a line feed ends a
// paragraph, U+2028 LINE SEPARATOR breaks a line within one and a tab is a
// tab; no other control character carries meaning.
struct AttributedText {
    std::vector<TextRun> runs;
};

inline constexpr char kParagraphBreak = '\n';
inline constexpr std::string_view kLineBreak = "\u2028";

// The desktop's rich-text conversions. Neither reports why it failed.
class RichText {
public:
    virtual ~RichText() = default;

    // Reads an HTML document given as UTF-8 bytes. Fetches nothing: no
    // images, stylesheets, scripts or entities from elsewhere.
    virtual std::optional<AttributedText> importHtml(std::string_view utf8Html) const = 0;

    // Writes the whole text as an RTF document.
    virtual std::optional<std::string> exportRtf(const AttributedText& text) const = 0;
};

}  // namespace hark
