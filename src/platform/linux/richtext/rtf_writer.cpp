#include "platform/linux/richtext/rtf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/utf8.h"

namespace hark {
namespace {

constexpr std::string_view kDefaultFamily = "Helvetica";
constexpr int kLinkColour = 1;
constexpr char32_t kLineSeparator = U'\u2028';

void appendNumber(std::string& out, long value) { out += std::to_string(value); }

// \uN with N the UTF-16 unit as a signed 16-bit number, then the fallback
// that readers without Unicode show (\uc1: one character).
void appendUnicodeEscape(std::string& out, char32_t codePoint) {
    const auto appendUnit = [&out](uint32_t unit) {
        out += "\\u";
        appendNumber(out, static_cast<int16_t>(static_cast<uint16_t>(unit)));
        out += '?';
    };
    if (codePoint > 0xFFFF) {
        const uint32_t offset = codePoint - 0x10000;
        appendUnit(0xD800 + (offset >> 10));
        appendUnit(0xDC00 + (offset & 0x3FF));
    } else {
        appendUnit(codePoint);
    }
}

// The code point at `pos`, moving past it; an ill-formed sequence gives
// U+FFFD and moves past its maximal subpart.
char32_t nextCodePoint(std::string_view utf8, size_t& pos) {
    size_t skip = 0;
    const size_t length = utf8SequenceLength(utf8.substr(pos), skip);
    if (length == 0) {
        pos += skip;
        return U'\uFFFD';
    }
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(utf8[pos + i]); };
    char32_t c = length == 1 ? byte(0) : byte(0) & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
    pos += length;
    return c;
}

// Text as RTF text: nothing in it can open a group or a control word.
void appendEscapedText(std::string& out, std::string_view utf8) {
    size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t c = nextCodePoint(utf8, pos);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c == kLineSeparator) {
            out += "\\line ";
        } else if (c >= 0x80) {
            appendUnicodeEscape(out, c);
        }
        // Other control characters carry no meaning in the text: dropped.
    }
}

// Whether a character may stand in a font name: ";" ends the name in the
// font table, and a name carries no line or paragraph break, tab or other
// control character.
bool isFontNameCharacter(char32_t c) {
    return c >= 0x20 && c != ';' && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c != U'\u2028' &&
           c != U'\u2029';
}

// A family name as it stands in the font table: the characters above, with
// no space at either end; an ill-formed UTF-8 subsequence is one U+FFFD.
std::string fontName(std::string_view family) {
    std::string name;
    size_t pos = 0;
    while (pos < family.size()) {
        const size_t start = pos;
        if (isFontNameCharacter(nextCodePoint(family, pos))) {
            appendValidUtf8(name, family.substr(start, pos - start));
        }
    }
    const size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return std::string(kDefaultFamily);
    return name.substr(first, name.find_last_not_of(' ') + 1 - first);
}

// A URL as plain printable ASCII without quotes, backslashes or braces:
// everything else is percent-encoded byte by byte.
std::string safeUrl(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '\\' || c == '{' || c == '}' ||
            c == '<' || c == '>' || c == '`' || c == '^' || c == '|') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// Font sizes are bounded here, and only here, to what word processors keep:
// Word offers 1 to 1638 pt, and LibreOffice drops all character formatting
// of a document that has a size from about 13000 pt (\fs26000). Nested
// relative sizes (twelve <h1> are 2^12 times the base size) get there
// easily.
constexpr double kSmallestPoints = 1;
constexpr double kLargestPoints = 1638;

int halfPoints(double points) {
    if (std::isnan(points)) return 24;
    return static_cast<int>(std::lround(std::clamp(points, kSmallestPoints, kLargestPoints) * 2));
}

// The character formatting in force at a point of the output.
struct RtfState {
    int font = 0;
    int size = 24;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
};

// A piece of one run that holds no paragraph break.
struct Piece {
    std::string_view text;
    const TextStyle* style;
    int font;
};

class RtfDocumentWriter {
public:
    explicit RtfDocumentWriter(const AttributedText& text) : text_(text) {}

