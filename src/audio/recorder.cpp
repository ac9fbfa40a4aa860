/*
 * Records from an audio engine's input: a tap converts each block to the target format and appends
 * it as PCM to a capture state, which gives up its samples at stop. The tap and the control calls
 * meet in that state, so its samples and times are used under its lock. Starting resets it, makes
 * a converter and installs the tap before the engine runs; stopping removes the tap, drains the
 * converter and only then moves the samples out.
 */
#include "audio/recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace hark {

namespace {

constexpr int kBus = 0;
constexpr std::uint32_t kTapFrames = 1024;
// Output frames per call while the converter is drained at stop.
constexpr std::uint32_t kDrainFrames = 4096;
// A converter holds back at most a few thousand frames; this bounds the
// drain should one never report the end.
constexpr int kMaxDrainCalls = 64;

}  // namespace

double wallClockMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

std::optional<std::uint32_t> outputCapacity(std::uint32_t frameLength, double inputRate) {
    // 1024 frames at 48000 Hz give 341, so a capacity of 373. The limit leaves room for the added
    // 32, and the negated test also refuses not-a-number, as from 0 frames at rate 0.
    const double frames = std::trunc(static_cast<double>(frameLength) * 16000.0 / inputRate);
    constexpr double limit = std::numeric_limits<std::uint32_t>::max() - 32.0;
    if (!(frames >= 0 && frames <= limit)) return std::nullopt;
    return static_cast<std::uint32_t>(frames) + 32;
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
        capture->samples = PcmStore();
        capture->firstBufferAt = 0;
        capture->startedAt = capture->now();
    }

    AudioInputNode& inputNode = engine->inputNode();
    const AudioFormat inputFormat = inputNode.outputFormat(kBus);
    if (!(inputFormat.sampleRate > 0)) return noInputError;
    std::shared_ptr<AudioConverter> converter = sound_.makeConverter(inputFormat, target);
    if (!converter) return noInputError;
    converter_ = converter;

    // Each recording has a converter of its own, shared by the tap until it
    // is removed, then drained here at stop.
    inputNode.installTap(
        kBus, kTapFrames, inputFormat,
        [weakCapture = std::weak_ptr<Capture>(capture), converter, target = target,
         inputFormat](const AudioBuffer& block) { tapBlock(weakCapture, *converter, target, inputFormat, block); });

    engine->prepare();
    if (std::optional<AudioError> error = engine->start()) {
        // The tap is already in place and running is still false, so halt would not remove it
        // later.
        inputNode.removeTap(kBus);
        converter_.reset();
        return error;
    }
    running = true;
    return std::nullopt;
}

void Recorder::tapBlock(const std::weak_ptr<Capture>& weakCapture, AudioConverter& converter,
                        const AudioFormat& target, const AudioFormat& inputFormat, const AudioBuffer& block) {
    // The tap holds the state weakly: a block that comes after the state is gone is dropped.
    const std::shared_ptr<Capture> capture = weakCapture.lock();
    if (!capture) return;
    const std::optional<std::uint32_t> capacity = outputCapacity(block.frameLength(), inputFormat.sampleRate);
    if (!capacity) return;
    std::optional<AudioBuffer> output = AudioBuffer::make(target, *capacity);
    if (!output) return;

    // The converter gets each block exactly once: what it holds back comes
    // out with later blocks, and the rest when it is drained at stop.
    bool handedOver = false;
    converter.convert(*output, [&handedOver, &block](std::uint32_t, ConverterInputStatus& status) -> const AudioBuffer* {
        if (handedOver) {
            // Ends this call's input only; the end of the stream is told in drainConverter.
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
    capture->samples.append(channel, output->frameLength());
}

void Recorder::drainConverter() {
    // Moving the pointer out leaves the member empty, so each converter is drained at most once.
    const std::shared_ptr<AudioConverter> converter = std::move(converter_);
    if (!converter) return;
    std::optional<AudioBuffer> output = AudioBuffer::make(target, kDrainFrames);
    if (!output) return;
    const auto ended = [](std::uint32_t, ConverterInputStatus& status) -> const AudioBuffer* {
        status = ConverterInputStatus::endOfStream;
        return nullptr;
    };
    for (int call = 0; call < kMaxDrainCalls; ++call) {
        // Reset so that a length of zero after the call means nothing more came out.
        output->setFrameLength(0);
        converter->convert(*output, ended);
        const float* channel = output->floatChannelData();
        if (!channel || output->frameLength() == 0) return;
        std::lock_guard<std::mutex> hold(capture->lock);
        if (capture->firstBufferAt == 0) capture->firstBufferAt = capture->now();
        capture->samples.append(channel, output->frameLength());
    }
}

void Recorder::halt() {
    if (!running) return;
    engine->inputNode().removeTap(kBus);
    engine->stop();
    running = false;
}

CaptureResult Recorder::stop() {
    // Read before halt clears it; a stop with nothing running skips the drain.
    const bool wasRunning = running;
    halt();
    if (wasRunning) drainConverter();
    CaptureResult result;
    std::lock_guard<std::mutex> hold(capture->lock);
    // The chunks move out as they are: nothing is copied or converted here.
    result.pcm = std::move(capture->samples);
    // A move empties the chunk list but leaves the old byte count, so a fresh store is assigned;
    // otherwise the next append could write to a last chunk that is not there.
    capture->samples = PcmStore();
    if (capture->firstBufferAt > 0) {
        // A start at 1000.0 and a first block at 1085.7 give 85; with no block the field keeps its
        // default.
        result.micStartMs = static_cast<std::int64_t>(capture->firstBufferAt - capture->startedAt);
    }
    return result;
}

void Recorder::stopDiscarding() {
    halt();
    converter_.reset();
    // Declared before the lock, so destroyed after its release: the chunks are freed without
    // making the tap wait.
    PcmStore dropped;
    std::lock_guard<std::mutex> hold(capture->lock);
    dropped = std::move(capture->samples);
    capture->samples = PcmStore();
}

}  // namespace hark
