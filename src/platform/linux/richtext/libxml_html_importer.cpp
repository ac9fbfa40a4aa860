/*
 * Turns HTML into attributed text in three steps: cut out the document type declarations, let
 * libxml2 build a tree, then walk that tree and feed an AttributedTextBuilder. The walk keeps a
 * stack of open elements whose top entry holds the complete style for the text being read. Each
 * element derives its style from that entry, first by its element rule and then by its style
 * attribute. Block elements mark a paragraph boundary on entry and on exit.
 */
#include "platform/linux/richtext/libxml_html_importer.h"

#include <cctype>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/richtext/attributed_text_builder.h"
#include "platform/linux/richtext/css_declarations.h"
#include "platform/linux/richtext/html_element_rules.h"

namespace hark {
namespace {

constexpr const char* kMonospaceFamily = "Courier";

// An empty function is needed because a null handler would make libxml2 go back to its default
// one, which prints to standard error.
void ignoreGenericError(void*, const char*, ...) {}
void ignoreStructuredError(void*, xmlErrorPtr) {}

// Silences libxml2's error reporting for this thread while it lives, and
// puts back whatever handlers were there before.
class QuietLibxml {
public:
    // The initialisers run before the body, so the old handlers are saved before they are
    // replaced.
    QuietLibxml()
        : generic_(xmlGenericError),
          genericContext_(xmlGenericErrorContext),
          structured_(xmlStructuredError),
          structuredContext_(xmlStructuredErrorContext) {
        xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
        xmlSetStructuredErrorFunc(nullptr, ignoreStructuredError);
    }
    ~QuietLibxml() {
        xmlSetGenericErrorFunc(genericContext_, generic_);
        xmlSetStructuredErrorFunc(structuredContext_, structured_);
    }
    // A copy would put the old handlers back twice, the second time perhaps over handlers set in
    // between.
    QuietLibxml(const QuietLibxml&) = delete;
    QuietLibxml& operator=(const QuietLibxml&) = delete;

private:
    xmlGenericErrorFunc generic_;
    void* genericContext_;
    xmlStructuredErrorFunc structured_;
    void* structuredContext_;
};

struct FreeDocument {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

// xmlGetNoNsProp returns an allocated string that the caller has to free, hence the copy. A
// missing attribute and an empty one both come back as an empty string.
std::string attribute(const xmlNode* element, const char* name) {
    xmlChar* value = xmlGetNoNsProp(element, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return {};
    std::string copy(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return copy;
}

// The view borrows the name from the node and is valid only while the document lives.
std::string_view nameOf(const xmlNode* element) {
    return element->name == nullptr ? std::string_view()
                                    : reinterpret_cast<const char*>(element->name);
}

// An element we are inside of while walking the tree.
struct OpenElement {
    // Complete, with everything inherited already merged in, so text needs only the innermost
    // entry.
    TextStyle style;
    bool block = false;
    bool preformatted = false;
};

// Looks back over the earlier siblings and ignores white space and comments between cells. In a
// row of two cells the first finds none and gets no tab; the second finds the first and does.
bool isFirstCellOfRow(const xmlNode* cell) {
    for (const xmlNode* node = cell->prev; node != nullptr; node = node->prev) {
        if (node->type == XML_ELEMENT_NODE &&
            ruleFor(nameOf(node)).layout == ElementLayout::TableCell) {
            return false;
        }
    }
    return true;
}

// Walks the document tree without recursion: the depth of the markup costs
// heap, never stack.
class TreeWalker {
public:
    // The root entry belongs to no element. Each leave matches one successful enter, so this entry
    // is never popped and open_.back() is always valid.
    explicit TreeWalker(TextStyle rootStyle) { open_.push_back({std::move(rootStyle)}); }

    // Goes depth first: down while enter allows it, otherwise to the next sibling, climbing first
    // where there is none. For <p>a<b>c</b></p>d, after "c" it climbs to b and leaves it, climbs
    // to p and leaves it, then moves on to "d".
    void walk(xmlNode* first) {
        xmlNode* node = first;
        while (node != nullptr) {
            if (enter(node)) {
                node = node->children;
                continue;
            }
            while (node != nullptr && node->next == nullptr) {
                node = node->parent;
                // The parent of a top-level node is the document, which is no element: the tree is
                // done.
                if (node == nullptr || node->type != XML_ELEMENT_NODE) {
                    node = nullptr;
                } else {
                    leave();
                }
            }
            if (node != nullptr) node = node->next;
        }
    }

    // Moves the builder's content out, so it can be called only once, after walk.
    AttributedText finish() && { return std::move(builder_).finish(); }

private:
    // Handles the node; true when its children are to be visited next.
    bool enter(const xmlNode* node) {
        // This reference points into open_, so it must not be used after the push_back below,
        // which may move the entries.
        const OpenElement& parent = open_.back();
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content == nullptr) return false;
            const std::string_view text(reinterpret_cast<const char*>(node->content));
            if (parent.preformatted) {
                builder_.appendPreformatted(text, parent.style);
            } else {
                builder_.appendText(text, parent.style);
            }
            return false;
        }
        // Comments, declarations and other nodes add no text, and their children are not visited.
        if (node->type != XML_ELEMENT_NODE) return false;

        const ElementRule& rule = ruleFor(nameOf(node));
        if (rule.layout == ElementLayout::Hidden) return false;
        OpenElement element = styled(node, rule, parent);
        // Runs before the builder is touched, so a hidden element leaves no boundary, tab or break
        // behind. The declarations work on a style that already has the element's own rule
        // applied.
        if (!applyCssDeclarations(attribute(node, "style"), element.style)) return false;
        switch (rule.layout) {
            case ElementLayout::LineBreak: builder_.lineBreak(parent.style); return false;
            case ElementLayout::Block: builder_.blockBoundary(); break;
            case ElementLayout::TableCell:
                // The tab stands between cells, so it takes the row's style and not, for example,
                // the bold of a th.
                if (!isFirstCellOfRow(node)) builder_.tab(parent.style);
                break;
            case ElementLayout::Inline:
            case ElementLayout::Hidden: break;
        }
        // Without children there is no later leave for this element, so a block such as an empty
        // div gets its closing boundary here.
        if (node->children == nullptr) {
            if (rule.layout == ElementLayout::Block) builder_.blockBoundary();
            return false;
        }
        open_.push_back(std::move(element));
        return true;
    }

    // Undoes the push made by enter. The boundary keeps text after the block out of the block's
    // last paragraph.
    void leave() {
        if (open_.back().block) builder_.blockBoundary();
        open_.pop_back();
    }

    // Starts from a copy of the parent's style. The rule can switch formatting on but never off,
    // so a b inside an i is both bold and italic, and code inside pre still keeps its line feeds.
    static OpenElement styled(const xmlNode* node, const ElementRule& rule,
                              const OpenElement& parent) {
        OpenElement element{parent.style, rule.layout == ElementLayout::Block,
                            parent.preformatted || rule.preformatted};
        TextStyle& style = element.style;
        style.bold = style.bold || rule.bold;
        style.italic = style.italic || rule.italic;
        style.underline = style.underline || rule.underline;
        style.strikethrough = style.strikethrough || rule.strikethrough;
        // Factors multiply along the nesting: big inside big turns 12 pt into 17.28 pt.
        style.fontSizePoints *= rule.sizeFactor;
        if (rule.monospace) style.fontFamily = kMonospaceFamily;
        if (nameOf(node) == "a") {
            // An anchor without a target keeps the link inherited from around it, if there is one.
            if (std::string href = attribute(node, "href"); !href.empty()) {
                style.link = std::move(href);
            }
        }
        return element;
    }

    std::vector<OpenElement> open_;
    AttributedTextBuilder builder_;
};

// `at` must not lie beyond the end, or the subtraction would wrap around. The cast is needed
// because std::tolower is undefined for negative char values.
bool startsDoctype(std::string_view html, std::size_t at) {
    constexpr std::string_view kDoctype = "<!doctype";
    if (html.size() - at < kDoctype.size()) return false;
    for (std::size_t i = 0; i < kDoctype.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(html[at + i])) != kDoctype[i]) return false;
    }
    return true;
}

// Where the document type declaration starting at `at` ends (just past its
// ">"), stepping over quoted literals and an internal subset in brackets,
// with the comments and quoted literals inside it; npos when it never ends.
std::size_t doctypeEnd(std::string_view html, std::size_t at) {
    // In <!DOCTYPE html [<!ENTITY a ">">]>x the quoted ">" is stepped over, the one ending the
    // entity is ignored inside the brackets, and the last one ends the declaration, so the result
    // points at "x".
    bool inSubset = false;
    for (std::size_t i = at + 2; i < html.size(); ++i) {
        const char c = html[i];
        if (c == '"' || c == '\'') {
            i = html.find(c, i + 1);
            if (i == std::string_view::npos) return i;
        } else if (inSubset && html.substr(i, 4) == "<!--") {
            // A comment is skipped as a whole, since an apostrophe in it would otherwise count as
            // an opening quote. Adding 2 puts i on the final ">", which the loop then passes.
            i = html.find("-->", i + 4);
            if (i == std::string_view::npos) return i;
            i += 2;
        } else if (c == '[' && !inSubset) {
            inSubset = true;
        } else if (c == ']' && inSubset) {
            inSubset = false;
        } else if (c == '>' && !inSubset) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// The HTML without its document type declarations. libxml2's HTML parser
// reads no internal subset ("<!DOCTYPE html [<!ENTITY ...>]>") and would
// turn it into text; a declaration is never text, so all of them go.
// Nothing is copied when there are none.
std::string_view withoutDoctypes(std::string_view html, std::string& storage) {
    // The result may be a view of `storage`, so the caller has to keep that string alive and
    // unchanged while using it.
    std::size_t at = html.find("<!");
    while (at != std::string_view::npos && !startsDoctype(html, at)) at = html.find("<!", at + 2);
    if (at == std::string_view::npos) return html;
    storage.reserve(html.size());
    // Everything before this offset has been either copied or dropped. For "<!DOCTYPE html><p>a"
    // it becomes 15, and the tail "<p>a" is appended at the end.
    std::size_t copied = 0;
    while (at != std::string_view::npos) {
        const std::size_t end = doctypeEnd(html, at);
        // A declaration that never ends stops the removal; it is kept along with all that follows.
        if (end == std::string_view::npos) break;
        storage.append(html.substr(copied, at - copied));
        copied = end;
        at = html.find("<!", end);
        while (at != std::string_view::npos && !startsDoctype(html, at)) at = html.find("<!", at + 2);
    }
    storage.append(html.substr(copied));
    return storage;
}

}  // namespace

std::optional<AttributedText> importHtmlWithLibxml(std::string_view utf8Html) {
    // libxml2 builds no document from no bytes; that is an empty text.
    if (utf8Html.empty()) return AttributedText{};
    // htmlReadMemory takes the length as an int.
    if (utf8Html.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
    std::string storage;
    utf8Html = withoutDoctypes(utf8Html, storage);
    // Input made up only of declarations has nothing left and counts as empty, not as a failure.
    if (utf8Html.empty()) return AttributedText{};
    // Declared before the document, so it is destroyed after it, and the silence also covers
    // freeing the tree.
    const QuietLibxml quiet;
    // HUGE lifts the depth limit that would otherwise cut the document short
    // after 256 nested elements; the walk below does not recurse.
    const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                        HTML_PARSE_COMPACT | XML_PARSE_HUGE;
    const std::unique_ptr<xmlDoc, FreeDocument> document(
        htmlReadMemory(utf8Html.data(), static_cast<int>(utf8Html.size()), nullptr, "UTF-8",
                       options));
    if (!document) return std::nullopt;

    // The base for relative sizes: an h1 directly in the body comes out at 24 pt.
    TextStyle unstyled;
    unstyled.fontFamily = "Times";
    unstyled.fontSizePoints = 12;
    TreeWalker walker(std::move(unstyled));
    walker.walk(document->children);
    return std::move(walker).finish();
}

}  // namespace hark
