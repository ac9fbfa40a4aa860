#include "audio/recorder_rows.h"

#include <string>
#include <utility>

namespace hark {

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
                         // Runs after this command's reply has been written and freed.
                         mainQueue.async([&memory] { memory.returnFreeMemory(); });
                         return RowResult{true,
                                          {{"pcm", Base64Bytes{std::move(result.pcm)}}, {"micStartMs", result.micStartMs}}};
                     }});
}

}  // namespace hark
