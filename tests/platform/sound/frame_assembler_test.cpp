/*
 * Feeds FrameAssembler raw bytes in awkward sizes and checks the float frames it delivers. Each
 * test calls reset with a channel count first, since that fixes the frame size: 8 bytes for two
 * channels, 4 for one. Delivered then records the callbacks, and the tests compare either single
 * calls or the joined samples.
 */
#include "platform/linux/sound/frame_assembler.h"

#include <cstring>

#include <gtest/gtest.h>

namespace hark {
namespace {

// Collects what the assembler delivers, one entry per call.
struct Delivered {
    std::vector<std::vector<float>> calls;
    std::vector<const float*> addresses;
    FrameAssembler::Deliver deliver(std::uint32_t channels) {
        return [this, channels](const float* frames, std::size_t count) {
            // The count is in frames, so it is multiplied by the channels to get samples: 3 stereo
            // frames are 6 floats.
            calls.emplace_back(frames, frames + count * channels);
            addresses.push_back(frames);
        };
    }
    std::vector<float> all() const {
        std::vector<float> joined;
        for (const auto& call : calls) joined.insert(joined.end(), call.begin(), call.end());
        return joined;
    }
};

TEST(FrameAssembler, WholeAlignedFramesGoOutAsTheyAre) {
    FrameAssembler assembler;
    assembler.reset(2);
    Delivered got;
    const std::vector<float> frames = {1, 2, 3, 4, 5, 6};
    assembler.add(frames.data(), sizeof(float) * frames.size(), got.deliver(2));
    ASSERT_EQ(got.calls.size(), 1u);
    EXPECT_EQ(got.calls[0], frames);
    EXPECT_EQ(got.addresses[0], frames.data()) << "no copy";
}

TEST(FrameAssembler, ChunksOfAnySizeAndAlignmentGiveEveryFrameOnceInOrder) {
    std::vector<float> frames(2 * 50);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<float>(i);
    std::vector<unsigned char> bytes(sizeof(float) * frames.size() + 1);
    std::memcpy(bytes.data() + 1, frames.data(), bytes.size() - 1);  // off by one byte: misaligned
    // With 8-byte frames, 1, 3 and 7 never hold a whole frame, 8 holds one but misaligned, 13
    // leaves a changing remainder, and 400 is all 50 frames at once.
    for (const std::size_t chunk : {1u, 3u, 7u, 8u, 13u, 400u}) {
        FrameAssembler assembler;
        assembler.reset(2);
        Delivered got;
        for (std::size_t at = 1; at < bytes.size(); at += chunk) {
            assembler.add(bytes.data() + at, std::min(chunk, bytes.size() - at), got.deliver(2));
        }
        EXPECT_EQ(got.all(), frames) << chunk;
    }
}

TEST(FrameAssembler, AHoleIsSilenceAndDropsAHalfFrame) {
    FrameAssembler assembler;
    assembler.reset(2);
    Delivered got;
    const std::vector<float> frames = {1, 2, 3, 4};
    assembler.add(frames.data(), 12, got.deliver(2));  // a frame and a half
    // Hole sizes are in bytes too: 3 * 8 is three stereo frames, hence six zeros. The pending 3 is
    // dropped.
    assembler.addHole(3 * 8, got.deliver(2));
    assembler.add(frames.data(), 16, got.deliver(2));
    EXPECT_EQ(got.all(), (std::vector<float>{1, 2, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
}

TEST(FrameAssembler, ResetForgetsAHalfFrame) {
    FrameAssembler assembler;
    assembler.reset(1);
    Delivered got;
    const float half[] = {7.0f};
    assembler.add(half, 2, got.deliver(1));
    assembler.reset(1);
    const float one[] = {9.0f};
    assembler.add(one, 4, got.deliver(1));
    EXPECT_EQ(got.all(), std::vector<float>{9.0f});
}

}  // namespace
}  // namespace hark
