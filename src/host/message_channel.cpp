#include "host/message_channel.h"

#include "host/json_writer.h"

namespace hark {

void MessageChannel::emit(const JsonObject& event) { write(event); }

void MessageChannel::reply(std::int64_t id, JsonObject extras, bool ok) {
    JsonObject message = std::move(extras);
    message["type"] = std::string("reply");
    message["id"] = id;
    message["ok"] = ok;
    if (write(message)) return;
    // The host waits for an answer to every accepted command, so a reply
    // that has no JSON form (a number that is not finite) still gets one.
    write({{"type", std::string("reply")}, {"id", id}, {"ok", false}, {"code", std::string("internal")}});
}

bool MessageChannel::write(const JsonObject& message) {
    // Serialise outside the lock; under it nothing happens but the two writes.
    // Each thread keeps one buffer of ordinary size for message after
    // message; one that grew for a large reply is given back.
    constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;
    thread_local std::string text;
    const bool serialised = serialiseInto(message, text);
    if (serialised) {
        std::lock_guard<std::mutex> hold(outLock);
        standardOutput_.write(text);
        standardOutput_.write("\n");
    }
    if (text.capacity() > kKeptCapacity) std::string().swap(text);
    return serialised;
}

}  // namespace hark
