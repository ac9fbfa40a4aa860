/*
 * Holds the default look of each known HTML element in one table, built on first use and constant
 * afterwards, with a lookup that falls back to a rule that changes nothing. A rule is relative:
 * the importer's tree walk adds its flags to the parent's style and multiplies the parent's font
 * size by its factor. Nothing here therefore depends on where an element stands or on a base size.
 */
#include "platform/linux/richtext/html_element_rules.h"

#include <string_view>
#include <unordered_map>

namespace hark {
namespace {

ElementRule block() { return {.layout = ElementLayout::Block}; }
ElementRule hidden() { return {.layout = ElementLayout::Hidden}; }
// The factor applies to the inherited size: an h1 in 12 pt text comes out at 24 pt, and an h1
// nested in that one at 48 pt.
ElementRule heading(double sizeFactor) {
    return {.layout = ElementLayout::Block, .bold = true, .sizeFactor = sizeFactor};
}

const std::unordered_map<std::string_view, ElementRule>& rules() {
    // The keys are views of string literals, which last as long as the program, so the table owns
    // no names. Fields an entry leaves out keep the defaults of ElementRule: "b" is inline with
    // factor 1. Designated initialisers have to follow the order in which ElementRule declares its
    // fields.
    static const std::unordered_map<std::string_view, ElementRule> table = {
        {"address", {.layout = ElementLayout::Block, .italic = true}},
        {"article", block()}, {"aside", block()}, {"blockquote", block()},
        {"body", block()}, {"caption", block()}, {"center", block()},
        {"dd", block()}, {"details", block()}, {"dialog", block()},
        {"dir", block()}, {"div", block()}, {"dl", block()}, {"dt", block()},
        {"fieldset", block()}, {"figcaption", block()}, {"figure", block()},
        {"footer", block()}, {"form", block()}, {"header", block()},
        {"hgroup", block()}, {"hr", block()}, {"html", block()},
        {"legend", block()}, {"li", block()}, {"main", block()},
        {"menu", block()}, {"nav", block()}, {"ol", block()}, {"p", block()},
        {"section", block()}, {"summary", block()}, {"table", block()},
        {"tr", block()}, {"ul", block()},
        {"pre", {.layout = ElementLayout::Block, .monospace = true, .preformatted = true}},
        {"listing", {.layout = ElementLayout::Block, .monospace = true, .preformatted = true}},
        {"xmp", {.layout = ElementLayout::Block, .monospace = true, .preformatted = true}},
        {"h1", heading(2)}, {"h2", heading(1.5)}, {"h3", heading(1.17)},
        {"h4", heading(1)}, {"h5", heading(0.83)}, {"h6", heading(0.67)},
        {"br", {.layout = ElementLayout::LineBreak}},
        {"td", {.layout = ElementLayout::TableCell}},
        {"th", {.layout = ElementLayout::TableCell, .bold = true}},
        {"b", {.bold = true}}, {"strong", {.bold = true}},
        {"i", {.italic = true}}, {"em", {.italic = true}}, {"cite", {.italic = true}},
        {"var", {.italic = true}}, {"dfn", {.italic = true}},
        {"u", {.underline = true}}, {"ins", {.underline = true}},
        {"s", {.strikethrough = true}}, {"strike", {.strikethrough = true}},
        {"del", {.strikethrough = true}},
        {"code", {.monospace = true}}, {"tt", {.monospace = true}},
        {"kbd", {.monospace = true}}, {"samp", {.monospace = true}},
        {"big", {.sizeFactor = 1.2}}, {"small", {.sizeFactor = 1 / 1.2}},
        {"head", hidden()}, {"title", hidden()}, {"script", hidden()},
        {"style", hidden()}, {"template", hidden()}, {"noscript", hidden()},
        {"meta", hidden()}, {"link", hidden()}, {"base", hidden()},
        {"img", hidden()}, {"picture", hidden()}, {"svg", hidden()},
        {"math", hidden()}, {"canvas", hidden()}, {"audio", hidden()},
        {"video", hidden()}, {"iframe", hidden()}, {"frame", hidden()},
        {"frameset", hidden()}, {"object", hidden()}, {"embed", hidden()},
        {"applet", hidden()}, {"map", hidden()}, {"input", hidden()},
        {"select", hidden()}, {"button", hidden()}, {"textarea", hidden()},
    };
    return table;
}

}  // namespace

// The match is exact, so an upper-case name would get the inline rule. Both the table and the
// fallback are statics, so callers may keep the reference.
const ElementRule& ruleFor(std::string_view name) {
    static const ElementRule kInline;
    const auto& table = rules();
    const auto found = table.find(name);
    return found == table.end() ? kInline : found->second;
}

}  // namespace hark
