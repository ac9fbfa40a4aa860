/*
 * Builds audio buffers as views of foreign frames or with storage of their own, and keeps the
 * frame length within capacity.
 */
#include "platform/sound.h"

#include <algorithm>
#include <new>

namespace hark {

AudioBuffer::AudioBuffer(AudioFormat format, const float* frames, std::uint32_t frameLength)
    : format_(format), frames_(frames), frameCapacity_(frameLength), frameLength_(frameLength) {}

// frames_ reads storage_, which is declared earlier and so already holds the moved pointer. The
// length stays 0 until setFrameLength().
AudioBuffer::AudioBuffer(AudioFormat format, std::unique_ptr<float[]> storage, std::uint32_t frameCapacity)
    : format_(format), storage_(std::move(storage)), frames_(storage_.get()), frameCapacity_(frameCapacity) {}

std::optional<AudioBuffer> AudioBuffer::make(AudioFormat format, std::uint32_t frameCapacity) {
    // Widened before multiplying, so the product is not cut to 32 bits.
    const std::size_t samples = std::size_t{frameCapacity} * format.channelCount;
    if (samples == 0) return std::nullopt;
    std::unique_ptr<float[]> storage(new (std::nothrow) float[samples]);
    if (!storage) return std::nullopt;
    return AudioBuffer(format, std::move(storage), frameCapacity);
}

void AudioBuffer::setFrameLength(std::uint32_t frames) { frameLength_ = std::min(frames, frameCapacity_); }

}  // namespace hark
