/*
 * Builds styled runs from pieces of text, breaks and block boundaries, collapsing white space on
 * the way. A space is not written when met but held in pendingSpace_, and only visible text that
 * follows on the same line writes it. The line and paragraph flags decide whether white space
 * counts and whether a boundary closes anything; finish consumes the builder.
 */
#include "platform/linux/richtext/attributed_text_builder.h"

#include <utility>

namespace hark {
namespace {

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool isDroppedControl(char c) {
    // Without the cast, bytes of multi-byte UTF-8 characters could be negative and pass for
    // control characters.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && !isHtmlSpace(c)) || byte == 0x7F;
}

}  // namespace

void AttributedTextBuilder::append(std::string_view text, const TextStyle& style) {
    if (!text_.runs.empty() && text_.runs.back().style == style) {
        text_.runs.back().text.append(text);
    } else {
        text_.runs.push_back({std::string(text), style});
    }
}

void AttributedTextBuilder::appendVisible(std::string_view text, const TextStyle& style) {
    if (text.empty()) return;
    if (pendingSpace_) {
        // The space keeps the style it was met in, not that of the text after it.
        append(" ", *pendingSpace_);
        pendingSpace_.reset();
    }
    append(text, style);
    atLineStart_ = false;
    paragraphOpen_ = true;
    endsWithLineBreak_ = false;
}

void AttributedTextBuilder::appendText(std::string_view utf8, const TextStyle& style) {
    size_t i = 0;
    while (i < utf8.size()) {
        if (isHtmlSpace(utf8[i])) {
            // For "a  b" the first space is held, the second changes nothing, and "b" writes one
            // space before itself.
            if (!atLineStart_ && !pendingSpace_) pendingSpace_ = style;
            ++i;
        } else if (isDroppedControl(utf8[i])) {
            ++i;
        } else {
            size_t end = i;
            while (end < utf8.size() && !isHtmlSpace(utf8[end]) && !isDroppedControl(utf8[end])) {
                ++end;
            }
            appendVisible(utf8.substr(i, end - i), style);
            i = end;
        }
    }
}

void AttributedTextBuilder::appendPreformatted(std::string_view utf8, const TextStyle& style) {
    size_t i = 0;
    while (i < utf8.size()) {
        if (utf8[i] == '\n') {
            lineBreak(style);
            ++i;
        } else if (isDroppedControl(utf8[i]) || utf8[i] == '\r' || utf8[i] == '\f') {
            ++i;
        } else {
            size_t end = i;
            while (end < utf8.size() && utf8[end] != '\n' && utf8[end] != '\r' &&
                   utf8[end] != '\f' && !isDroppedControl(utf8[end])) {
                ++end;
            }
            pendingSpace_.reset();
            appendVisible(utf8.substr(i, end - i), style);
            i = end;
        }
    }
}

void AttributedTextBuilder::lineBreak(const TextStyle& style) {
    pendingSpace_.reset();
    append(kLineBreak, style);
    atLineStart_ = true;
    paragraphOpen_ = true;
    endsWithLineBreak_ = true;
}

void AttributedTextBuilder::tab(const TextStyle& style) {
    pendingSpace_.reset();
    appendVisible("\t", style);
    // Set after appendVisible, which clears it: white space following a tab is dropped as at the
    // start of a line.
    atLineStart_ = true;
}

void AttributedTextBuilder::removeTrailingLineBreak() {
    if (!endsWithLineBreak_) return;
    // The flag is cleared by visible text, so the last run is known to end with the break.
    std::string& last = text_.runs.back().text;
    last.resize(last.size() - kLineBreak.size());
    if (last.empty()) text_.runs.pop_back();
    endsWithLineBreak_ = false;
}

void AttributedTextBuilder::blockBoundary() {
    pendingSpace_.reset();
    atLineStart_ = true;
    if (!paragraphOpen_) return;
    // An open paragraph has at least one run. Its style is copied because removing the break may
    // remove that run.
    const TextStyle style = text_.runs.back().style;
    // A paragraph that held only a <br> still ends, as an empty line.
    removeTrailingLineBreak();
    append(std::string_view(&kParagraphBreak, 1), style);
    paragraphOpen_ = false;
}

AttributedText AttributedTextBuilder::finish() && {
    // Closes the last paragraph, whose break is then taken off again; a document of a single line
    // break thus ends with no runs.
    blockBoundary();
    if (!text_.runs.empty()) {
        std::string& last = text_.runs.back().text;
        if (!last.empty() && last.back() == kParagraphBreak) last.pop_back();
        if (last.empty()) text_.runs.pop_back();
    }
    return std::move(text_);
}

}  // namespace hark
