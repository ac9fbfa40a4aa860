/*
 * Checks how a string of inline CSS declarations changes a text style. Each test starts from a
 * style standing for what the parent element passes down, applies the declarations to it in place,
 * and compares the result; the return value tells whether the element is displayed. Because the
 * style is modified rather than built anew, a declaration that is ignored shows up as the parent's
 * value left standing.
 */
#include "platform/linux/richtext/css_declarations.h"

#include <gtest/gtest.h>

namespace hark {
namespace {

// The 12-point size is the base for relative units: 1.5em gives 18 and 50% gives 6.
TextStyle parentStyle() {
    TextStyle style;
    style.fontFamily = "Times";
    style.fontSizePoints = 12;
    return style;
}

// One table row. The last field is the expected return value and defaults to true, so just the
// display:none row has to spell it out.
struct CssCase {
    const char* name;
    const char* css;
    TextStyle expected;
    bool displayed = true;
};

// Builds an expected style from the parent's, so a row names just what differs. The parameter is a
// plain function pointer, which a lambda converts to only if it captures nothing.
TextStyle with(void (*change)(TextStyle&)) {
    TextStyle style = parentStyle();
    change(style);
    return style;
}

class CssTable : public testing::TestWithParam<CssCase> {};

TEST_P(CssTable, AppliesDeclarations) {
    TextStyle style = parentStyle();
    EXPECT_EQ(applyCssDeclarations(GetParam().css, style), GetParam().displayed);
    EXPECT_EQ(style.fontFamily, GetParam().expected.fontFamily);
    EXPECT_DOUBLE_EQ(style.fontSizePoints, GetParam().expected.fontSizePoints);
    EXPECT_EQ(style.bold, GetParam().expected.bold);
    EXPECT_EQ(style.italic, GetParam().expected.italic);
    EXPECT_EQ(style.underline, GetParam().expected.underline);
    EXPECT_EQ(style.strikethrough, GetParam().expected.strikethrough);
}

// Pixels convert at 0.75 points each: 13px gives 9.75 and 1e9px gives 7.5e8, with no upper bound
// applied at this stage. A quoted semicolon belongs to the family name and does not end the
// declaration. Unknown units, negative sizes and malformed pieces leave the parent's style as it
// was.
INSTANTIATE_TEST_SUITE_P(
    Cases, CssTable,
    testing::Values(
        CssCase{"TheWrapper", "font-family:'Helvetica Neue',Helvetica,sans-serif;font-size:13px",
                with([](TextStyle& s) { s.fontFamily = "Helvetica Neue"; s.fontSizePoints = 9.75; })},
        CssCase{"UnquotedFamilyList", "font-family: Georgia , serif",
                with([](TextStyle& s) { s.fontFamily = "Georgia"; })},
        CssCase{"DoubleQuotedFamilyWithSemicolon", "font-family:\"A;B\"; font-weight:bold",
                with([](TextStyle& s) { s.fontFamily = "A;B"; s.bold = true; })},
        CssCase{"GenericFamilies", "font-family: monospace",
                with([](TextStyle& s) { s.fontFamily = "Courier"; })},
        CssCase{"InheritKeepsFamily", "font-family: inherit", parentStyle()},
        CssCase{"Points", "font-size: 18pt", with([](TextStyle& s) { s.fontSizePoints = 18; })},
        CssCase{"Em", "font-size:1.5em", with([](TextStyle& s) { s.fontSizePoints = 18; })},
        CssCase{"Percent", "font-size:50%", with([](TextStyle& s) { s.fontSizePoints = 6; })},
        CssCase{"Keyword", "font-size:medium", with([](TextStyle& s) { s.fontSizePoints = 12; })},
        // bounded only when written as RTF
        CssCase{"Huge", "font-size:1e9px", with([](TextStyle& s) { s.fontSizePoints = 7.5e8; })},
        CssCase{"UnknownUnitIgnored", "font-size:3furlongs", parentStyle()},
        CssCase{"NegativeIgnored", "font-size:-3px", parentStyle()},
        CssCase{"UpperCaseAndImportant", "FONT-WEIGHT: BOLD !important",
                with([](TextStyle& s) { s.bold = true; })},
        CssCase{"NumericWeights", "font-weight:700", with([](TextStyle& s) { s.bold = true; })},
        CssCase{"LightWeight", "font-weight:300", parentStyle()},
        CssCase{"Italic", "font-style:oblique", with([](TextStyle& s) { s.italic = true; })},
        CssCase{"Decorations", "text-decoration: underline line-through",
                with([](TextStyle& s) { s.underline = s.strikethrough = true; })},
        CssCase{"DisplayNone", "display:none", parentStyle(), false},
        CssCase{"Garbage", ";;:;color;font-size:;:bold;'unclosed", parentStyle()}),
    [](const testing::TestParamInfo<CssCase>& info) { return info.param.name; });

// In CSS an ancestor's decoration is drawn across its descendants, so "none" on the inner element
// cannot remove it.
TEST(CssDeclarations, DecorationNoneKeepsInheritedUnderline) {
    TextStyle style = parentStyle();
    style.underline = true;
    EXPECT_TRUE(applyCssDeclarations("text-decoration:none", style));
    EXPECT_TRUE(style.underline);
}

// Weight and slant are ordinary inherited values, unlike decorations, so "normal" does replace
// them.
TEST(CssDeclarations, NormalTurnsInheritedBoldAndItalicOff) {
    TextStyle style = parentStyle();
    style.bold = style.italic = true;
    EXPECT_TRUE(applyCssDeclarations("font-weight:normal;font-style:normal", style));
    EXPECT_FALSE(style.bold);
    EXPECT_FALSE(style.italic);
}

}  // namespace
}  // namespace hark
