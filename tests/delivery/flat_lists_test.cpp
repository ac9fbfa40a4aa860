/*
 * Pins down flatLists, which rewrites HTML lists as plain lines: an opening list tag goes away, an
 * item becomes a div that starts with a number or a bullet, and a closing list tag becomes a line
 * break. The table compares whole output strings and includes broken markup, because the rewrite
 * works on the text of the tags and not on a parsed tree. The tests after it cover two-digit
 * numbers, the exact bytes of the bullet prefix and a very long input.
 */
#include "delivery/flat_lists.h"

#include <gtest/gtest.h>

#include <string>

namespace hark {
namespace {

struct FlatListsCase {
    const char* name;
    std::string input;
    std::string expected;
};

class FlatListsTable : public testing::TestWithParam<FlatListsCase> {};

TEST_P(FlatListsTable, RewritesListsIntoLines) {
    EXPECT_EQ(flatLists(GetParam().input), GetParam().expected);
}

// A std::string and not a character array, so that the cases can join it to literals with +.
const std::string kBullet = "<div>\u2022&nbsp;";

// In the nested case a and b get 1 and 2, c starts again at 1, and the inner close ends the
// numbering, so d gets a bullet. A closing ol turns into a break once an opening one has gone
// before, matched or not, and otherwise stays; a closing ul needs no opening. The tag with start=3
// is not taken for a list, so its item gets a bullet and its close stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlatListsTable,
    testing::Values(
        FlatListsCase{"OrderedList", "<ol><li>one</li><li>two</li></ol>",
                      "<div>1.&nbsp;one</div><div>2.&nbsp;two</div><br>"},
        FlatListsCase{"UnorderedList", "<p>a</p><ul><li>x</li><li>y</li></ul>",
                      "<p>a</p>" + kBullet + "x</div>" + kBullet + "y</div><br>"},
        FlatListsCase{"NumberingRestartsPerList", "<ol><li>a</li></ol>mid<ol><li>b</li></ol>",
                      "<div>1.&nbsp;a</div><br>mid<div>1.&nbsp;b</div><br>"},
        FlatListsCase{"OrderedThenUnordered", "<ol><li>a</li></ol><ul><li>b</li></ul>",
                      "<div>1.&nbsp;a</div><br>" + kBullet + "b</div><br>"},
        FlatListsCase{"NestedOrderedListTurnsOuterRestIntoBullets",
                      "<ol><li>a</li><li>b<ol><li>c</li></ol></li><li>d</li></ol>",
                      "<div>1.&nbsp;a</div><div>2.&nbsp;b<div>1.&nbsp;c</div><br></div>" +
                          kBullet + "d</div><br>"},
        FlatListsCase{"TagWithAttributesIsNotAList", "<ol start=3><li>x</li></ol>",
                      "<ol start=3>" + kBullet + "x</div></ol>"},
        FlatListsCase{"StrayCloseBeforeFirstOpenStays", "a</ol>b<ol><li>x</li></ol>",
                      "a</ol>b<div>1.&nbsp;x</div><br>"},
        FlatListsCase{"ListWithoutItemsKeepsText", "<ol>abc</ol>", "abc<br>"},
        FlatListsCase{"UpperCaseIsLeftAlone", "<OL><LI>x</LI></OL>", "<OL><LI>x</LI></OL>"},
        FlatListsCase{"Empty", "", ""},
        FlatListsCase{"NoListTags", "<p>Hello <b>world</b></p>", "<p>Hello <b>world</b></p>"},
        FlatListsCase{"TextBeforeFirstItemStaysInFront", "<ol>\n<li>a</li></ol>",
                      "\n<div>1.&nbsp;a</div><br>"},
        FlatListsCase{"TextBetweenItemsBelongsToItemBefore", "<ol><li>a</li> and <li>b</li></ol>",
                      "<div>1.&nbsp;a</div> and <div>2.&nbsp;b</div><br>"},
        FlatListsCase{"UnclosedOrderedList", "<ol><li>a<li>b", "<div>1.&nbsp;a<div>2.&nbsp;b"},
        FlatListsCase{"EveryCloseAfterFirstOpenBecomesBreak", "<ol><li>a</ol>x</ol>y</ol>",
                      "<div>1.&nbsp;a<br>x<br>y<br>"},
        FlatListsCase{"ItemsAfterCloseInSameSegmentAreBullets", "<ol><li>a</ol><li>b",
                      "<div>1.&nbsp;a<br>" + kBullet + "b"},
        FlatListsCase{"BulletsBeforeFirstOrderedList", "<li>a</li><ol><li>b</li></ol>",
                      kBullet + "a</div><div>1.&nbsp;b</div><br>"},
        FlatListsCase{"UnorderedCloseWithoutOpen", "a</ul>b", "a<br>b"},
        // The nested list's items lie in the outer item part, so they are numbered.
        FlatListsCase{"NestedUnorderedInsideOrdered", "<ol><li>a<ul><li>b</li></ul></li></ol>",
                      "<div>1.&nbsp;a<div>2.&nbsp;b</div><br></div><br>"},
        FlatListsCase{"NonAsciiTextUntouched", "<ol><li>日本語 😀</li></ol>",
                      "<div>1.&nbsp;日本語 😀</div><br>"},
        // Joining the pieces can bring a tag together; the later passes see it.
        FlatListsCase{"JoinedPiecesFormATag", "<l<ol>i>x", kBullet + "x"},
        FlatListsCase{"RemovedOpenFormsATag", "<l<ul>i>x", kBullet + "x"}),
    [](const testing::TestParamInfo<FlatListsCase>& info) { return info.param.name; });

TEST(FlatLists, ElevenItemsAreNumberedOneToEleven) {
    std::string input = "<ol>";
    for (int i = 1; i <= 11; ++i) input += "<li>item" + std::to_string(i) + "</li>";
    input += "</ol>";

    std::string expected;
    for (int i = 1; i <= 11; ++i) {
        expected += "<div>" + std::to_string(i) + ".&nbsp;item" + std::to_string(i) + "</div>";
    }
    expected += "<br>";

    const std::string out = flatLists(input);
    EXPECT_EQ(out, expected);
    // The expected string above comes from a loop, so the step from one digit to two is also
    // spelled out as a literal.
    EXPECT_NE(out.find("<div>10.&nbsp;item10</div><div>11.&nbsp;item11</div><br>"),
              std::string::npos);
}

TEST(FlatLists, BulletPrefixIsFourteenBytesWithTheBulletCharacter) {
    const std::string out = flatLists("<ul><li></li></ul>");
    // The item is empty, so what stands before the closing div is the prefix alone: 5 bytes for
    // the div tag, 3 for the bullet in UTF-8 and 6 for the entity, 14 in all.
    const std::string prefix = out.substr(0, out.find("</div>"));
    EXPECT_EQ(prefix, "<div>\xE2\x80\xA2&nbsp;");
    EXPECT_EQ(prefix.size(), 14u);
}

TEST(FlatLists, ManyListsAndItemsStayProportionalInSize) {
    std::string input;
    // This makes 40,000 lists, enough for work that grows with the square of their number to show
    // as a very slow test.
    for (int i = 0; i < 20000; ++i) input += "<ol><li>a</li><li>b</li></ol><ul><li>c</li></ul>";
    const std::string out = flatLists(input);
    EXPECT_EQ(out.find("<ol>"), std::string::npos);
    EXPECT_EQ(out.find("<li>"), std::string::npos);
    EXPECT_EQ(out.find("<ul>"), std::string::npos);
    // Each list restarts at 1, so no number above 2 appears.
    EXPECT_EQ(out.find("3.&nbsp;"), std::string::npos);
    const std::string one = flatLists("<ol><li>a</li><li>b</li></ol><ul><li>c</li></ul>");
    // One copy gives 69 bytes: two numbered lines of 20, a bullet line of 21 and two breaks of 4.
    // Twenty thousand copies must give 1,380,000, so no copy may come out longer or shorter
    // because of those before it.
    EXPECT_EQ(out.size(), one.size() * 20000);
}

}  // namespace
}  // namespace hark
