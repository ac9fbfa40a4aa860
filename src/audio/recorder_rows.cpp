#include "audio/recorder_rows.h"

#include <memory>
#include <string>
#include <utility>

namespace hark {

namespace {

// A recording's chunks as the reply streams them.
class RecordedChunks final : public ByteChunks {
public:
    explicit RecordedChunks(PcmStore pcm) : pcm_(std::move(pcm)) {}
    std::size_t chunkCount() const override { return pcm_.chunkCount(); }
    std::string_view chunk(std::size_t index) const override { return pcm_.chunk(index); }

private:
    PcmStore pcm_;
};

}  // namespace

void addRecorderRows(CommandTable& table, Recorder& recorder, MainQueue& mainQueue, Memory& memory,
                     std::function<void()> wakeAccessibility) {
    table.push_back({"record-start", [&recorder, wake = std::move(wakeAccessibility)](const JsonObject&) {
                         if (wake) wake();
                         // The error's domain and code stay here: the host only learns "mic".
                         if (recorder.start()) return RowResult{false, {{"code", std::string("mic")}}};
                         return RowResult{};
                     }});
    table.push_back({"record-stop", [&recorder, &mainQueue, &memory](const JsonObject&) {
                         CaptureResult result = recorder.stop();
                         const std::int64_t micStartMs = result.micStartMs;
                         auto pcm = std::make_shared<const RecordedChunks>(std::move(result.pcm));
                         // Queued behind this command's reply: by the time it runs the reply has
                         // been written and dropped, so this holds the audio's last reference, and
                         // the audio is freed (and the heap trimmed) away from the main thread.
                         mainQueue.async([&memory, pcm]() mutable { memory.release(std::move(pcm)); });
                         return RowResult{true, {{"pcm", StreamedBase64{pcm}}, {"micStartMs", micStartMs}}};
                     }});
}

}  // namespace hark
