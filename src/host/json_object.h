#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace hark {

// Bytes that go out as a JSON string of their base64 text (a recording's
// audio): the writer encodes them straight into the message.
struct Base64Bytes {
    std::string bytes;

    bool operator==(const Base64Bytes&) const = default;
};

// Bytes held in pieces, never joined (a recording's audio in fixed-size
// chunks).
class ByteChunks {
public:
    virtual ~ByteChunks() = default;
    virtual std::size_t chunkCount() const = 0;
    virtual std::string_view chunk(std::size_t index) const = 0;
};

// Bytes that go out as a JSON string of their base64 text, piece by piece:
// the channel encodes and writes them in slices under its lock, so the line
// is never built whole.
struct StreamedBase64 {
    std::shared_ptr<const ByteChunks> chunks;

    // Equal when the bytes are.
    bool operator==(const StreamedBase64& other) const;
};

// One JSON value of a command or message. Inbound commands may carry
// floating-point numbers; outbound messages use strings, integers, booleans
// and base64 bytes (whole or streamed) only.
using JsonValue = std::variant<std::string, std::int64_t, bool, double, Base64Bytes, StreamedBase64>;

using JsonObject = std::map<std::string, JsonValue>;

}  // namespace hark
