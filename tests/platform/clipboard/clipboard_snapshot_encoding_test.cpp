/*
 * Checks the byte encoding of a clipboard snapshot, an ordered list of type names with their
 * contents. Most tests encode a snapshot and expect decoding to give back an equal one; the others
 * feed the decoder damaged bytes, which it must refuse with an empty optional, or pin the exact
 * layout.
 */
#include "platform/linux/clipboard/clipboard_snapshot_encoding.h"

#include <gtest/gtest.h>

namespace hark {
namespace {

ClipboardSnapshotView viewOf(const PasteboardItemData& snapshot) {
    ClipboardSnapshotView view;
    for (const auto& [type, bytes] : snapshot) view.emplace_back(type, bytes);
    return view;
}

std::string everyByte() {
    std::string bytes;
    // The counter is an int because a char could never reach 256 and the loop would not end.
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
    return bytes;
}

TEST(ClipboardSnapshotEncoding, EveryByteValueRoundTripsInTypesAndBytes) {
    const PasteboardItemData snapshot{{"text/plain;charset=utf-8", everyByte()},
                                      {"TEXT\x1f" "UTF8_STRING\x1f" "8", everyByte() + everyByte()},
                                      {everyByte(), std::string(1, '\0')}};
    EXPECT_EQ(decodeClipboardSnapshot(encodeClipboardSnapshot(viewOf(snapshot))), snapshot);
}

TEST(ClipboardSnapshotEncoding, NoTypesRoundTrips) {
    const std::optional<PasteboardItemData> decoded = decodeClipboardSnapshot(encodeClipboardSnapshot({}));
    // A snapshot without types is a valid result, distinct from the empty optional of a refusal.
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->empty());
}

TEST(ClipboardSnapshotEncoding, ATypeWithNoBytesAndAnEmptyTypeNameRoundTrip) {
    const PasteboardItemData snapshot{{"text/html", ""}, {"", "unnamed"}, {"image/png", std::string(3, '\0')}};
    EXPECT_EQ(decodeClipboardSnapshot(encodeClipboardSnapshot(viewOf(snapshot))), snapshot);
}

TEST(ClipboardSnapshotEncoding, TypesKeepTheirOrderAndRepeats) {
    const PasteboardItemData snapshot{{"b", "2"}, {"a", "1"}, {"b", "3"}};
    EXPECT_EQ(decodeClipboardSnapshot(encodeClipboardSnapshot(viewOf(snapshot))), snapshot);
}

TEST(ClipboardSnapshotEncoding, EveryCutShortEncodingAndTrailingBytesAreRefused) {
    const std::string encoded = encodeClipboardSnapshot({{"text/plain", "words"}, {"text/html", "<b>w</b>"}});
    // Tries each proper prefix, from no bytes at all to one byte short.
    for (std::size_t size = 0; size < encoded.size(); ++size) {
        EXPECT_FALSE(decodeClipboardSnapshot(std::string_view(encoded).substr(0, size))) << size;
    }
    EXPECT_FALSE(decodeClipboardSnapshot(encoded + '\0'));
}

TEST(ClipboardSnapshotEncoding, ACountBeyondWhatFollowsIsRefused) {
    std::string encoded = encodeClipboardSnapshot({{"a", "b"}});
    // The count, little-endian first: claims more types than the bytes hold.
    encoded[0] = 2;
    EXPECT_FALSE(decodeClipboardSnapshot(encoded));
    // Sets all eight count bytes to 0xff, 2^64 - 1, a count that would overflow if multiplied by
    // an entry's size.
    encoded.replace(0, 8, std::string(8, '\xff'));
    EXPECT_FALSE(decodeClipboardSnapshot(encoded));
}

TEST(ClipboardSnapshotEncoding, LengthsAreEightBytesLittleEndian) {
    const std::string encoded = encodeClipboardSnapshot({{"ab", "xyz"}});
    // 8 (count) + 8 + 2 ("ab") + 8 + 3 ("xyz") = 29; the length is given because the literal holds
    // NUL bytes.
    EXPECT_EQ(encoded, std::string("\x01\0\0\0\0\0\0\0" "\x02\0\0\0\0\0\0\0" "ab" "\x03\0\0\0\0\0\0\0" "xyz", 29));
}

}  // namespace
}  // namespace hark
