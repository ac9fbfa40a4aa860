/*
 * Walks an RTF document once, character by character, and collects what a reader would see into an
 * RtfReading. Reader keeps a stack of group states: an opening brace copies the top one, control
 * words change it, and a closing brace drops it, which restores the outer formatting. Decoded
 * characters go through character(), which adds them to a text run, a font name or a field
 * instruction, or drops them, by the current destination. A link is gathered from the field
 * instruction and then stamped on the field's result, so the instruction has to come first.
 */
#pragma once

// A small RTF interpreter for tests: reads back the text, the character
// formatting, the links and the font table of an RTF document, and every
// control word it holds, so that tests check what a reader sees rather than
// substrings of the output.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hark::test {

struct RtfFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    int font = 0;
    int halfPoints = 24;
    std::string link{};

    // character() uses this to decide whether to extend the last run, so a field added to the
    // struct also splits runs.
    bool operator==(const RtfFormat&) const = default;
};

struct RtfTextRun {
    std::string text;  // UTF-8; \par as "\n", \line as U+2028, \tab as "\t"
    RtfFormat format;
};

struct RtfReading {
    bool balanced = true;  // no "}" without its "{", none left open, nothing after
    std::vector<std::string> controlWords;  // names without the backslash
    std::vector<std::string> fonts;         // by number
    std::vector<RtfTextRun> runs;

    std::string text() const {
        std::string all;
        for (const RtfTextRun& run : runs) all += run.text;
        return all;
    }
    int count(std::string_view word) const {
        int n = 0;
        for (const std::string& w : controlWords) n += w == word ? 1 : 0;
        return n;
    }
    // The formatting of the first run whose text contains `needle`.
    const RtfFormat* formatOf(std::string_view needle) const {
        // The needle has to lie within one run; text that spans a change of formatting gives
        // nullptr. The pointer leads into this reading and must not outlive it.
        for (const RtfTextRun& run : runs) {
            if (run.text.find(needle) != std::string::npos) return &run.format;
        }
        return nullptr;
    }
};

namespace detail {

// Example: U+2022 takes the three-byte branch and gives E2 80 A2, with the top four bits in the
// lead byte and six in each of the others.
inline void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

enum class Destination { Text, FontTable, ColourTable, FieldInstruction, Skipped };

// Copied whole for a nested group, so a group inside the font table or a skipped destination
// starts in that same destination.
struct GroupState {
    RtfFormat format;
    Destination destination = Destination::Text;
    int fontBeingNamed = 0;
};

class Reader {
public:
    // Holds only a view, so the document must outlive the reader. read() moves the result out: use
    // a Reader for one call.
    explicit Reader(std::string_view rtf) : rtf_(rtf) {}

    RtfReading read() {
        // The base state below the outermost group. The depth check on a closing brace keeps it
        // from being popped, so states_.back() is valid throughout.
        states_.push_back({});
        size_t depth = 0;
        bool closedOutermost = false;
        while (pos_ < rtf_.size()) {
            const char c = rtf_[pos_];
            if (closedOutermost && c != '\r' && c != '\n') result_.balanced = false;
            if (c == '{') {
                ++pos_;
                ++depth;
                states_.push_back(states_.back());
            } else if (c == '}') {
                ++pos_;
                if (depth == 0) {
                    result_.balanced = false;
                    continue;
                }
                closeGroup();
                if (--depth == 0) closedOutermost = true;
            } else if (c == '\\') {
                readControl();
            } else if (c == '\r' || c == '\n') {
                ++pos_;
            } else {
                ++pos_;
                character(static_cast<unsigned char>(c));
            }
        }
        if (depth != 0) result_.balanced = false;
        return std::move(result_);
    }

private:
    void closeGroup() {
        const GroupState closing = states_.back();
        states_.pop_back();
        // Nested groups inherit FieldInstruction, so the link is taken only when the outermost of
        // them closes and the instruction is complete. HYPERLINK "x" yields x.
        if (closing.destination == Destination::FieldInstruction &&
            states_.back().destination != Destination::FieldInstruction) {
            const size_t open = instruction_.find('"');
            const size_t close = instruction_.find('"', open + 1);
            if (open != std::string::npos && close != std::string::npos) {
                fieldLink_ = instruction_.substr(open + 1, close - open - 1);
            }
            instruction_.clear();
        }
    }

