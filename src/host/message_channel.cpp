#include "host/message_channel.h"

#include "host/json_writer.h"

namespace hark {

void MessageChannel::emit(const JsonObject& event) { write(event); }

void MessageChannel::reply(std::int64_t id, JsonObject extras, bool ok) {
    JsonObject message = std::move(extras);
    message["type"] = std::string("reply");
    message["id"] = id;
    message["ok"] = ok;
    write(message);
}

void MessageChannel::write(const JsonObject& message) {
    // Serialise outside the lock; under it nothing happens but the two writes.
    thread_local std::string text;
    if (!serialiseInto(message, text)) return;
    {
        std::lock_guard<std::mutex> hold(outLock);
        standardOutput_.write(text);
        standardOutput_.write("\n");
    }
    // A recording's reply can run to hundreds of MB: keep no such buffer.
    constexpr std::size_t keptCapacity = 1 << 20;
    if (text.capacity() > keptCapacity) std::string().swap(text);
}

}  // namespace hark
