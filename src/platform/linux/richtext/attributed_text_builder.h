#pragma once

#include <optional>
#include <string_view>

#include "platform/rich_text.h"

namespace hark {

// Lays out the text of an HTML document the way a browser's normal flow
// does, as far as the text model goes: runs of white space collapse to one
// space, white space at the start and end of a line disappears, blocks
// become paragraphs (an empty block adds none), and a <br> that ends a block
// adds no empty line. The paragraph break after the last paragraph is left
// out. Control characters other than white space are dropped.
class AttributedTextBuilder {
public:
    void appendText(std::string_view utf8, const TextStyle& style);
    // White space kept as written; line feeds break lines (<pre>).
    void appendPreformatted(std::string_view utf8, const TextStyle& style);
    void lineBreak(const TextStyle& style);
    void tab(const TextStyle& style);
    // A block starts or ends here.
    void blockBoundary();

    AttributedText finish() &&;

private:
    void append(std::string_view text, const TextStyle& style);
    void appendVisible(std::string_view text, const TextStyle& style);
    void removeTrailingLineBreak();

    AttributedText text_;
    bool atLineStart_ = true;
    bool paragraphOpen_ = false;
    bool endsWithLineBreak_ = false;
    std::optional<TextStyle> pendingSpace_;
};

}  // namespace hark
