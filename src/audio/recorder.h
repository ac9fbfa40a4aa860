#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/pcm_store.h"
#include "platform/sound.h"

namespace hark {

// What a recording gives back: 16-bit signed little-endian mono PCM at
// 16 kHz, and the milliseconds from the start to the first stored block (-1
// when none was stored).
struct CaptureResult {
    PcmStore pcm;
    std::int64_t micStartMs = -1;
};

// Wall-clock milliseconds since 1970.
double wallClockMs();

// The output capacity for a block of `frameLength` frames at `inputRate` Hz
// converted to 16 kHz: the frames it yields, truncated, plus 32. Nothing when
// that does not fit 32 bits (only at rates far below any real device's).
std::optional<std::uint32_t> outputCapacity(std::uint32_t frameLength, double inputRate);

// Captures the microphone between `start` and `stop`, converting each block
// to 16 kHz mono as it arrives (on the audio thread) and storing it as 16-bit
// PCM in fixed-size chunks.
class Recorder {
public:
    explicit Recorder(Sound& sound, std::function<double()> now = wallClockMs);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Fails with the no-input error ("quarn", 1) or the engine's own error.
    // A recording under way is thrown away first.
    std::optional<AudioError> start();

    // Never fails; may be called in any state. Once the tap is removed, the
    // converter is told the input ended, and what it still held is stored
    // too: every sample the microphone delivered is in the result.
    CaptureResult stop();

    // A stop whose result nobody sees: the audio is dropped unencoded.
    void stopDiscarding();

    static inline const AudioError noInputError{"quarn", 1};

private:
    // What the audio thread shares with the main thread, under `lock`. The
    // tap block holds it weakly: an installed tap never keeps it alive.
    struct Capture {
        std::mutex lock;
        PcmStore samples;
        double startedAt = 0;
        double firstBufferAt = 0;
        std::function<double()> now;
    };

    static void tapBlock(const std::weak_ptr<Capture>& weakCapture, AudioConverter& converter,
                         const AudioFormat& target, const AudioFormat& inputFormat, const AudioBuffer& block);
    // Removes the tap and stops the engine if running; takes no lock.
    void halt();
    // Stores what the converter still holds (after `halt`, so on this thread
    // alone) and lets it go.
    void drainConverter();

    Sound& sound_;
    const std::unique_ptr<AudioEngine> engine;
    const std::shared_ptr<Capture> capture;
    const AudioFormat target{16000.0, 1};
    // The recording's converter, shared with its tap.
    std::shared_ptr<AudioConverter> converter_;
    bool running = false;
};

}  // namespace hark
