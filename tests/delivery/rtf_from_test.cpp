/*
 * Checks the path from an HTML fragment to RTF: rtfFrom turns down invalid UTF-8, flattens the
 * lists, puts the result inside a styled block and has a RichText import and export it. The first
 * tests use ScriptedRichText, which records its input and fails on request, to see the steps one
 * by one. Later ones run the real LinuxRichText and mostly read its output back with the test
 * reader, so they compare text, formats and control words rather than raw bytes. The bad-input
 * table asks for balanced RTF from broken, huge or deeply nested HTML.
 */
#include "delivery/rtf_from.h"

#include <gtest/gtest.h>

#include <string>

#include "delivery/flat_lists.h"
#include "delivery/rtf_reader.h"
#include "platform/linux/richtext/linux_rich_text.h"

namespace hark {
namespace {

using test::readRtf;
using test::RtfReading;

// Records what it was given and answers as told.
class ScriptedRichText : public RichText {
public:
    std::optional<AttributedText> importHtml(std::string_view utf8Html) const override {
        ++imports;
        // Copied, because the characters behind the view need not outlive the call.
        importedHtml = std::string(utf8Html);
        if (!importSucceeds) return std::nullopt;
        return AttributedText{{TextRun{"imported", TextStyle{}}}};
    }
    std::optional<std::string> exportRtf(const AttributedText& text) const override {
        ++exports;
        exportedText = text.runs.empty() ? "" : text.runs.front().text;
        if (!exportSucceeds) return std::nullopt;
        return std::string("{\\rtf1 exported}");
    }

