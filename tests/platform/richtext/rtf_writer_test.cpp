/*
 * Checks the RTF produced from styled text runs, mostly by reading it back with a small test
 * reader and comparing text, formats, fonts and the number of times a control word occurs. Some
 * tests also search the raw output, where the exact escapes matter. Hostile strings are placed in
 * each spot that takes outside text, namely the body, font names and link targets, and must come
 * back as data without adding control words or groups. Most tests first check that the braces
 * balance, because the other readings mean little without that.
 */
#include "platform/linux/richtext/rtf_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "delivery/rtf_reader.h"

namespace hark {
namespace {

using test::readRtf;
using test::RtfReading;

// 9.75 points is 19.5 half points and is written as 20, which is why that number recurs in the
// expected formats.
TextStyle plainStyle() {
    TextStyle style;
    style.fontFamily = "Helvetica Neue";
    style.fontSizePoints = 9.75;
    return style;
}

// Wraps the text in a document of a single run, enough where no change of style is involved.
AttributedText textOf(std::string text, TextStyle style = plainStyle()) {
    return AttributedText{{TextRun{std::move(text), std::move(style)}}};
}

TEST(RtfWriter, WritesAStandardHeaderAndFontTable) {
    const std::string rtf = writeRtf(textOf("Hello"));
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0", 0), 0u) << rtf;
    const RtfReading reading = readRtf(rtf);
    EXPECT_TRUE(reading.balanced);
    ASSERT_EQ(reading.fonts.size(), 1u);
    EXPECT_EQ(reading.fonts[0], "Helvetica Neue");
    EXPECT_EQ(reading.text(), "Hello");
    EXPECT_EQ(reading.count("colortbl"), 0) << "no colour table without links";
}

// With no runs at all the output must still be a complete document with its one \rtf word.
TEST(RtfWriter, EmptyTextIsAnEmptyDocument) {
    const RtfReading reading = readRtf(writeRtf({}));
    EXPECT_TRUE(reading.balanced);
    EXPECT_EQ(reading.text(), "");
    EXPECT_EQ(reading.count("rtf"), 1);
}

// RTF gives font sizes in half points, so the expected integer is about twice the point size.
struct SizeCase {
    double points;
    int halfPoints;
};

class RtfFontSizeTable : public testing::TestWithParam<SizeCase> {};

// 10.2 points is 20.4 half points and rounds to 20, while 0.01 is first raised to 1 point and
// gives 2. Infinity takes the upper bound, but a value that is not a number has no nearest bound
// and gives 24, the same as 12 points.
TEST_P(RtfFontSizeTable, WritesHalfPointsRounded) {
    TextStyle style = plainStyle();
    style.fontSizePoints = GetParam().points;
    const RtfReading reading = readRtf(writeRtf(textOf("x", style)));
    // Asserted first because a null result here would be dereferenced on the next line.
    ASSERT_NE(reading.formatOf("x"), nullptr);
    EXPECT_EQ(reading.formatOf("x")->halfPoints, GetParam().halfPoints);
}

// 13 px is 9.75 pt, 19.5 half points, written as 20. Sizes are bounded to
// 1..1638 pt, which word processors keep.
INSTANTIATE_TEST_SUITE_P(Cases, RtfFontSizeTable,
                         testing::Values(SizeCase{9.75, 20}, SizeCase{12, 24}, SizeCase{10.2, 20},
                                         SizeCase{0.01, 2}, SizeCase{1638, 3276}, SizeCase{1e9, 3276},
                                         SizeCase{12 * 4096.0, 3276},
                                         SizeCase{std::numeric_limits<double>::infinity(), 3276},
                                         SizeCase{std::numeric_limits<double>::quiet_NaN(), 24}));

// Puts differently styled runs side by side, so an attribute that is not switched off again would
// leak into the next run. The closing "end" run is plain and must match the first one.
TEST(RtfWriter, EmphasisComesBackPerRun) {
    AttributedText text;
    const auto add = [&](std::string s, void (*change)(TextStyle&)) {
        TextStyle style = plainStyle();
        change(style);
        text.runs.push_back({std::move(s), style});
    };
    add("plain ", [](TextStyle&) {});
    add("bold ", [](TextStyle& s) { s.bold = true; });
    add("both ", [](TextStyle& s) { s.bold = s.italic = true; });
    add("italic ", [](TextStyle& s) { s.italic = true; });
    add("under ", [](TextStyle& s) { s.underline = true; });
    add("struck ", [](TextStyle& s) { s.strikethrough = true; });
    add("mono ", [](TextStyle& s) { s.fontFamily = "Courier"; });
    add("end", [](TextStyle&) {});

    const RtfReading reading = readRtf(writeRtf(text));
    ASSERT_TRUE(reading.balanced);
    EXPECT_EQ(reading.text(), "plain bold both italic under struck mono end");
    const auto format = [&](const char* needle) {
        const test::RtfFormat* f = reading.formatOf(needle);
        // Font -1 matches none of the expected formats, so a missing run fails its comparison
        // instead of dereferencing null.
        return f ? *f : test::RtfFormat{.font = -1};
    };
    // Fields left out keep their defaults, so each of these lines also asserts that no other
    // emphasis is on.
    EXPECT_EQ(format("plain"), (test::RtfFormat{.halfPoints = 20}));
    EXPECT_EQ(format("bold"), (test::RtfFormat{.bold = true, .halfPoints = 20}));
    EXPECT_EQ(format("both"), (test::RtfFormat{.bold = true, .italic = true, .halfPoints = 20}));
    EXPECT_EQ(format("italic"), (test::RtfFormat{.italic = true, .halfPoints = 20}));
    EXPECT_EQ(format("under"), (test::RtfFormat{.underline = true, .halfPoints = 20}));
    EXPECT_EQ(format("struck"), (test::RtfFormat{.strikethrough = true, .halfPoints = 20}));
    // The font is an index into the font table: 0 is the first family used and 1 the Courier added
    // by this run.
    EXPECT_EQ(format("mono"), (test::RtfFormat{.font = 1, .halfPoints = 20}));
    EXPECT_EQ(format("end"), (test::RtfFormat{.halfPoints = 20}));
    // Going back to the first family for "end" reuses its entry, so the table stays at two fonts.
    ASSERT_EQ(reading.fonts.size(), 2u);
    EXPECT_EQ(reading.fonts[1], "Courier");
}

TEST(RtfWriter, BreaksBecomeParAndLineAndTabsTab) {
    const RtfReading reading = readRtf(writeRtf(textOf("a\nb\u2028" "c\td\n")));
    EXPECT_TRUE(reading.balanced);
    EXPECT_EQ(reading.text(), "a\nb\u2028" "c\td\n");
    // Both "\n" count, including the one that ends the text.
    EXPECT_EQ(reading.count("par"), 2);
    EXPECT_EQ(reading.count("line"), 1);
    EXPECT_EQ(reading.count("tab"), 1);
}

// One character or word, with the exact escape sequence expected somewhere in the raw output.
struct UnicodeCase {
    const char* name;
    std::string text;
    std::string escaped;
};

class RtfUnicodeTable : public testing::TestWithParam<UnicodeCase> {};

TEST_P(RtfUnicodeTable, WritesSignedUnitsWithFallback) {
    const std::string rtf = writeRtf(textOf(GetParam().text));
    EXPECT_NE(rtf.find(GetParam().escaped), std::string::npos) << rtf;
    EXPECT_EQ(readRtf(rtf).text(), GetParam().text);
    // The loop variable is unsigned because a signed char would make bytes from 0x80 up negative,
    // and they would pass the test.
    for (unsigned char c : rtf) EXPECT_LT(c, 0x80) << "the RTF itself is ASCII";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfUnicodeTable,
    testing::Values(UnicodeCase{"Latin1", "caf\u00E9", "caf\\u233?"},
                    UnicodeCase{"Nbsp", "1.\u00A0x", "1.\\u160?x"},
                    UnicodeCase{"Bullet", "\u2022", "\\u8226?"},
                    UnicodeCase{"Cjk", "\u65E5\u672C", "\\u26085?\\u26412?"},
                    UnicodeCase{"AboveSignedRange", "\uFB01", "\\u-1279?"},
                    UnicodeCase{"EmojiSurrogatePair", "\U0001F600", "\\u-10179?\\u-8704?"},
                    UnicodeCase{"LastPlane", "\U0010FFFD", "\\u-9217?\\u-8195?"},
                    UnicodeCase{"Arabic", "\u0645\u0631\u062D\u0628\u0627",
                                "\\u1605?\\u1585?\\u1581?\\u1576?\\u1575?"}),
    [](const testing::TestParamInfo<UnicodeCase>& info) { return info.param.name; });

// The explicit length 10 keeps the NUL in the middle. Control characters vanish, the lone FF
// becomes one U+FFFD, and the cut-off sequence E2 82 also becomes one rather than two.
TEST(RtfWriter, InvalidUtf8AndControlCharactersAreNeverWrittenRaw) {
    const std::string rtf = writeRtf(textOf(std::string("a\x01\x00\x1F\x7F" "b\xFF" "c\xE2\x82", 10)));
    const RtfReading reading = readRtf(rtf);
    EXPECT_TRUE(reading.balanced);
    EXPECT_EQ(reading.text(), "ab\uFFFD" "c\uFFFD") << "one replacement per maximal subpart";
    // A raw line feed is allowed because RTF readers skip it; it is not a paragraph break.
    for (unsigned char c : rtf) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
}

// What text could try to slip into the RTF: control words, groups,
// destinations, fields, a font change, a stray closing brace.
const std::string kInjection =
    "}{\\object\\objemb{\\*\\objdata 0102}}{\\field{\\*\\fldinst{HYPERLINK \"evil\"}}"
    "{\\fldrslt x}}\\f1\\b\\par}}}\\";

// The text must come back character for character while none of its words counts as a control
// word. "object" is found as ordinary text in font 0, so the "\f1" in the string did not switch
// fonts either.
TEST(RtfWriter, TextCannotInjectControlWordsOrGroups) {
    const std::string rtf = writeRtf(textOf(kInjection));
    const RtfReading reading = readRtf(rtf);
    EXPECT_TRUE(reading.balanced) << rtf;
    EXPECT_EQ(reading.text(), kInjection);
    EXPECT_EQ(reading.count("object"), 0);
    EXPECT_EQ(reading.count("field"), 0);
    EXPECT_EQ(reading.count("par"), 0);
    EXPECT_EQ(reading.count("b"), 0);
    EXPECT_EQ(reading.formatOf("object")->font, 0);
}

// A semicolon ends an entry in the RTF font table, so one left in a name would cut it short or
// start another entry.
TEST(RtfWriter, FontNamesCannotInjectEither) {
    TextStyle style = plainStyle();
    style.fontFamily = "Evil}{\\object;\n" + kInjection;
    const RtfReading reading = readRtf(writeRtf(textOf("x", style)));
    EXPECT_TRUE(reading.balanced);
    EXPECT_EQ(reading.count("object"), 0);
    EXPECT_EQ(reading.count("field"), 0);
    ASSERT_EQ(reading.fonts.size(), 1u);
    EXPECT_EQ(reading.fonts[0].find(';'), std::string::npos);
    EXPECT_EQ(reading.text(), "x");
}

// A family name as it might come from CSS, and the name the reader must find in the font table.
struct FontNameCase {
    const char* name;
    std::string family;
    std::string expected;
};

class RtfFontNameTable : public testing::TestWithParam<FontNameCase> {};

// A name is a name: no line or paragraph break, tab or control word in the
// font table, whatever the CSS font-family held.
TEST_P(RtfFontNameTable, KeepsOnlyPrintableCharacters) {
    TextStyle style = plainStyle();
    style.fontFamily = GetParam().family;
    const std::string rtf = writeRtf(textOf("x", style));
    const RtfReading reading = readRtf(rtf);
    ASSERT_TRUE(reading.balanced) << rtf;
    ASSERT_EQ(reading.fonts.size(), 1u) << rtf;
    EXPECT_EQ(reading.fonts[0], GetParam().expected) << rtf;
    for (const char* word : {"line", "par", "tab"}) EXPECT_EQ(reading.count(word), 0) << word << " in " << rtf;
    EXPECT_EQ(reading.text(), "x");
}

// Separators, controls and semicolons are removed without a space in their place, so the halves
// join to "OddFont". Spaces at the ends are trimmed but inner ones stay, and letters outside ASCII
// are kept. A name with nothing left falls back to Helvetica, so the table entry is not blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtfFontNameTable,
    testing::Values(FontNameCase{"lineSeparator", "Odd\u2028Font", "OddFont"},
                    FontNameCase{"paragraphSeparator", "Odd\u2029Font", "OddFont"},
                    FontNameCase{"tabAndLineFeed", "Odd\tFo\r\nnt", "OddFont"},
                    FontNameCase{"c1Controls", "Odd\u0085\u009BFont", "OddFont"},
                    FontNameCase{"semicolons", "A;B;", "AB"},
                    FontNameCase{"spacesAtTheEnds", "  Noto Sans  ", "Noto Sans"},
                    FontNameCase{"unicodeKept", "Schrift \u00C9t\u00E9 \u6587", "Schrift \u00C9t\u00E9 \u6587"},
                    FontNameCase{"illFormed", "A\xFF" "B", "A\uFFFD" "B"},
                    FontNameCase{"nothingLeft", "\u2028 ;\t", "Helvetica"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RtfWriter, LinksBecomeHyperlinkFieldsWithSafeUrls) {
    AttributedText text;
    TextStyle link = plainStyle();
    // Holds each kind of character that must not reach the field as it is: a space, quotes,
    // braces, a backslash and a non-ASCII letter.
    link.link = "https://example.org/a b?q=\"x\"&r={y}\\z\u00E9";
    TextStyle boldLink = link;
    boldLink.bold = true;
    // The two middle runs differ in weight but share a target, with plain text on either side.
    text.runs = {{"see ", plainStyle()}, {"this ", link}, {"page", boldLink}, {" now", plainStyle()}};

    const std::string rtf = writeRtf(text);
    const RtfReading reading = readRtf(rtf);
    ASSERT_TRUE(reading.balanced) << rtf;
    EXPECT_EQ(reading.text(), "see this page now");
    EXPECT_EQ(reading.count("field"), 1) << "neighbouring runs of one link share a field";
    EXPECT_EQ(reading.count("colortbl"), 1);
    // Offending bytes are percent-encoded, and é gives two escapes, C3 and A9, because its UTF-8
    // form has two bytes. Characters with a meaning in the URL, such as "?", "=" and "&", stay.
    const std::string safe = "https://example.org/a%20b?q=%22x%22&r=%7By%7D%5Cz%C3%A9";
    ASSERT_NE(reading.formatOf("this"), nullptr);
    EXPECT_EQ(reading.formatOf("this")->link, safe);
    // The style did not ask for underlining; the writer adds it to links.
    EXPECT_TRUE(reading.formatOf("this")->underline);
    EXPECT_TRUE(reading.formatOf("page")->bold);
    EXPECT_EQ(reading.formatOf("page")->link, safe);
    EXPECT_EQ(*reading.formatOf("now"), (test::RtfFormat{.halfPoints = 20}))
        << "formatting after the field is the one before it";
}

// The target contains a field of its own, so a count of one shows that just the writer's field was
// recognised.
TEST(RtfWriter, LinkUrlCannotInject) {
    TextStyle style = plainStyle();
    style.link = kInjection;
    const RtfReading reading = readRtf(writeRtf(textOf("x", style)));
    EXPECT_TRUE(reading.balanced);
    EXPECT_EQ(reading.count("object"), 0);
    EXPECT_EQ(reading.count("field"), 1);
    EXPECT_EQ(reading.text(), "x");
}

// The paragraph break splits the single run into two fields, and each must repeat the full target
// for both halves to stay clickable.
TEST(RtfWriter, LinkAcrossParagraphsIsOneFieldPerParagraph) {
    TextStyle link = plainStyle();
    link.link = "https://example.org/";
    const RtfReading reading = readRtf(writeRtf(textOf("a\nb", link)));
    EXPECT_TRUE(reading.balanced);
    EXPECT_EQ(reading.text(), "a\nb");
    EXPECT_EQ(reading.count("field"), 2);
    EXPECT_EQ(reading.formatOf("a")->link, "https://example.org/");
    EXPECT_EQ(reading.formatOf("b")->link, "https://example.org/");
}

}  // namespace
}  // namespace hark
