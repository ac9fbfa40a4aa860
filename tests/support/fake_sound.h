#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/sound.h"

namespace hark::testing {

// What the fake engine and converters were asked, shared by every engine and
// converter a FakeSound made, so tests can see through the recorder.
struct FakeSoundLog {
    std::vector<std::string> calls;               // "outputFormat", "installTap", "prepare", "start", ...
    AudioFormat inputFormat{48000.0, 2};          // what the input node reports
    std::optional<AudioError> startError;         // what start answers
    bool converterAvailable = true;
    std::mutex tapLock;                           // held while the tap is called, set or removed
    TapBlock tap;                                 // the installed tap block, if any
    std::uint32_t tapBufferSize = 0;
    AudioFormat tapFormat;
    std::vector<std::uint32_t> outputCapacities;  // per conversion call
    int convertersAlive = 0;
    // How a fake converter fills its output from the one block it pulls:
    // by default one output frame per input frame, holding the input's first
    // channel, up to the output's capacity.
    std::function<std::vector<float>(const AudioBuffer& block)> conversion;
    // What a fake converter still holds when told that the input has ended:
    // given out then, as much as fits each call.
    std::vector<float> heldBack;
    // Calls of the converter's input callback during the last conversion.
    std::vector<ConverterInputStatus> lastPulls;
};

class FakeSound final : public Sound {
public:
    FakeSoundLog log;

    std::unique_ptr<AudioEngine> makeEngine() override;
    std::unique_ptr<AudioConverter> makeConverter(AudioFormat from, AudioFormat to) override;

    // Hands a block of interleaved frames to the installed tap, as the audio
    // thread would (any thread may call it; removing the tap waits for it);
    // false when no tap is installed.
    bool feed(const std::vector<float>& interleaved, std::optional<AudioFormat> format = std::nullopt);
};

// Drops what it is given at once, on the calling thread, and counts it.
struct FakeMemory final : Memory {
    int returns = 0;
    void release(std::shared_ptr<const void>) override { ++returns; }
};

}  // namespace hark::testing
