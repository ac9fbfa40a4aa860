/*
 * Checks the conversion of HTML into styled text runs. One group of tests joins the text of all
 * runs to examine layout: collapsed white space, paragraphs, line breaks, table cells and dropped
 * content. Another looks up the run that holds a given word and examines its style or link. The
 * rest feed in extreme or malformed markup, including document type declarations, and expect the
 * readable text to survive without noise on standard error.
 */
#include "platform/linux/richtext/libxml_html_importer.h"

#include <gtest/gtest.h>

#include <string>

namespace hark {
namespace {

// Joins the runs with no separator, so a break seen in the result must be part of some run's own
// text.
std::string textOf(const AttributedText& text) {
    std::string all;
    for (const TextRun& run : text.runs) all += run.text;
    return all;
}

// The marker keeps a failed import apart from one that gave empty text; the "Empty" row therefore
// requires a result that holds nothing.
std::string importedText(std::string_view html) {
    const auto text = importHtmlWithLibxml(html);
    return text ? textOf(*text) : "(nothing)";
}

// The style of the first run that contains `needle`.
TextStyle styleOf(std::string_view html, std::string_view needle) {
    const auto text = importHtmlWithLibxml(html);
    if (text) {
        for (const TextRun& run : text->runs) {
            if (run.text.find(needle) != std::string::npos) return run.style;
        }
    }
    // Records a failure without stopping the test, then hands back a default style so the caller
    // can still compare. A needle split over two runs also ends up here.
    ADD_FAILURE() << "no run holds " << needle << " in " << html;
    return {};
}

struct LayoutCase {
    const char* name;
    std::string html;
    std::string text;
};

class HtmlLayoutTable : public testing::TestWithParam<LayoutCase> {};

TEST_P(HtmlLayoutTable, LaysOutText) { EXPECT_EQ(importedText(GetParam().html), GetParam().text); }

// U+2028, the line separator, marks a break within a paragraph, while "\n" separates paragraphs.
const std::string kLine = "\u2028";

// A <br> counts by position. Between inline text it gives a line separator; as the last thing in a
// block it adds nothing, so "<div>a<br></div>b" is "a\nb"; standing alone between blocks it is an
// empty paragraph, so "a\n\nb". Non-breaking spaces are not collapsed like ordinary white space.
// Table cells are joined by tabs and rows by "\n". The "\x7F" literal is split because the hex
// escape would otherwise swallow the following "b".
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlLayoutTable,
    testing::Values(
        LayoutCase{"PlainText", "hello", "hello"},
        LayoutCase{"WhiteSpaceCollapses", "  a \n\t b  <b> c </b> d ", "a b c d"},
        LayoutCase{"ParagraphsBecomeParagraphs", "<p>a</p><p>b</p>", "a\nb"},
        LayoutCase{"EmptyBlocksAddNothing", "<div></div><p> </p>a<div></div>", "a"},
        LayoutCase{"NestedBlocksOneBreak", "<div><div>a</div></div><div>b</div>", "a\nb"},
        LayoutCase{"InlineTextAroundBlock", "a<div>b</div>c", "a\nb\nc"},
        LayoutCase{"LineBreak", "a<br>b", "a" + kLine + "b"},
        LayoutCase{"BreakEndingBlockAddsNoLine", "<div>a<br></div>b", "a\nb"},
        LayoutCase{"BreakAfterBlockIsEmptyLine", "<div>a</div><br><div>b</div>", "a\n\nb"},
        LayoutCase{"FlattenedListLines",
                   "<div>1.&nbsp;one</div><div>2.&nbsp;two</div><br>",
                   "1.\u00A0one\n2.\u00A0two\n"},
        LayoutCase{"NbspAndBulletKept", "&nbsp;\u2022&nbsp;x&nbsp;", "\u00A0\u2022\u00A0x\u00A0"},
        LayoutCase{"Entities", "&lt;tag&gt; &amp; &quot;q&quot; &eacute; &#x1F600;",
                   "<tag> & \"q\" \u00E9 \U0001F600"},
        LayoutCase{"HeadScriptStyleDropped",
                   "<html><head><title>T</title><style>p{}</style></head>"
                   "<body><script>var x;</script>a<style>b{}</style>b</body></html>",
                   "ab"},
        LayoutCase{"ImagesAndFormsDropped", "a<img src=\"x.png\" alt=\"pic\"><input value=v>b", "ab"},
        LayoutCase{"DisplayNoneDropped", "a<span style=\"display:none\">hidden</span>b", "ab"},
        LayoutCase{"HiddenBlockBreaksNothing", "<div>a<div style=\"display:none\">x</div>b</div>", "ab"},
        LayoutCase{"Preformatted", "<pre>a  b\n  c</pre>d", "a  b" + kLine + "  c\nd"},
        LayoutCase{"TableCellsTabbed", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
                   "a\tb\nc"},
        LayoutCase{"ControlCharactersDropped", "a\x01\x02\x7F" "b", "ab"},
        LayoutCase{"CommentsDropped", "a<!-- note -->b", "ab"},
        LayoutCase{"UnclosedTags", "<p><b>a<i>b<p>c", "ab\nc"},
        LayoutCase{"StrayClosingTags", "</b></div>a</p></li>", "a"},
        LayoutCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// The first family in the list is taken, and 13 px times 0.75 gives 9.75 points.
TEST(LibxmlHtmlImporter, WrapperStyleGivesHelveticaNeueAtThirteenPixels) {
    const TextStyle style = styleOf(
        "<div style=\"font-family:'Helvetica Neue',Helvetica,sans-serif;font-size:13px\">x</div>",
        "x");
    EXPECT_EQ(style.fontFamily, "Helvetica Neue");
    EXPECT_DOUBLE_EQ(style.fontSizePoints, 9.75);
}

// These defaults are what text gets when neither markup nor CSS says otherwise.
TEST(LibxmlHtmlImporter, UnstyledTextIsTimesTwelve) {
    const TextStyle style = styleOf("x", "x");
    EXPECT_EQ(style.fontFamily, "Times");
    EXPECT_DOUBLE_EQ(style.fontSizePoints, 12);
}

// The four flags are positional in the rows below: bold, italic, underline, strikethrough.
struct EmphasisCase {
    const char* html;
    bool bold, italic, underline, strikethrough;
};

class HtmlEmphasisTable : public testing::TestWithParam<EmphasisCase> {};

TEST_P(HtmlEmphasisTable, MarksTheText) {
    const TextStyle style = styleOf(GetParam().html, "x");
    EXPECT_EQ(style.bold, GetParam().bold);
    EXPECT_EQ(style.italic, GetParam().italic);
    EXPECT_EQ(style.underline, GetParam().underline);
    EXPECT_EQ(style.strikethrough, GetParam().strikethrough);
    // Text after the closing tag must have the same style as text that never stood near the
    // element, so the whole style is compared and not just the four flags.
    EXPECT_EQ(styleOf(std::string(GetParam().html) + " plain", "plain"), styleOf("plain", "plain"))
        << "emphasis must end with its element";
}

// The rows cover tags, an inline style, upper-case tags and nesting; in the nested rows the flags
// of all enclosing elements add up.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlEmphasisTable,
    testing::Values(EmphasisCase{"<b>x</b>", true, false, false, false},
                    EmphasisCase{"<strong>x</strong>", true, false, false, false},
                    EmphasisCase{"<span style=\"font-weight:bold\">x</span>", true, false, false, false},
                    EmphasisCase{"<i>x</i>", false, true, false, false},
                    EmphasisCase{"<em>x</em>", false, true, false, false},
                    EmphasisCase{"<u>x</u>", false, false, true, false},
                    EmphasisCase{"<s>x</s>", false, false, false, true},
                    EmphasisCase{"<strike>x</strike>", false, false, false, true},
                    EmphasisCase{"<del>x</del>", false, false, false, true},
                    EmphasisCase{"<B><I>x</I></B>", true, true, false, false},
                    EmphasisCase{"<b><i><u><s>x</s></u></i></b>", true, true, true, true}));

// 24 points is twice the 12-point default.
TEST(LibxmlHtmlImporter, HeadingsAreBoldAndLarger) {
    const TextStyle style = styleOf("<h1>x</h1>", "x");
    EXPECT_TRUE(style.bold);
    EXPECT_DOUBLE_EQ(style.fontSizePoints, 24);
}

TEST(LibxmlHtmlImporter, LinksCarryTheirTarget) {
    // The nested <b> splits the link into more than one run, and each of them must carry the
    // target.
    const auto text = importHtmlWithLibxml("see <a href=\"https://example.org/?a=1&amp;b=2\">here <b>now</b></a>.");
    ASSERT_TRUE(text);
    // The target is the decoded attribute value: "&amp;" in the source is a plain "&" here.
    EXPECT_EQ(styleOf("<a href=\"https://example.org/?a=1&amp;b=2\">here</a>", "here").link,
              "https://example.org/?a=1&b=2");
    for (const TextRun& run : text->runs) {
        // Words inside the link must have a target, and the text before and after it must have
        // none.
        const bool inLink = run.text.find("here") != std::string::npos ||
                            run.text.find("now") != std::string::npos;
        EXPECT_EQ(run.style.link.empty(), !inLink) << run.text;
    }
    // An anchor with a name but no href is not a link.
    EXPECT_EQ(styleOf("<a name=\"x\">anchor</a>", "anchor").link, "");
}

// 200000 elements are open at once around "deep", a depth at which one recursive call per level
// could exhaust the stack. "after" must still land in a paragraph of its own, which shows that the
// closing tags were honoured.
TEST(LibxmlHtmlImporter, DeepNestingKeepsAllText) {
    constexpr int kDepth = 100000;
    std::string html;
    for (int i = 0; i < kDepth; ++i) html += "<div><b>";
    html += "deep";
    for (int i = 0; i < kDepth; ++i) html += "</b></div>";
    html += "after";
    EXPECT_EQ(importedText(html), "deep\nafter");
}

// libxml2 prints parse errors to standard error by default. This input provokes several kinds,
// with an unknown entity, bytes that are not UTF-8 and an external DTD among them, and must still
// yield a result.
TEST(LibxmlHtmlImporter, WritesNothingToStandardError) {
    testing::internal::CaptureStderr();
    const auto text = importHtmlWithLibxml(
        "<p><b>unclosed <i>tags</b></p></div>&bogus; <x:y z=>\xff\xfe <!DOCTYPE x SYSTEM "
        "\"http://example.org/x.dtd\"><a href=x>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(text);
}

}  // namespace
}  // namespace hark

namespace hark {
namespace {

// A document type declaration, with or without an internal subset (which
// HTML parsers do not read), is never text.
TEST(LibxmlHtmlImporter, DoctypeIsNeverText) {
    // The awkward rows are the fourth, where a quoted "]>" must not end the internal subset early,
    // and the fifth, where "]>" in ordinary text must be kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<!DOCTYPE html><p>hi</p>", "hi"},
        {"<!DOCTYPE html [<!ENTITY x \"y\">]><p>hi</p>", "hi"},
        {"<!doctype html [\n<!ENTITY a \"b\">\n<!ELEMENT p (#PCDATA)>\n]>\n<p>hi</p>", "hi"},
        {"<!DOCTYPE html [ <!ATTLIST p x CDATA \"]>\"> ]><p>hi</p>", "hi"},
        {"<p>1 ]> 2</p>", "1 ]> 2"},
        {"<p>a</p><!DOCTYPE x [<!ENTITY e \"f\">]><p>b</p>", "a\nb"},
    };
    for (const auto& [html, text] : cases) EXPECT_EQ(importedText(html), text) << html;
}

}  // namespace
}  // namespace hark
