#pragma once

#include <glib.h>

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <string>

namespace hark {

// Clipboard content being written to the pipes of the clients that asked
// for it, on the GLib main loop: a write never blocks, so a reader that
// stops reading costs nothing but its own transfer, which ends once it has
// taken nothing for `stallLimit`.
class PipeWrites {
public:
    static constexpr std::chrono::milliseconds kStallLimit{5000};

    explicit PipeWrites(std::chrono::milliseconds stallLimit = kStallLimit) : stallLimit_(stallLimit) {}
    ~PipeWrites();  // closes the pipes still being written
    PipeWrites(const PipeWrites&) = delete;
    PipeWrites& operator=(const PipeWrites&) = delete;

    // Writes `bytes` to `fd` (taken over, made non-blocking) and closes it
    // at the end.
    void start(int fd, std::shared_ptr<const std::string> bytes);

    // Transfers not yet ended.
    std::size_t active() const { return transfers_.size(); }

private:
    struct Transfer {
        PipeWrites* owner = nullptr;
        int fd = -1;
        std::shared_ptr<const std::string> bytes;
        std::size_t written = 0;
        std::size_t writtenAtCheck = 0;
        guint writeWatch = 0;
        guint stallTimer = 0;
    };

    static gboolean writable(gint fd, GIOCondition condition, gpointer transfer);
    static gboolean checkStall(gpointer transfer);
    static bool writeSome(Transfer& transfer);
    void end(Transfer& transfer);

    std::chrono::milliseconds stallLimit_;
    std::list<Transfer> transfers_;
};

}  // namespace hark
