/*
 * Makes the Linux sound back ends: a new PulseAudio engine on each call, and the converter that
 * SoxrConverter builds for the two formats.
 */
#include "platform/linux/sound/linux_sound.h"

#include "platform/linux/sound/pulse_engine.h"
#include "platform/linux/sound/soxr_converter.h"

namespace hark {

std::unique_ptr<AudioEngine> LinuxSound::makeEngine() { return std::make_unique<PulseEngine>(); }

std::unique_ptr<AudioConverter> LinuxSound::makeConverter(AudioFormat from, AudioFormat to) {
    return SoxrConverter::make(from, to);
}

}  // namespace hark