    std::string write() {
        bool hasLinks = false;
        std::vector<int> runFonts;
        runFonts.reserve(text_.runs.size());
        for (const TextRun& run : text_.runs) {
            runFonts.push_back(fontIndex(run.style.fontFamily));
            hasLinks = hasLinks || !run.style.link.empty();
        }
        if (fonts_.empty()) fontIndex({});
        writeHeader(hasLinks);

        std::vector<Piece> line;
        for (size_t i = 0; i < text_.runs.size(); ++i) {
            const TextRun& run = text_.runs[i];
            std::string_view rest = run.text;
            for (size_t br = rest.find(kParagraphBreak); br != std::string_view::npos;
                 br = rest.find(kParagraphBreak)) {
                addPiece(line, {rest.substr(0, br), &run.style, runFonts[i]});
                writeParagraphContent(line);
                line.clear();
                out_ += "\\par\n";
                rest.remove_prefix(br + 1);
            }
            addPiece(line, {rest, &run.style, runFonts[i]});
        }
        writeParagraphContent(line);
        out_ += "}";
        return std::move(out_);
    }

private:
    int fontIndex(const std::string& family) {
        const std::string name = fontName(family);
        const auto [it, added] = fontIndices_.try_emplace(name, static_cast<int>(fonts_.size()));
        if (added) fonts_.push_back(name);
        return it->second;
    }

    void writeHeader(bool hasLinks) {
        out_ += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
        for (size_t i = 0; i < fonts_.size(); ++i) {
            out_ += "{\\f";
            appendNumber(out_, static_cast<long>(i));
            out_ += "\\fnil\\fcharset0 ";
            appendEscapedText(out_, fonts_[i]);
            out_ += ";}";
        }
        out_ += "}\n";
        if (hasLinks) out_ += "{\\colortbl;\\red0\\green0\\blue238;}\n";
        out_ += "\\pard\\plain\\f0\\fs24\n";
    }

    // Writes the pieces of one paragraph; neighbouring pieces with the same
    // link share one field.
    void writeParagraphContent(const std::vector<Piece>& pieces) {
        size_t i = 0;
        while (i < pieces.size()) {
            const std::string& link = pieces[i].style->link;
            if (link.empty()) {
                writePiece(pieces[i], state_);
                ++i;
                continue;
            }
            out_ += "{\\field{\\*\\fldinst{HYPERLINK \"";
            out_ += safeUrl(link);
            out_ += "\"}}{\\fldrslt{\\cf";
            appendNumber(out_, kLinkColour);
            out_ += ' ';
            // The field's group restores the formatting outside it.
            RtfState inside = state_;
            for (; i < pieces.size() && pieces[i].style->link == link; ++i) {
                writePiece(pieces[i], inside, /*underline=*/true);
            }
            out_ += "}}}";
        }
    }

    static void addPiece(std::vector<Piece>& line, const Piece& piece) {
        if (!piece.text.empty()) line.push_back(piece);
    }

    void writePiece(const Piece& piece, RtfState& state, bool underline = false) {
        const TextStyle& style = *piece.style;
        const RtfState wanted{piece.font, halfPoints(style.fontSizePoints),
                              style.bold,                  style.italic,
                              style.underline || underline, style.strikethrough};
        writeChanges(state, wanted);
        state = wanted;
        appendEscapedText(out_, piece.text);
    }

    void writeChanges(const RtfState& from, const RtfState& to) {
        const size_t before = out_.size();
        if (from.font != to.font) {
            out_ += "\\f";
            appendNumber(out_, to.font);
        }
        if (from.size != to.size) {
            out_ += "\\fs";
            appendNumber(out_, to.size);
        }
        const auto toggle = [this](bool was, bool is, std::string_view word) {
            if (was == is) return;
            out_ += word;
            if (!is) out_ += '0';
        };
        toggle(from.bold, to.bold, "\\b");
        toggle(from.italic, to.italic, "\\i");
        toggle(from.underline, to.underline, "\\ul");
        toggle(from.strikethrough, to.strikethrough, "\\strike");
        if (out_.size() != before) out_ += ' ';
    }

    const AttributedText& text_;
    std::string out_;
    std::vector<std::string> fonts_;
    std::unordered_map<std::string, int> fontIndices_;
    RtfState state_;
};

}  // namespace

std::string writeRtf(const AttributedText& text) { return RtfDocumentWriter(text).write(); }

}  // namespace hark
