#pragma once

#include <soxr.h>

#include <memory>
#include <vector>

#include "platform/sound.h"

namespace hark {

// A streaming converter to one channel: averages the input's channels, then
// resamples with libsoxr (high quality, with a small DFT so that every block
// yields output instead of bursts). Told that the input has ended, it gives
// out what its filter still holds (the last tens of milliseconds).
class SoxrConverter final : public AudioConverter {
public:
    // nullptr unless both rates are positive, the input has channels and the
    // output has exactly one.
    static std::unique_ptr<SoxrConverter> make(AudioFormat from, AudioFormat to);
    ~SoxrConverter() override;
    SoxrConverter(const SoxrConverter&) = delete;
    SoxrConverter& operator=(const SoxrConverter&) = delete;

    void convert(AudioBuffer& output, const ConverterInput& input) override;

private:
    explicit SoxrConverter(soxr_t soxr) : soxr_(soxr) {}
    void appendMono(const AudioBuffer& block);

    soxr_t soxr_;
    // Mono input not yet taken by the resampler (only when the output was full).
    std::vector<float> mono_;
    std::size_t monoTaken_ = 0;
};

}  // namespace hark
