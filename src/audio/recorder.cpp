#include "audio/recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace hark {

namespace {

constexpr int kBus = 0;
constexpr std::uint32_t kTapFrames = 1024;

// Swapped with an empty list, so that the storage goes too (64,000 bytes per
// second of audio).
void clearReleasing(std::vector<float>& samples) { std::vector<float>().swap(samples); }

}  // namespace

double wallClockMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

std::optional<std::uint32_t> outputCapacity(std::uint32_t frameLength, double inputRate) {
    const double frames = std::trunc(static_cast<double>(frameLength) * 16000.0 / inputRate);
    constexpr double limit = std::numeric_limits<std::uint32_t>::max() - 32.0;
    if (!(frames >= 0 && frames <= limit)) return std::nullopt;
    return static_cast<std::uint32_t>(frames) + 32;
}

std::int16_t pcm16(float sample) {
    const float clamped = !(sample < 1.0f) ? 1.0f : std::max(sample, -1.0f);
    const float scaled = clamped * 32767.0f;
    return static_cast<std::int16_t>(scaled);
}

Recorder::Recorder(Sound& sound, std::function<double()> now)
    : sound_(sound), engine(sound.makeEngine()), capture(std::make_shared<Capture>()) {
    capture->now = std::move(now);
}

Recorder::~Recorder() { halt(); }

std::optional<AudioError> Recorder::start() {
    if (running) stopDiscarding();
    {
        std::lock_guard<std::mutex> hold(capture->lock);
        clearReleasing(capture->samples);
        capture->firstBufferAt = 0;
        capture->startedAt = capture->now();
    }

    AudioInputNode& inputNode = engine->inputNode();
    const AudioFormat inputFormat = inputNode.outputFormat(kBus);
    if (!(inputFormat.sampleRate > 0)) return noInputError;
    std::shared_ptr<AudioConverter> converter = sound_.makeConverter(inputFormat, target);
    if (!converter) return noInputError;

    // Each recording has a converter of its own, released with the tap.
    inputNode.installTap(
        kBus, kTapFrames, inputFormat,
        [weakCapture = std::weak_ptr<Capture>(capture), converter, target = target,
         inputFormat](const AudioBuffer& block) { tapBlock(weakCapture, *converter, target, inputFormat, block); });

    engine->prepare();
    if (std::optional<AudioError> error = engine->start()) {
        inputNode.removeTap(kBus);
        return error;
    }
    running = true;
    return std::nullopt;
}

void Recorder::tapBlock(const std::weak_ptr<Capture>& weakCapture, AudioConverter& converter,
                        const AudioFormat& target, const AudioFormat& inputFormat, const AudioBuffer& block) {
    const std::shared_ptr<Capture> capture = weakCapture.lock();
    if (!capture) return;
    const std::optional<std::uint32_t> capacity = outputCapacity(block.frameLength(), inputFormat.sampleRate);
    if (!capacity) return;
    std::optional<AudioBuffer> output = AudioBuffer::make(target, *capacity);
    if (!output) return;

    // The converter gets each block exactly once and is never told that the
    // input has ended: what it holds back comes out with later blocks.
    bool handedOver = false;
    converter.convert(*output, [&handedOver, &block](std::uint32_t, ConverterInputStatus& status) -> const AudioBuffer* {
        if (handedOver) {
            status = ConverterInputStatus::noDataNow;
            return nullptr;
        }
        handedOver = true;
        status = ConverterInputStatus::haveData;
        return &block;
    });

    const float* channel = output->floatChannelData();
    if (!channel) return;
    std::lock_guard<std::mutex> hold(capture->lock);
    if (capture->firstBufferAt == 0) capture->firstBufferAt = capture->now();
    capture->samples.insert(capture->samples.end(), channel, channel + output->frameLength());
}

void Recorder::halt() {
    if (!running) return;
    engine->inputNode().removeTap(kBus);
    engine->stop();
    running = false;
}

CaptureResult Recorder::stop() {
    halt();
    CaptureResult result;
    std::lock_guard<std::mutex> hold(capture->lock);
    const std::vector<float>& samples = capture->samples;
    result.pcm.resize(2 * samples.size());
    char* out = result.pcm.data();
    for (const float sample : samples) {
        const auto value = static_cast<std::uint16_t>(pcm16(sample));
        *out++ = static_cast<char>(value & 0xFF);
        *out++ = static_cast<char>(value >> 8);
    }
    if (capture->firstBufferAt > 0) {
        result.micStartMs = static_cast<std::int64_t>(capture->firstBufferAt - capture->startedAt);
    }
    clearReleasing(capture->samples);
    return result;
}

void Recorder::stopDiscarding() {
    halt();
    std::lock_guard<std::mutex> hold(capture->lock);
    clearReleasing(capture->samples);
}

}  // namespace hark
