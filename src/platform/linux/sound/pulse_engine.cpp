/*
 * Records from PulseAudio's default source and passes float32 blocks to a tap. The order of calls
 * matters: outputFormat starts the mainloop thread, connects and notes the source's name,
 * installTap stores the format and the block, and start opens a record stream from them. Public
 * methods take the mainloop lock, while PulseAudio runs the callbacks on its own thread with that
 * lock already held; this guards the context, the stream and the tap. Before outputFormat has
 * succeeded in starting the thread, the other calls return early.
 */
#include "platform/linux/sound/pulse_engine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace hark {

namespace {

// Applies to each wait by itself: outputFormat may wait once to connect and once more for the
// source.
constexpr pa_usec_t kAnswerWithinUs = 2 * PA_USEC_PER_SEC;

// For threads other than the mainloop's own: a callback already runs under the lock and must not
// take it through this class.
class Locked {
public:
    explicit Locked(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) { pa_threaded_mainloop_lock(mainloop_); }
    ~Locked() { pa_threaded_mainloop_unlock(mainloop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* mainloop_;
};

// Settled means that waiting longer is pointless, whether it went well or failed, so callers still
// have to check for READY.
bool settled(pa_context_state_t state) { return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state); }
bool settled(pa_stream_state_t state) { return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state); }

}  // namespace

PulseEngine::~PulseEngine() {
    if (!mainloop_) return;
    {
        Locked hold(mainloop_);
        dropStream();
        dropContext();
        tap_ = nullptr;
    }
    // Stopping waits for the mainloop thread to end, and that thread needs the lock to do so; the
    // lock therefore has to be released first.
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

// The caller must hold the lock. pa_threaded_mainloop_wait gives it up while sleeping, so that
// callbacks can run, and takes it back before returning. All waits share one signal, so each
// wake-up tests the condition again. The final test also accepts an answer that came together with
// the deadline.
template <typename Done>
bool PulseEngine::waitFor(Done done) {
    // A server that accepts the connection and then never answers (stopped,
    // hung) must not hold the main thread: give up after a while.
    struct Deadline {
        pa_threaded_mainloop* mainloop;
        bool passed = false;
    } deadline{mainloop_};
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + kAnswerWithinUs,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
            auto* deadline = static_cast<Deadline*>(data);
            deadline->passed = true;
            pa_threaded_mainloop_signal(deadline->mainloop, 0);
        },
        &deadline);
    while (!done() && !deadline.passed) pa_threaded_mainloop_wait(mainloop_);
    // The timer points at `deadline` on this stack, so it has to go before the function returns.
    if (timer) pa_threaded_mainloop_get_api(mainloop_)->time_free(timer);
    return done();
}

void PulseEngine::onContextState(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseEngine*>(self)->mainloop_, 0);
}

void PulseEngine::onStreamState(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseEngine*>(self)->mainloop_, 0);
}

// The caller must hold the lock and mainloop_ must exist. On failure context_ is null again, so
// the next call makes a new attempt.
bool PulseEngine::connected() {
    // A context that failed (the server went away) is never reused.
    if (context_ && pa_context_get_state(context_) != PA_CONTEXT_READY) dropContext();
    if (context_) return true;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "hark");
    if (!context_) return false;
    pa_context_set_state_callback(context_, onContextState, this);
    // The null server name stands for the default server; NOAUTOSPAWN keeps the attempt from
    // starting one when none is running.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        return false;
    }
    if (waitFor([this] { return settled(pa_context_get_state(context_)); }) &&
        pa_context_get_state(context_) == PA_CONTEXT_READY) {
        return true;
    }
    dropContext();
    return false;
}