    void readControl() {
        ++pos_;
        if (pos_ >= rtf_.size()) return;
        const char c = rtf_[pos_];
        if (!isLetter(c)) {
            ++pos_;
            if (c == '\\' || c == '{' || c == '}') {
                character(static_cast<unsigned char>(c));
            } else if (c == '~') {
                character(0xA0);
            } else if (c == '*') {
                ignorable_ = true;
            } else if (c == '\'' && pos_ + 2 <= rtf_.size()) {
                // The two hex digits are used as the code point itself: \'e9 gives U+00E9.
                character(static_cast<char32_t>(std::stoi(std::string(rtf_.substr(pos_, 2)), nullptr, 16)));
                pos_ += 2;
            }
            return;
        }
        const size_t start = pos_;
        while (pos_ < rtf_.size() && isLetter(rtf_[pos_])) ++pos_;
        const std::string word(rtf_.substr(start, pos_ - start));
        bool hasParameter = false;
        long parameter = 0;
        bool negative = false;
        if (pos_ < rtf_.size() && rtf_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        while (pos_ < rtf_.size() && rtf_[pos_] >= '0' && rtf_[pos_] <= '9') {
            hasParameter = true;
            parameter = parameter * 10 + (rtf_[pos_] - '0');
            ++pos_;
        }
        if (negative) parameter = -parameter;
        // One space ends the control word and belongs to it; a second one is text. It is consumed
        // before controlWord runs, so that skipFallback starts on the fallback character.
        if (pos_ < rtf_.size() && rtf_[pos_] == ' ') ++pos_;
        result_.controlWords.push_back(word);
        controlWord(word, hasParameter, parameter);
    }

    void controlWord(const std::string& word, bool hasParameter, long parameter) {
        GroupState& state = states_.back();
        RtfFormat& f = state.format;
        // A switch without a number, or with a non-zero one, turns on: \b and \b1 set bold, \b0
        // clears it.
        const bool on = !hasParameter || parameter != 0;
        const bool wasIgnorable = ignorable_;
        ignorable_ = false;
        // The known destinations are tested before wasIgnorable, because \*\fldinst must still be
        // read; any other word right after \* sends its group to Skipped.
        if (word == "fonttbl") {
            state.destination = Destination::FontTable;
        } else if (word == "colortbl") {
            state.destination = Destination::ColourTable;
        } else if (word == "fldinst") {
            state.destination = Destination::FieldInstruction;
        } else if (word == "fldrslt") {
            f.link = fieldLink_;
        } else if (wasIgnorable) {
            state.destination = Destination::Skipped;
        } else if (word == "f") {
            if (state.destination == Destination::FontTable) {
                state.fontBeingNamed = static_cast<int>(parameter);
            } else {
                f.font = static_cast<int>(parameter);
            }
        } else if (word == "fs") {
            f.halfPoints = static_cast<int>(parameter);
        } else if (word == "b") {
            f.bold = on;
        } else if (word == "i") {
            f.italic = on;
        } else if (word == "ul") {
            f.underline = on;
        } else if (word == "ulnone") {
            f.underline = false;
        } else if (word == "strike") {
            f.strikethrough = on;
        } else if (word == "plain") {
            // \plain resets character formatting, but the link comes from the field around the
            // text and has to survive.
            const std::string link = f.link;
            f = RtfFormat{};
            f.link = link;
        } else if (word == "par") {
            character('\n');
        } else if (word == "line") {
            character(U'\u2028');
        } else if (word == "tab") {
            character('\t');
        } else if (word == "u") {
            // The parameter is a signed 16-bit number: -10179 wraps to 0xD83D.
            unicode(static_cast<char32_t>(static_cast<uint16_t>(parameter)));
            skipFallback();
        }
    }

    void unicode(char32_t unit) {
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            highSurrogate_ = unit;
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF && highSurrogate_ != 0) {
            character(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00));
            highSurrogate_ = 0;
            return;
        }
        character(unit);
    }

    // \uc1: the one character after \uN is the fallback for old readers.
    void skipFallback() {
        if (pos_ >= rtf_.size()) return;
        if (rtf_[pos_] == '\\' && pos_ + 1 < rtf_.size()) {
            // A fallback written as \'3f is four characters long, an escaped symbol two. A brace
            // is left for read(), since swallowing it would upset the nesting.
            pos_ += rtf_[pos_ + 1] == '\'' ? 4 : 2;
        } else if (rtf_[pos_] != '{' && rtf_[pos_] != '}') {
            ++pos_;
        }
    }

    void character(char32_t c) {
        GroupState& state = states_.back();
        switch (state.destination) {
            case Destination::Text: {
                // Neighbouring characters of equal format share a run even across groups: {\b
                // a}{\b b} gives one bold run "ab".
                if (result_.runs.empty() || !(result_.runs.back().format == state.format)) {
                    result_.runs.push_back({"", state.format});
                }
                appendUtf8(result_.runs.back().text, c);
                break;
            }
            case Destination::FontTable: {
                // \fN picks the slot that the following characters fill; the semicolon ends a name
                // and is left out. A table that starts at \f2 leaves slots 0 and 1 empty.
                const size_t index = static_cast<size_t>(state.fontBeingNamed);
                if (result_.fonts.size() <= index) result_.fonts.resize(index + 1);
                if (c != ';') appendUtf8(result_.fonts[index], c);
                break;
            }
            case Destination::FieldInstruction: appendUtf8(instruction_, c); break;
            case Destination::ColourTable:
            case Destination::Skipped: break;
        }
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    std::string_view rtf_;
    size_t pos_ = 0;
    std::vector<GroupState> states_;
    RtfReading result_;
    bool ignorable_ = false;
    std::string instruction_;
    std::string fieldLink_;
    char32_t highSurrogate_ = 0;
};

}  // namespace detail

inline RtfReading readRtf(std::string_view rtf) { return detail::Reader(rtf).read(); }

}  // namespace hark::test
