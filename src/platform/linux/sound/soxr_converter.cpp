#include "platform/linux/sound/soxr_converter.h"

#include <algorithm>

namespace hark {

std::unique_ptr<SoxrConverter> SoxrConverter::make(AudioFormat from, AudioFormat to) {
    if (!(from.sampleRate > 0) || !(to.sampleRate > 0) || from.channelCount == 0 || to.channelCount != 1) {
        return nullptr;
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    // The default (2^17) makes output come in bursts, many blocks giving
    // nothing, and delays the first stored block by tens of milliseconds.
    runtime.log2_large_dft_size = 10;
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(from.sampleRate, to.sampleRate, 1, &error, &io, &quality, &runtime);
    if (error || !soxr) {
        soxr_delete(soxr);
        return nullptr;
    }
    return std::unique_ptr<SoxrConverter>(new SoxrConverter(soxr));
}

SoxrConverter::~SoxrConverter() { soxr_delete(soxr_); }

void SoxrConverter::appendMono(const AudioBuffer& block) {
    const float* frames = block.floatChannelData();
    if (!frames) return;
    const std::uint32_t channels = block.format().channelCount;
    if (channels == 0) return;
    mono_.erase(mono_.begin(), mono_.begin() + static_cast<std::ptrdiff_t>(monoTaken_));
    monoTaken_ = 0;
    const std::size_t start = mono_.size();
    mono_.resize(start + block.frameLength());
    float* to = mono_.data() + start;
    if (channels == 1) {
        std::copy(frames, frames + block.frameLength(), to);
        return;
    }
    const float scale = 1.0f / static_cast<float>(channels);
    for (std::uint32_t frame = 0; frame < block.frameLength(); ++frame, frames += channels) {
        float sum = 0;
        for (std::uint32_t channel = 0; channel < channels; ++channel) sum += frames[channel];
        to[frame] = sum * scale;
    }
}

void SoxrConverter::convert(AudioBuffer& output, const ConverterInput& input) {
    // Every block offered is taken now, even when the output is already full:
    // it is offered only once. What does not fit waits here for the next call.
    bool ended = false;
    for (;;) {
        ConverterInputStatus status = ConverterInputStatus::noDataNow;
        const AudioBuffer* block = input(output.frameCapacity(), status);
        ended = status == ConverterInputStatus::endOfStream;
        if (status != ConverterInputStatus::haveData || !block) break;
        appendMono(*block);
    }
    float* out = output.mutableFrames();
    const std::size_t capacity = out ? output.frameCapacity() : 0;
    std::size_t produced = 0;
    // A null input pointer tells libsoxr the input has ended: only once the
    // input has, and all of it has been taken.
    static const float none = 0;
    while (produced < capacity) {
        std::size_t used = 0;
        std::size_t made = 0;
        const bool allTaken = monoTaken_ >= mono_.size();
        const float* pending = !allTaken ? mono_.data() + monoTaken_ : ended ? nullptr : &none;
        soxr_process(soxr_, pending, mono_.size() - monoTaken_, &used, out + produced, capacity - produced, &made);
        monoTaken_ += used;
        produced += made;
        if (used == 0 && made == 0) break;
    }
    output.setFrameLength(static_cast<std::uint32_t>(produced));
}

}  // namespace hark
