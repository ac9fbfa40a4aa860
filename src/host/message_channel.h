#pragma once

#include <cstdint>
#include <mutex>

#include "host/json_object.h"
#include "platform/standard_output.h"

namespace hark {

// Everything the process tells the host: one compact JSON object per line on
// standard output. Any thread may write; `outLock` keeps every line whole.
class MessageChannel {
public:
    explicit MessageChannel(StandardOutput& standardOutput) : standardOutput_(standardOutput) {}

    // Writes an event ("ready", "error", "key").
    void emit(const JsonObject& event);

    // Answers the command `id`; "type", "id" and "ok" override the extras.
    // The extras are taken by value; a recording's audio is a
    // `StreamedBase64`, encoded and written slice by slice under the lock.
    // A reply that cannot be written as JSON becomes "ok" false with "code"
    // "internal".
    void reply(std::int64_t id, JsonObject extras = {}, bool ok = true);

private:
    // False, with nothing written, when the message has no JSON form.
    bool write(const JsonObject& message);
    // The same for a message with streamed base64 values.
    bool writeStreaming(const JsonObject& message);

    StandardOutput& standardOutput_;
    std::mutex outLock;
};

}  // namespace hark
