#pragma once

#include <pulse/pulseaudio.h>

#include <string>

#include "platform/linux/sound/frame_assembler.h"
#include "platform/sound.h"

namespace hark {

// An audio engine on the PulseAudio server (PipeWire's included): records the
// default source at its own rate and channel count as float32. Its threaded
// main loop's thread is the audio thread: the tap block runs there, under
// the main loop's lock, which every other call here takes too.
//
// Nothing happens on construction. The connection is made when the input
// format is asked for, and made again after the server went away.
class PulseEngine final : public AudioEngine, private AudioInputNode {
public:
    PulseEngine() = default;
    ~PulseEngine() override;
    PulseEngine(const PulseEngine&) = delete;
    PulseEngine& operator=(const PulseEngine&) = delete;

    AudioInputNode& inputNode() override { return *this; }
    void prepare() override {}
    std::optional<AudioError> start() override;
    void stop() override;

private:
    AudioFormat outputFormat(int bus) override;
    void installTap(int bus, std::uint32_t bufferSize, AudioFormat format, TapBlock block) override;
    void removeTap(int bus) override;

    // Under the lock: a ready context, connecting one if need be.
    bool connected();
    void dropContext();
    void dropStream();
    // Waits on the main loop until `done()` holds or the server has been
    // silent too long; whether `done()` holds.
    template <typename Done>
    bool waitFor(Done done);
    void readAvailable();
    void deliverFrames(const float* frames, std::size_t count);

    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::string sourceName_;
    AudioFormat tapFormat_;
    std::uint32_t tapFrames_ = 1024;
    TapBlock tap_;
    FrameAssembler frames_;
};

}  // namespace hark
