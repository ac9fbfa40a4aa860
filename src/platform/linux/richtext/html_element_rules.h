#pragma once

#include <string_view>

namespace hark {

// How an HTML element lays out its content.
enum class ElementLayout {
    Inline,     // flows with the text around it
    Block,      // starts and ends a paragraph
    LineBreak,  // <br>
    TableCell,  // a cell after the first of its row is set off by a tab
    Hidden,     // neither it nor its content shows (head, script, style, img…)
};

// What an element does by itself, before its style attribute: the default
// rendering of a browser, reduced to what the text model can carry.
struct ElementRule {
    ElementLayout layout = ElementLayout::Inline;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    bool monospace = false;
    bool preformatted = false;  // white space and line feeds kept
    double sizeFactor = 1;      // of the parent's font size
};

// The rule for an element given by its lower-case name; unknown elements
// are inline and change nothing.
const ElementRule& ruleFor(std::string_view name);

}  // namespace hark
