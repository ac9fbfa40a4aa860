#include "platform/linux/sound/soxr_converter.h"

#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

namespace hark {
namespace {

constexpr AudioFormat kTarget{16000.0, 1};

// Converts `frames` (interleaved, in `format`) in blocks of `blockFrames`, as
// the recorder does: each block handed over once, output sized by its rule.
// Input that gives `block` once, then nothing.
ConverterInput offerOnce(const AudioBuffer& block, bool& handedOver) {
    return [&block, &handedOver](std::uint32_t, ConverterInputStatus& status) -> const AudioBuffer* {
        status = handedOver ? ConverterInputStatus::noDataNow : ConverterInputStatus::haveData;
        return std::exchange(handedOver, true) ? nullptr : &block;
    };
}

struct Converted {
    std::vector<float> output;
    int emptyBlocks = 0;
};

Converted convertInBlocks(SoxrConverter& converter, AudioFormat format, const std::vector<float>& frames,
                    std::uint32_t blockFrames) {
    Converted run;
    const std::size_t total = frames.size() / format.channelCount;
    for (std::size_t start = 0; start < total; start += blockFrames) {
        const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(blockFrames, total - start));
        const AudioBuffer block(format, frames.data() + start * format.channelCount, length);
        auto output = AudioBuffer::make(kTarget, static_cast<std::uint32_t>(length * 16000.0 / format.sampleRate) + 32);
        bool handedOver = false;
        converter.convert(*output, offerOnce(block, handedOver));
        if (start > 0 && output->frameLength() == 0) ++run.emptyBlocks;
        run.output.insert(run.output.end(), output->floatChannelData(), output->floatChannelData() + output->frameLength());
    }
    return run;
}

Converted inOneGo(AudioFormat format, const std::vector<float>& frames) {
    auto converter = SoxrConverter::make(format, kTarget);
    return convertInBlocks(*converter, format, frames, static_cast<std::uint32_t>(frames.size() / format.channelCount));
}

// A tone of `hz` for `seconds`; with two channels the second is `rightSign` times the first.
std::vector<float> tone(AudioFormat format, double hz, double seconds, float rightSign = 1.0f) {
    std::vector<float> frames;
    const auto count = static_cast<std::size_t>(format.sampleRate * seconds);
    for (std::size_t i = 0; i < count; ++i) {
        const auto value = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / format.sampleRate));
        frames.push_back(value);
        if (format.channelCount == 2) frames.push_back(rightSign * value);
    }
    return frames;
}

double rms(const std::vector<float>& samples, std::size_t from) {
    double sum = 0;
    for (std::size_t i = from; i < samples.size(); ++i) sum += double{samples[i]} * samples[i];
    return std::sqrt(sum / static_cast<double>(samples.size() - from));
}

TEST(SoxrConverter, RefusesWhatItCannotConvert) {
    EXPECT_FALSE(SoxrConverter::make({0, 2}, kTarget));
    EXPECT_FALSE(SoxrConverter::make({std::nan(""), 2}, kTarget));
    EXPECT_FALSE(SoxrConverter::make({48000, 0}, kTarget));
    EXPECT_FALSE(SoxrConverter::make({48000, 2}, {16000.0, 2}));
    EXPECT_TRUE(SoxrConverter::make({44100, 1}, kTarget));
}

TEST(SoxrConverter, EveryBlockYieldsOutputAndNothingIsLostOnTheWay) {
    for (const AudioFormat format : {AudioFormat{48000, 2}, AudioFormat{44100, 1}}) {
        auto converter = SoxrConverter::make(format, kTarget);
        ASSERT_TRUE(converter);
        const Converted run = convertInBlocks(*converter, format, tone(format, 440, 2.0), 1024);
        EXPECT_EQ(run.emptyBlocks, 0) << format.sampleRate;
        // Two seconds in; what is still held back at the end is the filter delay (under 50 ms).
        EXPECT_GT(run.output.size(), 32000u - 16 * 50) << format.sampleRate;
        RecordProperty(format.sampleRate == 48000 ? "heldBack48k" : "heldBack44k", static_cast<int>(32000 - run.output.size()));
        EXPECT_LE(run.output.size(), 32000u) << format.sampleRate;
    }
}

