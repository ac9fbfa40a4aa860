/*
 * Collects the replies of several pipes in one poll loop on the calling thread, which blocks until
 * each pipe has ended, failed or run into a limit. Each round first retires the pipes whose time
 * is up, then sleeps until data arrives or the nearest deadline, then takes at most one chunk from
 * each ready pipe. A pipe's bytes count only if its end was reached; otherwise its type is
 * returned without bytes.
 */
#include "platform/linux/clipboard/pipe_snapshot.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace hark {

namespace {

using Clock = std::chrono::steady_clock;

// `done` stops the polling of a pipe, while `kept` is set only at a proper end of data, so a
// partial reply is not passed off as a whole one.
struct Read {
    std::string type;
    int fd = -1;
    std::string bytes;
    Clock::time_point lastData;
    bool done = false;
    bool kept = false;
};

}  // namespace

PasteboardItem readPipes(std::vector<PipeRead> pipes, const SnapshotLimits& limits) {
    const Clock::time_point start = Clock::now();
    std::vector<Read> reads;
    reads.reserve(pipes.size());
    for (PipeRead& pipe : pipes) {
        // Non-blocking, so that a read with nothing to give cannot hold up the other pipes and
        // their deadlines.
        fcntl(pipe.fd, F_SETFL, fcntl(pipe.fd, F_GETFL) | O_NONBLOCK);
        reads.push_back({std::move(pipe.type), pipe.fd, {}, start, false, false});
    }
    std::size_t total = 0;
    for (;;) {
        std::vector<pollfd> waiting;
        std::vector<Read*> owners;
        const Clock::time_point now = Clock::now();
        Clock::time_point wake = start + limits.whole;
        for (Read& read : reads) {
            if (read.done) continue;
            if (now - read.lastData >= limits.quiet || now - start >= limits.whole) {
                read.done = true;  // silent or too slow: this type is left out
                continue;
            }
            wake = std::min(wake, read.lastData + limits.quiet);
            waiting.push_back({read.fd, POLLIN, 0});
            owners.push_back(&read);
        }
        if (waiting.empty()) break;
        // Rounded up, because 0.4 ms left would otherwise become 0 and the loop would spin until
        // the deadline.
        const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        if (poll(waiting.data(), waiting.size(), static_cast<int>(std::max<long>(timeout, 0))) < 0 &&
            errno != EINTR) {
            break;
        }
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            // A hang-up or error also sets revents, and the read below then tells the end from a
            // failure.
            if (!waiting[i].revents) continue;
            Read& read = *owners[i];
            char buffer[65536];
            const ssize_t got = ::read(read.fd, buffer, sizeof buffer);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) {
                read.kept = got == 0;  // the end of the reply; an error loses the type
                read.done = true;
                continue;
            }
            read.lastData = Clock::now();
            const auto size = static_cast<std::size_t>(got);
            // The new chunk is not yet in `total`, so only the bytes held are taken off: with a
            // type limit of 100, 90 held and 20 arriving, `total` drops by 90 and other types can
            // use that room.
            if (read.bytes.size() + size > limits.typeBytes || total + size > limits.totalBytes) {
                // Too large: left out, its memory given back now.
                total -= read.bytes.size();
                std::string().swap(read.bytes);
                read.done = true;
                continue;
            }
            read.bytes.append(buffer, size);
            total += size;
        }
    }
    PasteboardItem item;
    for (Read& read : reads) {
        close(read.fd);
        if (read.kept) {
            item.types.emplace_back(read.type, std::move(read.bytes));
        } else {
            item.types.emplace_back(read.type, std::nullopt);
        }
    }
    return item;
}

}  // namespace hark
