#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sound.h"

namespace hark {

// What a recording gives back: 16-bit signed little-endian mono PCM at
// 16 kHz, and the milliseconds from the start to the first stored block (-1
// when none was stored).
struct CaptureResult {
    std::string pcm;
    std::int64_t micStartMs = -1;
};

// Wall-clock milliseconds since 1970.
double wallClockMs();

// The output capacity for a block of `frameLength` frames at `inputRate` Hz
// converted to 16 kHz: the frames it yields, truncated, plus 32. Nothing when
// that does not fit 32 bits (only at rates far below any real device's).
std::optional<std::uint32_t> outputCapacity(std::uint32_t frameLength, double inputRate);

// One sample as a 16-bit integer: clamped to [-1, 1] (not-a-number counts as
// 1), scaled by 32767 in float arithmetic, truncated toward zero.
std::int16_t pcm16(float sample);

// Captures the microphone between `start` and `stop`, converting each block
// to 16 kHz mono float as it arrives (on the audio thread).
class Recorder {
public:
    explicit Recorder(Sound& sound, std::function<double()> now = wallClockMs);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Fails with the no-input error ("quarn", 1) or the engine's own error.
    // A recording under way is thrown away first.
    std::optional<AudioError> start();

    // Never fails; may be called in any state.
    CaptureResult stop();

    // A stop whose result nobody sees: the audio is dropped unencoded.
    void stopDiscarding();

    static inline const AudioError noInputError{"quarn", 1};

private:
    // What the audio thread shares with the main thread, under `lock`. The
    // tap block holds it weakly: an installed tap never keeps it alive.
    struct Capture {
        std::mutex lock;
        std::vector<float> samples;
        double startedAt = 0;
        double firstBufferAt = 0;
        std::function<double()> now;
    };

    static void tapBlock(const std::weak_ptr<Capture>& weakCapture, AudioConverter& converter,
                         const AudioFormat& target, const AudioFormat& inputFormat, const AudioBuffer& block);
    // Removes the tap and stops the engine if running; takes no lock.
    void halt();

    Sound& sound_;
    const std::unique_ptr<AudioEngine> engine;
    const std::shared_ptr<Capture> capture;
    const AudioFormat target{16000.0, 1};
    bool running = false;
};

}  // namespace hark
