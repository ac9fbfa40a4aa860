/*
 * Drives putOnClipboard, savedClipboard and restoreClipboard against a fake pasteboard that keeps
 * its content in memory and logs the calls made on it. A delivery goes in as text with optional
 * HTML and comes out as one item whose flavours stand in a fixed order; EchoRichText plays the RTF
 * converter, so the expected RTF can be built from the HTML by hand. The snapshot tests go the
 * other way, from pasteboard items to a list of maps from type to bytes, and the restore tests
 * write such a list back. The last test chains the three: save, deliver, restore.
 */
#include "delivery/clipboard.h"

#include <gtest/gtest.h>

#include "delivery/rtf_from.h"
#include "support/fake_pasteboard.h"

namespace hark {
namespace {

using testing::FakePasteboard;
using Flavours = PasteboardItemData;

// Imports anything; exports the imported HTML inside an RTF group, or nothing.
class EchoRichText : public RichText {
public:
    // The whole input becomes a single run, so exportRtf can hand back exactly what was imported.
    // The count shows whether the conversion got this far.
    std::optional<AttributedText> importHtml(std::string_view utf8Html) const override {
        ++imports;
        return AttributedText{{TextRun{std::string(utf8Html), TextStyle{}}}};
    }
    std::optional<std::string> exportRtf(const AttributedText& text) const override {
        if (!exports) return std::nullopt;
        // Needs at least one run, which importHtml above supplies even for empty input.
        return "{\\rtf1 " + text.runs.front().text + "}";
    }
    bool exports = true;
    mutable int imports = 0;
};

// The wrapper is part of the expected value because the HTML is wrapped before it is imported. The
// fragment must hold no list tags, since those would be rewritten on the way.
std::string rtfOf(std::string_view html) {
    return "{\\rtf1 " + std::string(kRtfWrapperOpen) + std::string(html) + std::string(kRtfWrapperClose) + "}";
}

TEST(PutOnClipboard, HtmlBehindTheDeclarationThenItsRtfThenTheText) {
    FakePasteboard pasteboard;
    EchoRichText richText;
    putOnClipboard(pasteboard, richText, "x", std::string("<b>x</b>"));
    EXPECT_EQ(kHtmlCharsetDeclaration.size(), 22u);
    // One write of one item: the clipboard changes owner once.
    EXPECT_EQ(pasteboard.calls, (std::vector<std::string>{"clearContents", "writeItems 1"}));
    ASSERT_EQ(pasteboard.content.size(), 1u);
    // Compared as a sequence, so the order counts as well as the bytes. The charset declaration
    // belongs to the HTML flavour alone; the RTF is made from the bare fragment.
    EXPECT_EQ(pasteboard.content[0], (Flavours{{"public.html", "<meta charset=\"utf-8\"><b>x</b>"},
                                               {"public.rtf", rtfOf("<b>x</b>")},
                                               {"public.utf8-plain-text", "x"}}));
}

struct DeliveryCase {
    const char* name;
    std::string text;
    std::optional<std::string> html;
    bool rtfRenders;
    Flavours expected;
    // Counts imports, not exports: RtfFails expects 1 because the import ran before the export
    // refused, InvalidUtf8HtmlHasNoRtf 0 because the bytes are turned down before any import.
    int rtfCalls;
};

class PutOnClipboardCases : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(PutOnClipboardCases, WritesTheExpectedFlavours) {
    const DeliveryCase& c = GetParam();
    FakePasteboard pasteboard;
    // Older content, so that the check for exactly one item also shows that the delivery replaced
    // it and did not add to it.
    pasteboard.copiedElsewhere("what was there");
    EchoRichText richText;
    richText.exports = c.rtfRenders;
    putOnClipboard(pasteboard, richText, c.text, c.html);
    ASSERT_EQ(pasteboard.content.size(), 1u);
    EXPECT_EQ(pasteboard.content[0], c.expected);
    EXPECT_EQ(richText.imports, c.rtfCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Deliveries, PutOnClipboardCases,
    ::testing::Values(
        DeliveryCase{"NoHtml", "plain", std::nullopt, true, {{"public.utf8-plain-text", "plain"}}, 0},
        DeliveryCase{"EmptyHtmlLikeNone", "plain", std::string(), true, {{"public.utf8-plain-text", "plain"}}, 0},
        DeliveryCase{"EmptyText", "", std::nullopt, true, {{"public.utf8-plain-text", ""}}, 0},
        DeliveryCase{"RtfFails",
                     "a",
                     std::string("<i>a</i>"),
                     false,
                     {{"public.html", "<meta charset=\"utf-8\"><i>a</i>"}, {"public.utf8-plain-text", "a"}},
                     1},
        DeliveryCase{"InvalidUtf8HtmlHasNoRtf",
                     "a",
                     std::string("<i>\xff</i>"),
                     true,
                     {{"public.html", "<meta charset=\"utf-8\"><i>\xff</i>"}, {"public.utf8-plain-text", "a"}},
                     0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SavedClipboard, KeepsItemOrderAndTheBytesReadLastForATypeListedTwice) {
    FakePasteboard pasteboard;
    // A null value is a type that is listed but yields no bytes. The PNG bytes are given a length
    // of 6 because the literal holds a NUL, where a plain C string would end.
    pasteboard.listed = std::vector<PasteboardItem>{
        {{{"image/png", std::string("\x89PNG\0\x01", 6)}, {"text/html", "first"}, {"text/html", "second"}}},
        {{{"text/uri-list", std::nullopt}}},
        {{{"UTF8_STRING", "t"}, {"TEXT", std::nullopt}}},
    };
    const ClipboardSnapshot snapshot = savedClipboard(pasteboard);
    ASSERT_EQ(snapshot.size(), 3u);
    EXPECT_EQ(snapshot[0], (std::map<std::string, std::string>{{"image/png", std::string("\x89PNG\0\x01", 6)},
                                                               {"text/html", "second"}}));
    // The item with nothing readable stays as an empty map, so three items in give three out and
    // the others keep their places.
    EXPECT_TRUE(snapshot[1].empty());
    EXPECT_EQ(snapshot[2], (std::map<std::string, std::string>{{"UTF8_STRING", "t"}}));
}

TEST(SavedClipboard, EmptyPasteboardGivesAnEmptySnapshot) {
    FakePasteboard pasteboard;
    EXPECT_TRUE(savedClipboard(pasteboard).empty());
}

TEST(RestoreClipboard, WritesEveryItemInOrderAnEmptyOneWithoutData) {
    FakePasteboard pasteboard;
    pasteboard.copiedElsewhere("written since");
    const ClipboardSnapshot snapshot{{{"text/html", "<b>h</b>"}, {"UTF8_STRING", "h"}}, {}};
    restoreClipboard(pasteboard, snapshot);
    EXPECT_EQ(pasteboard.calls, (std::vector<std::string>{"clearContents", "writeItems 2"}));
    // Each item of the snapshot is a map and so sorted by type: uppercase U (0x55) comes before
    // lowercase t (0x74), which puts UTF8_STRING first although text/html was named first.
    EXPECT_EQ(pasteboard.content,
              (std::vector<Flavours>{{{"UTF8_STRING", "h"}, {"text/html", "<b>h</b>"}}, {}}));
}

TEST(RestoreClipboard, EmptySnapshotLeavesTheClipboardClearedAndEmpty) {
    FakePasteboard pasteboard;
    // The delivery restored from: a clear gives up only this process's own.
    pasteboard.writeItems({{{"public.utf8-plain-text", "dictated"}}});
    // Drops the entry of the set-up write, so the list compared below holds the restore's calls
    // alone: a clear and no write, since there are no items.
    pasteboard.calls.clear();
    restoreClipboard(pasteboard, {});
    EXPECT_EQ(pasteboard.calls, (std::vector<std::string>{"clearContents"}));
    EXPECT_TRUE(pasteboard.content.empty());
}

TEST(SnapshotAndRestore, GiveBackEveryReadableFlavourByteForByte) {
    FakePasteboard pasteboard;
    const std::string binary("\0\x01\xfe\xff", 4);
    pasteboard.content = {{{"image/png", binary}, {"text/plain", "p"}}};
    const ClipboardSnapshot snapshot = savedClipboard(pasteboard);
    EchoRichText richText;
    putOnClipboard(pasteboard, richText, "dictated", std::string("<b>d</b>"));
    restoreClipboard(pasteboard, snapshot);
    // Comparing whole snapshots covers both sides: the saved flavours are back, and none of the
    // delivery's HTML, RTF or text is left beside them.
    EXPECT_EQ(savedClipboard(pasteboard), snapshot);
    EXPECT_EQ(snapshot[0].at("image/png"), binary);
}

}  // namespace
}  // namespace hark
