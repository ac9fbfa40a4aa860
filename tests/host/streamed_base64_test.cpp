#include "host/streamed_base64.h"

#include <random>

#include <gtest/gtest.h>

#include "text/base64.h"

namespace hark {
namespace {

struct StringChunks final : ByteChunks {
    std::vector<std::string> pieces;
    std::size_t chunkCount() const override { return pieces.size(); }
    std::string_view chunk(std::size_t index) const override { return pieces[index]; }
};

// Bytes cut into chunks of the given sizes give the text of the bytes whole,
// whatever the cuts do to the groups of three; no piece is empty or longer
// than the encoder's buffer.
TEST(StreamedBase64, ChunksCutAnywhereGiveTheTextOfTheWhole) {
    std::mt19937 random(17);
    const std::vector<std::vector<std::size_t>> cuts = {
        {},
        {0},
        {1},
        {1, 1, 1, 1},
        {2, 0, 2, 5},
        {49152, 49152, 7},
        {49153, 2, 49151},
        {100000, 1, 300001},
        {3, 3, 3, 1},
    };
    for (const std::vector<std::size_t>& sizes : cuts) {
        StringChunks chunks;
        std::string whole;
        for (const std::size_t size : sizes) {
            std::string piece(size, '\0');
            for (char& c : piece) c = static_cast<char>(random() | 0xC0);  // many "/"
            whole += piece;
            chunks.pieces.push_back(piece);
        }
        std::string expected;
        appendBase64JsonEscaped(expected, whole);
        std::string streamed;
        std::size_t writes = 0;
        encodeStreamedBase64(chunks, [&](std::string_view text) {
            EXPECT_FALSE(text.empty());
            EXPECT_LE(text.size(), std::size_t{200} << 10);
            streamed += text;
            ++writes;
        });
        EXPECT_EQ(streamed, expected) << whole.size() << " bytes in " << sizes.size() << " chunks";
        EXPECT_GE(writes, whole.size() / 49152) << "about 48 KiB of input per piece";
    }
}

}  // namespace
}  // namespace hark
