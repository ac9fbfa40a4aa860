#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace hark {

// Turns the byte chunks a record stream hands over into whole frames of
// interleaved float32: a frame split between two chunks is joined, frames at
// an address unfit for floats are copied, and a hole (bytes the stream lost)
// becomes as many frames of silence.
class FrameAssembler {
public:
    using Deliver = std::function<void(const float* frames, std::size_t count)>;

    // Starts afresh with frames of `channels` samples.
    void reset(std::uint32_t channels);
    void add(const void* data, std::size_t size, const Deliver& deliver);
    void addHole(std::size_t size, const Deliver& deliver);

private:
    std::size_t frameBytes() const { return sizeof(float) * channels_; }

    std::uint32_t channels_ = 0;
    std::vector<unsigned char> partialFrame_;
    std::vector<float> scratch_;
};

}  // namespace hark
