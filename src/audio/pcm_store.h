#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hark {

// One sample as a 16-bit integer: clamped to [-1, 1] (not-a-number counts as
// 1), scaled by 32767 in float arithmetic, truncated toward zero.
std::int16_t pcm16(float sample);

// 16-bit signed little-endian PCM in chunks of a fixed size. An append never
// moves what is stored (only the list of chunk pointers grows), so it costs
// the same at any length, and memory follows the recording.
class PcmStore {
public:
    // 24576 samples: a multiple of three bytes, so that every chunk but the
    // last is whole base64 groups.
    static constexpr std::size_t kChunkBytes = 48 * 1024;

    PcmStore() = default;
    PcmStore(PcmStore&&) noexcept = default;
    PcmStore& operator=(PcmStore&&) noexcept = default;

    // Appends each sample as `pcm16` gives it.
    void append(const float* samples, std::size_t count);

    // Bytes stored.
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t chunkCount() const { return chunks_.size(); }
    std::string_view chunk(std::size_t index) const;
    // All the bytes in one string (for small recordings and tests).
    std::string joined() const;

private:
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t size_ = 0;
};

}  // namespace hark
