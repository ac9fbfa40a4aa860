#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hark {

// Audio as 32-bit float samples, channels interleaved.
struct AudioFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
};

// Why the audio engine did not start: a domain and a code, never shown to
// the host.
struct AudioError {
    std::string domain;
    std::int64_t code = 0;
    friend bool operator==(const AudioError&, const AudioError&) = default;
};

// A block of frames: either a view of frames someone else owns (a block the
// sound server hands over, valid for one call) or a buffer of its own.
class AudioBuffer {
public:
    AudioBuffer(AudioFormat format, const float* frames, std::uint32_t frameLength);

    // An empty buffer with room for `frameCapacity` frames; nothing when that
    // memory cannot be had.
    static std::optional<AudioBuffer> make(AudioFormat format, std::uint32_t frameCapacity);

    const AudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return frameCapacity_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // Clamped to the capacity.
    void setFrameLength(std::uint32_t frames);

    // The frames, or nullptr when the buffer has none.
    const float* floatChannelData() const { return frames_; }
    // Writable frames of a buffer of its own; nullptr for a view.
    float* mutableFrames() { return storage_.get(); }

private:
    AudioBuffer(AudioFormat format, std::unique_ptr<float[]> storage, std::uint32_t frameCapacity);

    AudioFormat format_;
    std::unique_ptr<float[]> storage_;
    const float* frames_ = nullptr;
    std::uint32_t frameCapacity_ = 0;
    std::uint32_t frameLength_ = 0;
};

enum class ConverterInputStatus { haveData = 0, noDataNow = 1, endOfStream = 2 };

// Asked by a converter for input: sets `status` and gives a block with
// haveData, or nullptr with noDataNow (more may come in a later call) or
// endOfStream (the input has ended: what the converter holds back comes out
// now, over as many calls as it takes). `packetCount` is the converter's wish.
using ConverterInput = std::function<const AudioBuffer*(std::uint32_t packetCount, ConverterInputStatus& status)>;

// A streaming sample-rate and channel converter. What it holds back from one
// call (filter history, frames it could not yet produce) comes out in later
// calls.
class AudioConverter {
public:
    virtual ~AudioConverter() = default;
    // Fills `output` and sets its frame length, pulling input through `input`
    // until it reports noDataNow or the output is full. `input` is used during
    // this call only.
    virtual void convert(AudioBuffer& output, const ConverterInput& input) = 0;
};

// Called once per block of input frames, on the audio thread, one block at a
// time and in capture order.
using TapBlock = std::function<void(const AudioBuffer& block)>;

// The microphone path of an audio engine.
class AudioInputNode {
public:
    virtual ~AudioInputNode() = default;
    // The format the current input device delivers on `bus`; a sample rate
    // of 0 when there is no usable input.
    virtual AudioFormat outputFormat(int bus) = 0;
    virtual void installTap(int bus, std::uint32_t bufferSize, AudioFormat format, TapBlock block) = 0;
    // After it returns the tap block is called no more and has been released.
    virtual void removeTap(int bus) = 0;
};

class AudioEngine {
public:
    virtual ~AudioEngine() = default;
    virtual AudioInputNode& inputNode() = 0;
    virtual void prepare() = 0;
    // Nothing on success, else why not.
    virtual std::optional<AudioError> start() = 0;
    virtual void stop() = 0;
};

// The sound services: audio engines and converters between formats.
class Sound {
public:
    virtual ~Sound() = default;
    virtual std::unique_ptr<AudioEngine> makeEngine() = 0;
    // nullptr when there is no converter between the two formats.
    virtual std::unique_ptr<AudioConverter> makeConverter(AudioFormat from, AudioFormat to) = 0;
};

}  // namespace hark
