/*
 * Checks how written items become the content on offer: one written type spreads over several
 * targets that share a buffer, and successive writes combine into one offer. The offer is seen
 * through served() by target and through servedAsWritten() by written type, until withdrawn()
 * empties it.
 */
#include "platform/linux/clipboard/served_clipboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace hark {
namespace {

TEST(ServedClipboard, EveryTargetOfATypeSharesOneBuffer) {
    ServedClipboard clipboard;
    clipboard.write(
        {{{std::string(kPasteboardTypeString), "caf\xC3\xA9"}, {std::string(kPasteboardTypeRtf), "{\\rtf1}"}}});
    std::map<std::string, const std::string*> buffers;
    for (const ServedClipboard::Flavour& flavour : clipboard.content()) buffers[flavour.type] = flavour.bytes.get();
    // Five text targets and two RTF ones.
    ASSERT_EQ(buffers.size(), 7u);
    // These compare pointers, not bytes: equal text in a second buffer would fail.
    EXPECT_EQ(buffers["text/plain;charset=utf-8"], buffers["UTF8_STRING"]);
    EXPECT_EQ(buffers["text/plain"], buffers["UTF8_STRING"]);
    EXPECT_EQ(buffers["TEXT"], buffers["UTF8_STRING"]);
    // STRING has other bytes, so it cannot share the UTF-8 buffer.
    EXPECT_EQ(*buffers["STRING"], "caf\xE9");
    EXPECT_EQ(buffers["application/rtf"], buffers["text/rtf"]);
}

TEST(ServedClipboard, TheOfferAsWrittenHoldsEachWrittenTypeOnceOnTheOffersBuffers) {
    ServedClipboard clipboard;
    clipboard.write({{{std::string(kPasteboardTypeString), "text"}, {"image/png", "png"}}});
    clipboard.write({{{std::string(kPasteboardTypeString), "newer"}}});
    clipboard.offered(1);
    const std::vector<ServedClipboard::Flavour>& written = clipboard.servedAsWritten();
    // The second write replaces the text but keeps the image of the first, which leaves two types,
    // not three.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].type, "image/png");
    EXPECT_EQ(written[1].type, kPasteboardTypeString);
    EXPECT_EQ(*written[1].bytes, "newer");
    const auto& served = clipboard.served();
    const auto utf8 =
        std::find_if(served.begin(), served.end(), [](const auto& held) { return held.type == "UTF8_STRING"; });
    ASSERT_NE(utf8, served.end());
    EXPECT_EQ(utf8->bytes, written[1].bytes);
    clipboard.withdrawn();
    EXPECT_TRUE(clipboard.servedAsWritten().empty());
}

}  // namespace
}  // namespace hark
