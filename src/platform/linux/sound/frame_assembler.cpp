/*
 * Rebuilds whole frames from chunks that may end anywhere, carrying an incomplete tail over to the
 * next chunk. Until reset sets a channel count, input is ignored. Delivered pointers refer to the
 * caller's chunk or to a reused buffer, so the receiver must use the samples during the call.
 */
#include "platform/linux/sound/frame_assembler.h"

#include <algorithm>
#include <cstring>

namespace hark {

void FrameAssembler::reset(std::uint32_t channels) {
    channels_ = channels;
    partialFrame_.clear();
}

void FrameAssembler::add(const void* data, std::size_t size, const Deliver& deliver) {
    if (channels_ == 0) return;
    const auto* from = static_cast<const unsigned char*>(data);
    if (!partialFrame_.empty()) {
        // With 2 channels a frame has 8 bytes: after 3 bytes left over, a chunk of 20 gives 5 to
        // complete that frame, then one whole frame, and 7 bytes are kept.
        const std::size_t taken = std::min(size, frameBytes() - partialFrame_.size());
        partialFrame_.insert(partialFrame_.end(), from, from + taken);
        from += taken;
        size -= taken;
        if (partialFrame_.size() < frameBytes()) return;
        scratch_.resize(channels_);
        std::memcpy(scratch_.data(), partialFrame_.data(), frameBytes());
        partialFrame_.clear();
        deliver(scratch_.data(), 1);
    }
    const std::size_t frames = size / frameBytes();
    if (frames > 0) {
        if (reinterpret_cast<std::uintptr_t>(from) % alignof(float) == 0) {
            deliver(reinterpret_cast<const float*>(from), frames);
        } else {
            scratch_.resize(frames * channels_);
            std::memcpy(scratch_.data(), from, frames * frameBytes());
            deliver(scratch_.data(), frames);
        }
    }
    partialFrame_.assign(from + frames * frameBytes(), from + size);
}

void FrameAssembler::addHole(std::size_t size, const Deliver& deliver) {
    if (channels_ == 0) return;
    // The rest of the split frame is lost; joining its start to later bytes would shift all
    // following samples.
    partialFrame_.clear();
    const std::size_t frames = size / frameBytes();
    if (frames == 0) return;
    scratch_.assign(frames * channels_, 0.0f);
    deliver(scratch_.data(), frames);
}

}  // namespace hark