    bool importSucceeds = true;
    bool exportSucceeds = true;
    // Both interface methods are const, so whatever they record has to be mutable.
    mutable int imports = 0;
    mutable int exports = 0;
    mutable std::string importedHtml;
    mutable std::string exportedText;
};

TEST(RtfFrom, ImportsTheFlattenedFragmentInsideTheStyledBlock) {
    ScriptedRichText richText;
    const std::string html = "<p>a</p><ol><li>one</li></ol>";
    EXPECT_EQ(rtfFrom(html, richText), "{\\rtf1 exported}");
    EXPECT_EQ(kRtfWrapperOpen.size(), 78u);
    // The list is flattened before the wrapper goes round it, and the wrapper's own closing div
    // comes last.
    EXPECT_EQ(richText.importedHtml,
              "<div style=\"font-family:'Helvetica Neue',Helvetica,sans-serif;font-size:13px\">"
              "<p>a</p><div>1.&nbsp;one</div><br></div>");
    EXPECT_EQ(richText.exportedText, "imported");
}

TEST(RtfFrom, FailedImportGivesNothingAndExportsNothing) {
    ScriptedRichText richText;
    richText.importSucceeds = false;
    EXPECT_EQ(rtfFrom("<p>x</p>", richText), std::nullopt);
    // Without an imported text there is nothing to export, so the second step must not be tried.
    EXPECT_EQ(richText.exports, 0);
}

TEST(RtfFrom, FailedExportGivesNothing) {
    ScriptedRichText richText;
    richText.exportSucceeds = false;
    EXPECT_EQ(rtfFrom("<p>x</p>", richText), std::nullopt);
    EXPECT_EQ(richText.exports, 1);
}

class RtfFromInvalidUtf8 : public testing::TestWithParam<std::string> {};

TEST_P(RtfFromInvalidUtf8, GivesNothingWithoutImporting) {
    ScriptedRichText richText;
    EXPECT_EQ(rtfFrom(GetParam(), richText), std::nullopt);
    EXPECT_EQ(richText.imports, 0);
}

// In order: a lead byte with nothing after it, a lone continuation byte, an overlong form of the
// slash, the surrogate U+D800, U+110000 just past the last code point, a three-byte sequence cut
// after two, and FF, which UTF-8 does not use. The last two stand inside tags, so looking at the
// start of the input is not enough.
INSTANTIATE_TEST_SUITE_P(Cases, RtfFromInvalidUtf8,
                         testing::Values("caf\xE9", "\x80", "a\xC0\xAF", "\xED\xA0\x80",
                                         "\xF4\x90\x80\x80", "<b>\xE2\x82</b>",
                                         "<ol><li>\xFF</li></ol>"));

// The real conversion, read back by the test reader.
RtfReading converted(std::string_view html) {
    const LinuxRichText richText;
    const std::optional<std::string> rtf = rtfFrom(html, richText);
    // Reports the failure and returns an empty reading, so the optional is not read when it holds
    // no value.
    if (!rtf) {
        ADD_FAILURE() << "no RTF for " << html;
        return {};
    }
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(rtf->rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0", 0), 0u);
    return readRtf(*rtf);
}

TEST(RtfFrom, TextIsHelveticaNeueAtTwentyHalfPoints) {
    const RtfReading reading = converted("Hello world");
    EXPECT_TRUE(reading.balanced);
    EXPECT_EQ(reading.text(), "Hello world");
    ASSERT_NE(reading.formatOf("Hello"), nullptr);
    EXPECT_EQ(reading.fonts.at(static_cast<size_t>(reading.formatOf("Hello")->font)),
              "Helvetica Neue");
    // The wrapper asks for 13 px. At 96 px and 72 pt to the inch that is 9.75 pt, or 19.5 of the
    // half-points RTF counts in, which comes out as 20.
    EXPECT_EQ(reading.formatOf("Hello")->halfPoints, 20);
}

TEST(RtfFrom, EmphasisAndLinksComeThrough) {
    const RtfReading reading = converted(
        "<p>Say <b>bold</b>, <i>italic</i>, <u>under</u>, <s>gone</s> and "
        "<a href=\"https://example.org/x?a=1&amp;b=2\">a link</a>.</p>");
    ASSERT_TRUE(reading.balanced);
    EXPECT_EQ(reading.text(), "Say bold, italic, under, gone and a link.");
    EXPECT_TRUE(reading.formatOf("bold")->bold);
    EXPECT_TRUE(reading.formatOf("italic")->italic);
    EXPECT_TRUE(reading.formatOf("under")->underline);
    EXPECT_TRUE(reading.formatOf("gone")->strikethrough);
    // The entity in the attribute has been decoded: the link holds a bare ampersand.
    EXPECT_EQ(reading.formatOf("a link")->link, "https://example.org/x?a=1&b=2");
    const test::RtfFormat* say = reading.formatOf("Say");
    EXPECT_FALSE(say->bold || say->italic || say->underline || say->strikethrough);
    EXPECT_EQ(say->link, "");
}

TEST(RtfFrom, ListsBecomeNumberedAndBulletedLines) {
    const RtfReading reading = converted(
        "<p>Shopping:</p><ol><li>eggs</li><li>milk</li></ol><ul><li>tea</li></ul>done");
    EXPECT_TRUE(reading.balanced);
    // The break between the two lists gives an empty line, while the one before "done" becomes a
    // line separator at the head of that paragraph. The space after each number or bullet is
    // U+00A0, from the entity flatLists puts there.
    EXPECT_EQ(reading.text(),
              "Shopping:\n1.\u00A0eggs\n2.\u00A0milk\n\n\u2022\u00A0tea\n\u2028" "done");
}

TEST(RtfFrom, HtmlTextCannotInjectRtf) {
    // Braces and backslashes are RTF syntax, so unescaped ones in the text or the address would
    // close groups or start control words. The counts below are of control words: one rtf for the
    // header, one field for the link and none for the rest, while the visible characters come back
    // as text.
    const RtfReading reading = converted(
        "<p>{\\rtf1 \\object\\objemb{\\*\\objdata 00}} \\f1 \\b x}}}</p>"
        "<a href='x\"}}{\\object}{\\field'>{\\field}</a>");
    EXPECT_TRUE(reading.balanced);
    EXPECT_EQ(reading.count("object"), 0);
    EXPECT_EQ(reading.count("objdata"), 0);
    EXPECT_EQ(reading.count("field"), 1) << "only the real link";
    EXPECT_EQ(reading.count("rtf"), 1);
    EXPECT_FALSE(reading.formatOf("x}}}")->bold);
    EXPECT_EQ(reading.text(), "{\\rtf1 \\object\\objemb{\\*\\objdata 00}} \\f1 \\b x}}}\n{\\field}");
}

TEST(RtfFrom, NonLatinScriptsAndEmojiRoundTrip) {
    const std::string text =
        "Ελληνικά Русский 日本語 한국어 עברית العربية हिन्दी 😀👍🏽 🇩🇪";
    const RtfReading reading = converted("<p>" + text + "</p>");
    EXPECT_TRUE(reading.balanced);
    EXPECT_EQ(reading.text(), text);
}

std::string repeated(std::string_view piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

struct BadInputCase {
    const char* name;
    std::string html;
};

class RtfFromBadInput : public testing::TestWithParam<BadInputCase> {};

// Whatever comes in, out comes well-formed RTF or nothing.
TEST_P(RtfFromBadInput, GivesBalancedRtfOrNothing) {
    const LinuxRichText richText;
    testing::internal::CaptureStderr();
    const std::optional<std::string> rtf = rtfFrom(GetParam().html, richText);
    // Fetching the captured text also ends the capture, so it comes before the assertion that can
    // leave the test early. The conversion may print nothing, whatever the input.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(rtf) << "each of these is valid UTF-8 and should render";
    EXPECT_EQ(rtf->rfind("{\\rtf1", 0), 0u);
    const RtfReading reading = readRtf(*rtf);
    EXPECT_TRUE(reading.balanced);
    EXPECT_EQ(reading.count("object"), 0);
}

// DeeplyNested opens 300,000 elements and closes none, so a conversion that recursed once per
// level could run out of stack. A lone closing div would end the wrapper block early. The string
// with NULs is given its length, 12, since it would otherwise stop after the a.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtfFromBadInput,
    testing::Values(
        BadInputCase{"Malformed", "<p <b>>< /i><<>>&&;&#xFFFFFFFF;&#0;<a href=>x</a </p"},
        BadInputCase{"Unbalanced", "</div></div></b><i><u>open<ol><li>x</ul></ol></li>"},
        BadInputCase{"DeeplyNested", repeated("<div><span><b>", 100000) + "x"},
        BadInputCase{"DeeplyNestedLists", repeated("<ol><li>", 50000) + "x"},
        BadInputCase{"Huge", repeated("<p>Some <b>bold</b> text &amp; <a href=\"u\">a link</a>.</p>",
                                      20000)},
        BadInputCase{"HugeSingleText", std::string(2 << 20, 'a')},
        BadInputCase{"ControlCharacters", "a\x01\x02\x03\x1B[31m\x7F\b\x0B<b>\x1F</b>z"},
        BadInputCase{"NulBytes", std::string("a\0<b>\0</b>\0z", 12)},
        BadInputCase{"OnlyAWrapperCloser", "</div>"},
        BadInputCase{"CommentNeverClosed", "a<!-- b"},
        BadInputCase{"ScriptNeverClosed", "a<script>b"},
        BadInputCase{"Doctype", "<!DOCTYPE html SYSTEM \"file:///etc/passwd\"><p>x</p>"}),
    [](const testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

// Twelve nested headings are 2^12 times the base size and CSS can ask for
// any size: word processors lose all formatting above some size, so the
// biggest is 1638 pt. A line separator in a family name stays out of the
// font table.
TEST(RtfFrom, SizesAndFontNamesStayWithinWhatReadersKeep) {
    const RtfReading reading = converted(
        repeated("<h1>", 12) + "huge <i>slanted</i>" + repeated("</h1>", 12) +
        "<p style=\"font-size:1e300em\">vast</p>"
        "<p style=\"font-family:'Odd\u2028Font;x'\">named</p>");
    ASSERT_TRUE(reading.balanced);
    EXPECT_EQ(reading.text(), "huge slanted\nvast\nnamed");
    // 13 px doubled twelve times is 53,248 px, or 79,872 half-points, so the cap applies: 1638 pt
    // is 3276 half-points.
    EXPECT_EQ(reading.formatOf("huge")->halfPoints, 3276);
    EXPECT_TRUE(reading.formatOf("huge")->bold);
    EXPECT_TRUE(reading.formatOf("slanted")->italic);
    EXPECT_EQ(reading.formatOf("vast")->halfPoints, 3276);
    // The semicolon goes as well as the separator, because it ends an entry in RTF's font table.
    EXPECT_EQ(reading.fonts.at(static_cast<size_t>(reading.formatOf("named")->font)), "OddFontx");
    EXPECT_EQ(reading.count("line"), 0);
}

TEST(RtfFrom, NulAndControlCharactersNeverReachTheRtf) {
    const LinuxRichText richText;
    // The literal is split because c and d are hex digits and would be read as part of the escapes
    // before them. The length of 8 takes in the NUL that closes the literal, so the input also
    // ends in one.
    const auto rtf = rtfFrom(std::string("a\0b\x01" "c\x1B" "d", 8), richText);
    ASSERT_TRUE(rtf);
    for (unsigned char c : *rtf) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
    const std::string text = readRtf(*rtf).text();
    EXPECT_EQ(text.find('\0'), std::string::npos);
    // The escape character between c and d leaves nothing in its place, so the two end up side by
    // side.
    EXPECT_NE(text.find("cd"), std::string::npos);
}

TEST(RtfFrom, HugeInputKeepsAllItsText) {
    const std::string item = "<p>line <b>bold</b></p>";
    const RtfReading reading = converted(repeated(item, 50000));
    EXPECT_TRUE(reading.balanced);
    // Paragraph breaks stand between paragraphs and not after the last, so 50,000 of them give
    // 49,999 newlines.
    EXPECT_EQ(reading.text(), repeated("line bold\n", 49999) + "line bold");
}

}  // namespace
}  // namespace hark
