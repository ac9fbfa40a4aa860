#include "host/message_channel.h"

#include <algorithm>
#include <vector>

#include "host/json_writer.h"
#include "host/streamed_base64.h"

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
    const bool streams = std::any_of(message.begin(), message.end(), [](const auto& entry) {
        return std::holds_alternative<StreamedBase64>(entry.second);
    });
    if (streams) return writeStreaming(message);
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

bool MessageChannel::writeStreaming(const JsonObject& message) {
    // Everything but the streamed values is serialised first; the values'
    // base64 text is made slice by slice under the lock, each slice written
    // as soon as it is made, so no line-sized buffer exists.
    std::vector<std::string> texts;
    std::vector<const ByteChunks*> streams;
    if (!serialiseAroundStreams(message, texts, streams)) return false;
    texts.back() += '\n';
    std::lock_guard<std::mutex> hold(outLock);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        standardOutput_.write(texts[i]);
        encodeStreamedBase64(*streams[i], [this](std::string_view text) { standardOutput_.write(text); });
    }
    standardOutput_.write(texts.back());
    return true;
}

}  // namespace hark
