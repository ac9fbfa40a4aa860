#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace hark::testing {

// A plain Xlib owner of CLIPBOARD on a connection and thread of its own,
// for owners no toolkit would make: odd formats, types that differ from the
// target, an owner that never answers or dies in the middle of a transfer.
class SelectionOwner {
public:
    enum class Behaviour { Answer, Silent, DieMidIncr };
    struct Target {
        std::string name;
        std::string type;
        int format = 8;
        std::string bytes;  // format 16/32: 2-/4-byte items
        Behaviour behaviour = Behaviour::Answer;
    };

    // Owns CLIPBOARD on `display` once the constructor returns.
    SelectionOwner(const std::string& display, std::vector<Target> targets);
    ~SelectionOwner();
    SelectionOwner(const SelectionOwner&) = delete;
    SelectionOwner& operator=(const SelectionOwner&) = delete;

private:
    void serve();

    std::vector<Target> targets_;
    void* display_ = nullptr;
    unsigned long window_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace hark::testing
