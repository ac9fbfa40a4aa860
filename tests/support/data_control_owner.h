#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace hark::testing {

// Another client owning the Wayland clipboard (wlr-data-control), served
// from a thread of its own: each type answered after its delay, or never
// (the pipe held open until the owner ends).
class DataControlOwner {
public:
    struct Type {
        std::string mimeType;
        std::string bytes;
        std::chrono::milliseconds delay{0};
        bool never = false;
    };

    // Takes the selection before returning; throws std::runtime_error when
    // the compositor has no data-control.
    explicit DataControlOwner(std::vector<Type> types);
    ~DataControlOwner();
    DataControlOwner(const DataControlOwner&) = delete;
    DataControlOwner& operator=(const DataControlOwner&) = delete;

    // Whether another client has taken the selection since.
    bool replaced() const;

    // The Wayland side, defined with the implementation.
    struct State;

private:
    std::unique_ptr<State> state_;
};

// The types of the clipboard as a data-control client that has just bound
// its device is told them; none when it is told of no selection by the next
// round trip (sway says there is none; KWin says nothing at all, which
// leaves wl-paste waiting for good).
std::vector<std::string> dataControlSelectionTypes();

}  // namespace hark::testing
