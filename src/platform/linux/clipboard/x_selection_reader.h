#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/clipboard/selection_flavour.h"

typedef struct _XDisplay Display;

namespace hark {

// Reads the CLIPBOARD selection on an X connection of its own, blocking, so
// that no main loop runs other work while it waits. Every wait has a limit:
// an owner that stays silent for `quietLimit` loses the flavour being read,
// and a whole read ends after `totalLimit`.
class XSelectionReader {
public:
    XSelectionReader(std::chrono::milliseconds quietLimit, std::chrono::milliseconds totalLimit);
    ~XSelectionReader();
    XSelectionReader(const XSelectionReader&) = delete;
    XSelectionReader& operator=(const XSelectionReader&) = delete;

    // The window that owns CLIPBOARD; 0 when none does or there is no display.
    unsigned long owner();

    // The owner's targets, meta targets left out, each with its reply or
    // nothing when it gave none in time. Empty when no one owns CLIPBOARD.
    std::vector<std::pair<std::string, std::optional<SelectionFlavour>>> readAll();

private:
    using Clock = std::chrono::steady_clock;

    bool connect();
    std::optional<SelectionFlavour> convert(unsigned long target, const std::string& name, Clock::time_point end);
    bool waitFor(int type, unsigned long atom, Clock::time_point end, void* event);

    std::chrono::milliseconds quietLimit_;
    std::chrono::milliseconds totalLimit_;
    Display* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long clipboard_ = 0;
    unsigned long targets_ = 0;
    unsigned long incr_ = 0;
    unsigned long property_ = 0;
};

}  // namespace hark