void PulseEngine::dropContext() {
    if (!context_) return;
    // Disconnecting is itself a state change, so the callback is removed first.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseEngine::dropStream() {
    if (!stream_) return;
    // With the callbacks gone, closing the stream can neither signal a waiter nor deliver more
    // samples.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

AudioFormat PulseEngine::outputFormat(int) {
    if (!mainloop_) {
        mainloop_ = pa_threaded_mainloop_new();
        if (!mainloop_) return {};
        if (pa_threaded_mainloop_start(mainloop_) < 0) {
            // A thread that fails to start leaves mainloop_ null, so a later call tries again from
            // the beginning.
            pa_threaded_mainloop_free(mainloop_);
            mainloop_ = nullptr;
            return {};
        }
    }
    Locked hold(mainloop_);
    if (!connected()) return {};

    struct Query {
        PulseEngine* engine;
        bool done = false;
        AudioFormat format;
        std::string name;
    } query{this, false, {}, {}};
    // The callback gets the source with eol 0 and then a closing call with eol nonzero. An error
    // sets only eol, so `done` becomes true while the format stays empty.
    pa_operation* operation = pa_context_get_source_info_by_name(
        context_, "@DEFAULT_SOURCE@",
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* query = static_cast<Query*>(data);
            if (info && !query->done) {
                query->format = {static_cast<double>(info->sample_spec.rate), info->sample_spec.channels};
                query->name = info->name;
            }
            if (eol != 0) {
                query->done = true;
                pa_threaded_mainloop_signal(query->engine->mainloop_, 0);
            }
        },
        &query);
    if (!operation) return {};
    // The context failing (the server going away) ends the wait too.
    waitFor([&] { return query.done || pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    // After a timeout the operation still refers to `query` on this stack; cancelling it keeps the
    // callback from running later.
    if (!query.done) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    // Left empty when the query failed, in which case start asks for no particular device.
    sourceName_ = query.name;
    return query.done ? query.format : AudioFormat{};
}

void PulseEngine::installTap(int, std::uint32_t bufferSize, AudioFormat format, TapBlock block) {
    if (!mainloop_) return;
    Locked hold(mainloop_);
    // start builds its stream from these values, so they have to be set before it.
    tapFormat_ = format;
    tapFrames_ = bufferSize;
    tap_ = std::move(block);
}

void PulseEngine::removeTap(int) {
    if (!mainloop_) return;
    // Lives outside the locked scope, so the block and whatever it captured are destroyed after
    // the lock is released. Since callbacks run under the lock, the tap is no longer running once
    // this method returns.
    TapBlock released;
    {
        Locked hold(mainloop_);
        released = std::move(tap_);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly.
        tap_ = nullptr;
    }
}

std::optional<AudioError> PulseEngine::start() {
    const AudioError lost{"pulse", PA_ERR_CONNECTIONTERMINATED};
    if (!mainloop_) return lost;
    Locked hold(mainloop_);
    // Starting again replaces a stream that is already running.
    dropStream();
    // start makes no connection of its own; it depends on the one from outputFormat.
    if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return lost;

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(tapFormat_.sampleRate);
    spec.channels = static_cast<std::uint8_t>(tapFormat_.channelCount);
    // Refuses, among others, a rate or channel count of 0.
    if (!pa_sample_spec_valid(&spec)) return AudioError{"pulse", PA_ERR_INVALID};
    stream_ = pa_stream_new(context_, "hark", &spec, nullptr);
    if (!stream_) return AudioError{"pulse", pa_context_errno(context_)};
    // Discards the tail of an earlier stream, which must not be joined to the first bytes of this
    // one.
    frames_.reset(tapFormat_.channelCount);
    pa_stream_set_state_callback(stream_, onStreamState, this);
    pa_stream_set_read_callback(stream_, onRead, this);

    // Without a small fragment and ADJUST_LATENCY the server hands blocks
    // over about every two seconds.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
    // The fragment holds one tap block: 1024 stereo frames of 4-byte samples make 8192 bytes.
    attributes.fragsize = static_cast<std::uint32_t>(pa_frame_size(&spec) * tapFrames_);
    const char* device = sourceName_.empty() ? nullptr : sourceName_.c_str();
    if (pa_stream_connect_record(stream_, device, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
        // Read before dropStream, whose calls can set another error on the context.
        const AudioError error{"pulse", pa_context_errno(context_)};
        dropStream();
        return error;
    }
    const bool answered = waitFor([this] { return settled(pa_stream_get_state(stream_)); });
    if (answered && pa_stream_get_state(stream_) == PA_STREAM_READY) return std::nullopt;
    // Running out of time sets no error on the context, so the timeout is reported explicitly.
    const AudioError error{"pulse", answered ? pa_context_errno(context_) : PA_ERR_TIMEOUT};
    dropStream();
    return error;
}

void PulseEngine::stop() {
    if (!mainloop_) return;
    Locked hold(mainloop_);
    dropStream();
    // After the server went away, the next start connects afresh.
    if (context_ && pa_context_get_state(context_) != PA_CONTEXT_READY) dropContext();
}

void PulseEngine::onRead(pa_stream*, std::size_t, void* self) { static_cast<PulseEngine*>(self)->readAvailable(); }

// Runs on the mainloop thread with the lock held and empties the stream's buffer. Peeking does not
// consume, so each fragment is dropped, but only after delivery because `data` is valid until
// then. Zero bytes mean an empty buffer, where nothing may be dropped; a null pointer with a size
// is a hole.
void PulseEngine::readAvailable() {
    const FrameAssembler::Deliver deliver = [this](const float* frames, std::size_t count) {
        deliverFrames(frames, count);
    };
    while (stream_) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
        if (data) frames_.add(data, bytes, deliver);
        else frames_.addHole(bytes, deliver);  // the stream lost these bytes
        pa_stream_drop(stream_);
    }
}

void PulseEngine::deliverFrames(const float* frames, std::size_t count) {
    if (!tap_ || count == 0) return;
    // Blocks larger than 32 bits of frames never come from a server; split anyway.
    constexpr std::size_t most = 1u << 30;
    for (std::size_t done = 0; done < count; done += most) {
        const auto length = static_cast<std::uint32_t>(std::min(most, count - done));
        // `done` counts frames while the pointer moves by samples, hence the factor of the channel
        // count.
        tap_(AudioBuffer(tapFormat_, frames + done * tapFormat_.channelCount, length));
    }
}

}  // namespace hark