// Told that the input ended, the converter gives out what its filter held:
// the output then covers the whole input, give or take a frame.
TEST(SoxrConverter, TheEndOfInputBringsOutWhatItHeldBack) {
    for (const AudioFormat format : {AudioFormat{48000, 2}, AudioFormat{44100, 1}}) {
        auto converter = SoxrConverter::make(format, kTarget);
        Converted run = convertInBlocks(*converter, format, tone(format, 440, 1.0), 1024);
        const std::size_t before = run.output.size();
        const ConverterInput ended = [](std::uint32_t, ConverterInputStatus& status) -> const AudioBuffer* {
            status = ConverterInputStatus::endOfStream;
            return nullptr;
        };
        for (int call = 0; call < 16; ++call) {
            auto output = AudioBuffer::make(kTarget, 256);
            converter->convert(*output, ended);
            if (output->frameLength() == 0) break;
            run.output.insert(run.output.end(), output->floatChannelData(),
                              output->floatChannelData() + output->frameLength());
        }
        EXPECT_LT(before, 16000u - 16 * 5) << "more than 5 ms were held back";
        EXPECT_NEAR(static_cast<double>(run.output.size()), 16000.0, 1.0) << format.sampleRate;
        // The tail is the tone still, not silence or a click.
        EXPECT_NEAR(rms(std::vector<float>(run.output.end() - 400, run.output.end() - 40), 0), 0.5 / std::sqrt(2.0), 0.02);
    }
}

TEST(SoxrConverter, BlocksOfAnySizeGiveWhatOneLongConversionGives) {
    // Output sized by the recorder's rule is often full before a block has
    // gone in (the resampler emits in bursts): the block must still be taken.
    const AudioFormat stereo{48000, 2};
    const std::vector<float> frames = tone(stereo, 440, 1.0);
    const Converted whole = inOneGo(stereo, frames);

    auto converter = SoxrConverter::make(stereo, kTarget);
    std::mt19937 random(5);
    std::vector<float> pieces;
    for (std::size_t start = 0; start < 48000;) {
        const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(20 + random() % 1000, 48000 - start));
        const std::vector<float> part(frames.begin() + static_cast<std::ptrdiff_t>(2 * start),
                                      frames.begin() + static_cast<std::ptrdiff_t>(2 * (start + length)));
        const Converted step = convertInBlocks(*converter, stereo, part, length);
        pieces.insert(pieces.end(), step.output.begin(), step.output.end());
        start += length;
    }
    ASSERT_GE(pieces.size() + 64, whole.output.size()) << "at most the last few output frames still inside";
    for (std::size_t i = 0; i < std::min(pieces.size(), whole.output.size()); ++i) {
        ASSERT_NEAR(pieces[i], whole.output[i], 1e-6) << i;
    }
}

TEST(SoxrConverter, AveragesTheChannelsAndKeepsTheSpeechBand) {
    const AudioFormat stereo{48000, 2};
    struct Case {
        double hz;
        float rightSign;
        double low, high;  // expected output RMS, the input tone's being 0.354
    };
    const std::vector<Case> cases = {
        {1000, 1.0f, 0.35, 0.357},   // both channels alike: passes whole
        {7000, 1.0f, 0.35, 0.357},   // flat up to about 7.3 kHz
        {1000, -1.0f, 0.0, 0.001},   // opposite channels cancel: an average, not one channel
        {9000, 1.0f, 0.0, 0.002},    // above 8 kHz: filtered out, no alias
    };
    for (const Case& c : cases) {
        auto converter = SoxrConverter::make(stereo, kTarget);
        const Converted run = convertInBlocks(*converter, stereo, tone(stereo, c.hz, 1.0, c.rightSign), 960);
        const double level = rms(run.output, 1000);
        EXPECT_GE(level, c.low) << c.hz << " Hz";
        EXPECT_LE(level, c.high) << c.hz << " Hz";
    }
}

TEST(SoxrConverter, OutputThatDoesNotFitWaitsInsideForTheNextCall) {
    const AudioFormat mono{48000, 1};
    const std::vector<float> frames = tone(mono, 440, 0.5);
    const Converted whole = inOneGo(mono, frames);

    auto converter = SoxrConverter::make(mono, kTarget);
    std::vector<float> pieces;
    const AudioBuffer block(mono, frames.data(), static_cast<std::uint32_t>(frames.size()));
    bool handedOver = false;
    const ConverterInput once = offerOnce(block, handedOver);
    for (int call = 0; call < 200; ++call) {
        auto output = AudioBuffer::make(kTarget, 64);
        converter->convert(*output, once);
        pieces.insert(pieces.end(), output->floatChannelData(), output->floatChannelData() + output->frameLength());
    }
    ASSERT_GE(pieces.size(), whole.output.size());
    for (std::size_t i = 0; i < whole.output.size(); ++i) ASSERT_FLOAT_EQ(pieces[i], whole.output[i]) << i;
}

}  // namespace
}  // namespace hark
