#pragma once

#include "platform/sound.h"

namespace hark {

// PulseAudio engines and libsoxr converters.
class LinuxSound final : public Sound {
public:
    std::unique_ptr<AudioEngine> makeEngine() override;
    std::unique_ptr<AudioConverter> makeConverter(AudioFormat from, AudioFormat to) override;
};

}  // namespace hark
