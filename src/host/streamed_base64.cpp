#include "host/streamed_base64.h"

#include <algorithm>
#include <memory>

#include "text/base64.h"

namespace hark {

namespace {

constexpr std::size_t kSlice = 48 * 1024;  // whole groups of three bytes
constexpr std::size_t kBufferSize = base64JsonEscapedRoom(kSlice) + base64JsonEscapedRoom(3);

}  // namespace

bool StreamedBase64::operator==(const StreamedBase64& other) const {
    const auto joined = [](const std::shared_ptr<const ByteChunks>& chunks) {
        std::string bytes;
        for (std::size_t i = 0; chunks && i < chunks->chunkCount(); ++i) bytes += chunks->chunk(i);
        return bytes;
    };
    return joined(chunks) == joined(other.chunks);
}

void encodeStreamedBase64(const ByteChunks& chunks, const std::function<void(std::string_view)>& write) {
    // Kept for the thread's life: 200 KiB, the same for every length.
    thread_local const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    char* const start = buffer.get();
    char* out = start;
    const auto makeRoom = [&](std::size_t inputBytes) {
        if (static_cast<std::size_t>(out - start) + base64JsonEscapedRoom(inputBytes) <= kBufferSize) return;
        write(std::string_view(start, static_cast<std::size_t>(out - start)));
        out = start;
    };

    unsigned char carry[3];
    std::size_t carried = 0;
    for (std::size_t index = 0; index < chunks.chunkCount(); ++index) {
        const std::string_view chunk = chunks.chunk(index);
        const auto* from = reinterpret_cast<const unsigned char*>(chunk.data());
        std::size_t left = chunk.size();
        if (carried > 0) {
            while (carried < 3 && left > 0) carry[carried++] = *from++, --left;
            if (carried < 3) continue;
            makeRoom(3);
            out = encodeBase64JsonEscaped(carry, 3, out);
            carried = 0;
        }
        while (left >= 3) {
            const std::size_t length = std::min(kSlice, left / 3 * 3);
            makeRoom(length);
            out = encodeBase64JsonEscaped(from, length, out);
            from += length;
            left -= length;
        }
        while (left > 0) carry[carried++] = *from++, --left;
    }
    makeRoom(carried);
    out = encodeBase64JsonEscaped(carry, carried, out);
    if (out != start) write(std::string_view(start, static_cast<std::size_t>(out - start)));
}

}  // namespace hark
