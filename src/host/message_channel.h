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
    // The extras are taken by value: a recording's audio moves in, uncopied.
    void reply(std::int64_t id, JsonObject extras = {}, bool ok = true);

private:
    void write(const JsonObject& message);

    StandardOutput& standardOutput_;
    std::mutex outLock;
};

}  // namespace hark
