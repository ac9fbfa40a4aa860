/*
 * Plays the audio engine and its converters from one shared log, which both records the calls and
 * holds the answers a test has chosen. Input travels from feed into the block that installTap
 * stored, while a converter pulls its input through a callback and writes samples to the output
 * buffer. Engines and converters refer to the log inside the FakeSound that made them, so it must
 * outlive them.
 */
#include "support/fake_sound.h"

namespace hark::testing {

namespace {

// The engine is its own input node, so the node lives exactly as long as the engine; the private
// base leaves inputNode() as the way to reach it.
class FakeEngine final : public AudioEngine, private AudioInputNode {
public:
    explicit FakeEngine(FakeSoundLog& log) : log_(log) {}

    AudioInputNode& inputNode() override { return *this; }
    void prepare() override { log_.calls.push_back("prepare"); }
    std::optional<AudioError> start() override {
        log_.calls.push_back("start");
        return log_.startError;
    }
    void stop() override { log_.calls.push_back("stop"); }

private:
    AudioFormat outputFormat(int bus) override {
        log_.calls.push_back("outputFormat " + std::to_string(bus));
        return log_.inputFormat;
    }
    void installTap(int bus, std::uint32_t bufferSize, AudioFormat format, TapBlock block) override {
        log_.calls.push_back("installTap " + std::to_string(bus));
        std::lock_guard<std::mutex> hold(log_.tapLock);
        log_.tapBufferSize = bufferSize;
        log_.tapFormat = format;
        log_.tap = std::move(block);
    }
    void removeTap(int bus) override {
        log_.calls.push_back("removeTap " + std::to_string(bus));
        // Declared before the lock so that it is destroyed after the unlock: whatever the old
        // block captured is then freed without the mutex held. Once this returns, feed finds no
        // tap.
        TapBlock released;
        std::lock_guard<std::mutex> hold(log_.tapLock);
        released.swap(log_.tap);
    }

    FakeSoundLog& log_;
};

class FakeConverter final : public AudioConverter {
public:
    explicit FakeConverter(FakeSoundLog& log) : log_(log) { ++log_.convertersAlive; }
    ~FakeConverter() override { --log_.convertersAlive; }

    void convert(AudioBuffer& output, const ConverterInput& input) override {
        log_.outputCapacities.push_back(output.frameCapacity());
        log_.lastPulls.clear();
        std::vector<float> produced;
        // Pulls until told there is no more, as a real converter would.
        for (int pull = 0; pull < 4; ++pull) {
            ConverterInputStatus status = ConverterInputStatus::haveData;
            // The callback reports through status whether it gave a block. The limit of four pulls
            // ends the loop even if the input never does.
            const AudioBuffer* block = input(output.frameCapacity(), status);
            log_.lastPulls.push_back(status);
            if (status == ConverterInputStatus::endOfStream) {
                // Samples that don't fit wait for the next call: with 5 held back and a capacity
                // of 3, this call gives 3 and keeps 2.
                const std::size_t given = std::min<std::size_t>(log_.heldBack.size(), output.frameCapacity());
                produced.assign(log_.heldBack.begin(), log_.heldBack.begin() + static_cast<std::ptrdiff_t>(given));
                log_.heldBack.erase(log_.heldBack.begin(), log_.heldBack.begin() + static_cast<std::ptrdiff_t>(given));
                break;
            }
            if (status != ConverterInputStatus::haveData || !block) break;
            std::vector<float> more = log_.conversion ? log_.conversion(*block) : firstChannel(*block);
            produced.insert(produced.end(), more.begin(), more.end());
        }
        float* out = output.mutableFrames();
        std::uint32_t length = 0;
        // Samples beyond the capacity are dropped, and an output without frame storage gets length
        // 0.
        for (; out && length < output.frameCapacity() && length < produced.size(); ++length) out[length] = produced[length];
        output.setFrameLength(length);
    }

private:
    static std::vector<float> firstChannel(const AudioBuffer& block) {
        std::vector<float> samples;
        const std::uint32_t channels = block.format().channelCount;
        for (std::uint32_t frame = 0; frame < block.frameLength(); ++frame) {
            // Samples are interleaved, so the first channel of a stereo block is at 0, 2, 4 and so
            // on.
            samples.push_back(block.floatChannelData()[frame * channels]);
        }
        return samples;
    }

    FakeSoundLog& log_;
};

}  // namespace

std::unique_ptr<AudioEngine> FakeSound::makeEngine() { return std::make_unique<FakeEngine>(log); }

std::unique_ptr<AudioConverter> FakeSound::makeConverter(AudioFormat, AudioFormat) {
    log.calls.push_back("makeConverter");
    // A null result lets a test play the case where no converter exists for the formats.
    if (!log.converterAvailable) return nullptr;
    return std::make_unique<FakeConverter>(log);
}

bool FakeSound::feed(const std::vector<float>& interleaved, std::optional<AudioFormat> format) {
    // Held throughout the call of the tap, so the block must not install or remove a tap itself:
    // the mutex is not recursive.
    std::lock_guard<std::mutex> hold(log.tapLock);
    if (!log.tap) return false;
    const AudioFormat used = format.value_or(log.tapFormat);
    // Counts whole frames only: 7 floats in stereo make 3 frames. The minimum of 1 avoids dividing
    // by zero when the format has no channels.
    const auto frames = static_cast<std::uint32_t>(interleaved.size() / std::max<std::uint32_t>(1, used.channelCount));
    log.tap(AudioBuffer(used, interleaved.data(), frames));
    return true;
}

}  // namespace hark::testing
