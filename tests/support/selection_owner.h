#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace hark::testing {

// A plain Xlib owner of CLIPBOARD on a connection and thread of its own,
// for owners no toolkit would make: odd formats, types that differ from the
// target, an owner that never answers or dies in the middle of a transfer.
class SelectionOwner {
public:
    // Answer: at once, or after `delay`, through INCR when larger than 64 kB.
    // StallMidIncr: INCR, pausing `delay` after the first chunk.
    // EndlessIncr: INCR whose chunks never end.
    enum class Behaviour { Answer, Silent, DieMidIncr, StallMidIncr, EndlessIncr };
    struct Target {
        std::string name;
        std::string type;
        int format = 8;
        std::string bytes;  // format 16/32: 2-/4-byte items
        Behaviour behaviour = Behaviour::Answer;
        std::chrono::milliseconds delay{0};
    };

    // Owns CLIPBOARD on `display` once the constructor returns; answers
    // TARGETS after `targetsDelay`. Requests are answered concurrently:
    // a delayed one holds up no other.
    SelectionOwner(const std::string& display, std::vector<Target> targets,
                   std::chrono::milliseconds targetsDelay = std::chrono::milliseconds(0));
    ~SelectionOwner();
    SelectionOwner(const SelectionOwner&) = delete;
    SelectionOwner& operator=(const SelectionOwner&) = delete;

    // Requests for each target so far, TARGETS included.
    int requests(const std::string& target) const { return requests_.at(target).load(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Chunks {
        const Target* target;
        std::size_t offset = 0;
        Clock::time_point notBefore;
        bool waiting = false;  // the requestor deleted the last chunk
    };
    void serve();
    void answer(const void* request);
    void sendChunk(unsigned long requestor, unsigned long property, Chunks& chunks);

    std::vector<Target> targets_;
    std::chrono::milliseconds targetsDelay_;
    std::map<std::string, std::atomic<int>> requests_;
    std::vector<std::pair<Clock::time_point, std::function<void()>>> due_;
    std::map<std::pair<unsigned long, unsigned long>, Chunks> chunked_;
    void* display_ = nullptr;
    unsigned long window_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace hark::testing
