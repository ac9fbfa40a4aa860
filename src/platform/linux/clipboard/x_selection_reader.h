#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/clipboard/selection_flavour.h"

typedef struct _XDisplay Display;

namespace hark {

// Reads the CLIPBOARD selection on an X connection of its own, blocking, so
// that no main loop runs other work while it waits. All targets are asked
// for at once, each on a property of its own, on a window made for this one
// read: a reply or chunk that comes late reaches a window that is gone and
// is never taken for another target's or a later read's. Every wait has a
// limit: a target whose owner stays silent for `quietLimit` is left out, and
// a whole read ends after `totalLimit`. Memory is bounded too: a target over
// kTargetLimit is left out, and targets that would take the read over
// kReadSizeLimit are left out, the others kept.
class XSelectionReader {
public:
    static constexpr std::size_t kTargetLimit = std::size_t{256} << 20;
    static constexpr std::size_t kReadSizeLimit = std::size_t{512} << 20;

    XSelectionReader(std::chrono::milliseconds quietLimit, std::chrono::milliseconds totalLimit);
    ~XSelectionReader();
    XSelectionReader(const XSelectionReader&) = delete;
    XSelectionReader& operator=(const XSelectionReader&) = delete;

    // The window that owns CLIPBOARD; 0 when none does or there is no display.
    unsigned long owner();

    // The owner's targets, meta targets left out, each with its reply or
    // nothing when it gave none in time or within the bounds. Empty when no
    // one owns CLIPBOARD.
    std::vector<std::pair<std::string, std::optional<SelectionFlavour>>> readAll();

    // Asks the clipboard manager to keep what CLIPBOARD holds, calling
    // `serve` (one turn of the owner's main loop) while it waits up to
    // `limit` for the answer. False without a manager or when it refused;
    // true when it kept the content or did not answer: some managers
    // (xfce4-clipman) never answer and take the selection over once its
    // owner is gone.
    bool handOverToManager(std::chrono::milliseconds limit, const std::function<void()>& serve);

private:
    using Clock = std::chrono::steady_clock;
    struct Transfer;

    bool connect();
    unsigned long propertyFor(std::size_t index);
    std::optional<SelectionFlavour> readTargets(unsigned long window, Clock::time_point end);
    void readEach(unsigned long window, std::vector<Transfer>& transfers, Clock::time_point end);
    void selectionNotified(unsigned long window, Transfer& transfer, unsigned long property, std::size_t& held);
    void chunkArrived(unsigned long window, Transfer& transfer, std::size_t& held);

    std::chrono::milliseconds quietLimit_;
    std::chrono::milliseconds totalLimit_;
    Display* display_ = nullptr;
    unsigned long clipboard_ = 0;
    unsigned long targets_ = 0;
    unsigned long incr_ = 0;
    std::vector<unsigned long> properties_;
};

}  // namespace hark
