#include "host/streamed_base64.h"

#include <algorithm>
#include <memory>

#include "text/base64.h"

namespace hark {

namespace {

constexpr std::size_t kSlice = 48 * 1024;  // whole groups of three bytes
constexpr std::size_t kBufferSize = base64JsonEscapedRoom(kSlice) + base64JsonEscapedRoom(3);

// Handed a full buffer's start and length; gives the buffer to go on in.
using HandOver = std::function<char*(char* start, std::size_t length)>;

// Encodes `chunks` into buffers of kBufferSize, starting in `buffer`, handing
// each over once the next slice might not fit; the last one too, if not empty.
void encodeSlices(const ByteChunks& chunks, char* buffer, const HandOver& handOver) {
    char* start = buffer;
    char* out = start;
    const auto makeRoom = [&](std::size_t inputBytes) {
        if (static_cast<std::size_t>(out - start) + base64JsonEscapedRoom(inputBytes) <= kBufferSize) return;
        start = handOver(start, static_cast<std::size_t>(out - start));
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
    if (out != start) handOver(start, static_cast<std::size_t>(out - start));
}

// One buffer kept for the writing thread's life: the same for every length.
char* buffer() {
    thread_local const std::unique_ptr<char[]> kept(new char[kBufferSize]);
    return kept.get();
}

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
    // Encoding on a second thread into a few buffers while this one writes
    // was measured too: slower on a busy machine (4.3 times a raw write at 1
    // minute against 1.5), so it is not done.
    encodeSlices(chunks, buffer(), [&write](char* start, std::size_t length) {
        write(std::string_view(start, length));
        return start;
    });
}

}  // namespace hark
