/*
 * Turns float samples into 16-bit PCM bytes that fill fixed-size chunks in order, and reads them
 * back by chunk or joined; the total byte count alone locates the write position.
 */
#include "audio/pcm_store.h"

#include <algorithm>

namespace hark {

std::int16_t pcm16(float sample) {
    const float clamped = !(sample < 1.0f) ? 1.0f : std::max(sample, -1.0f);
    const float scaled = clamped * 32767.0f;
    return static_cast<std::int16_t>(scaled);
}

void PcmStore::append(const float* samples, std::size_t count) {
    while (count > 0) {
        const std::size_t used = size_ % kChunkBytes;
        // A new chunk is due only when none exists or the last is full: at 49152 bytes with one
        // chunk, used is 0 and 1 == 1.
        if (used == 0 && size_ / kChunkBytes == chunks_.size()) chunks_.emplace_back(new char[kChunkBytes]);
        char* out = chunks_.back().get() + used;
        const std::size_t taken = std::min(count, (kChunkBytes - used) / 2);
        for (std::size_t i = 0; i < taken; ++i) {
            const auto value = static_cast<std::uint16_t>(pcm16(samples[i]));
            *out++ = static_cast<char>(value & 0xFF);
            *out++ = static_cast<char>(value >> 8);
        }
        samples += taken;
        count -= taken;
        size_ += 2 * taken;
    }
}

std::string_view PcmStore::chunk(std::size_t index) const {
    const std::size_t before = index * kChunkBytes;
    // The last chunk may be part full: of 50000 bytes, chunk 1 has 848.
    return {chunks_[index].get(), std::min(kChunkBytes, size_ - before)};
}

std::string PcmStore::joined() const {
    std::string bytes;
    bytes.reserve(size_);
    for (std::size_t i = 0; i < chunkCount(); ++i) bytes += chunk(i);
    return bytes;
}

}  // namespace hark
