/*
 * Feeds a PCM store batches of uneven size and compares its joined bytes, sample by sample, with
 * pcm16 applied to a plain copy of the input, so a sample lost, doubled or moved at a chunk border
 * shows.
 */
#include "audio/pcm_store.h"

#include <gtest/gtest.h>

namespace hark {
namespace {

// Appends of any size fill fixed chunks in order: each chunk but the last is
// full, and the bytes are each sample's clamp-scale-truncate, little-endian.
TEST(PcmStore, AppendsOfAnySizeFillFixedChunksInOrder) {
    const std::size_t chunkSamples = PcmStore::kChunkBytes / 2;
    EXPECT_EQ(PcmStore::kChunkBytes % 6, 0u) << "whole samples and whole base64 groups";
    PcmStore store;
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(store.chunkCount(), 0u);
    std::vector<float> all;
    // The counts sum to 3 * chunkSamples + 6. The first three end exactly on a chunk border, the
    // empty append then meets a full chunk, and the last one crosses two borders, leaving 6
    // samples, 12 bytes, in a fourth chunk.
    for (const std::size_t count : {std::size_t{1}, std::size_t{340}, chunkSamples - 341, std::size_t{0},
                                    std::size_t{1}, 2 * chunkSamples + 5}) {
        std::vector<float> samples(count);
        for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(all.size() + i) * 1e-5f - 0.7f;
        store.append(samples.data(), count);
        all.insert(all.end(), samples.begin(), samples.end());
    }
    ASSERT_EQ(store.size(), 2 * all.size());
    ASSERT_EQ(store.chunkCount(), 4u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(store.chunk(i).size(), PcmStore::kChunkBytes);
    EXPECT_EQ(store.chunk(3).size(), 2 * 6u);
    const std::string bytes = store.joined();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto value = static_cast<std::uint16_t>(pcm16(all[i]));
        ASSERT_EQ(static_cast<unsigned char>(bytes[2 * i]), value & 0xFF) << i;
        ASSERT_EQ(static_cast<unsigned char>(bytes[2 * i + 1]), value >> 8) << i;
    }
    PcmStore moved = std::move(store);
    EXPECT_EQ(moved.size(), 2 * all.size());
}

}  // namespace
}  // namespace hark
