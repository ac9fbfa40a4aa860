/*
 * Keeps clipboard content as two parallel lists, one by the type offered and one by the type as
 * written, and sends it out through pipes. write() and clear() touch only the pending lists;
 * offered() copies those to the served lists, which servedItem() and answer() read. A request that
 * arrives between a write and the next offer therefore still gets what was offered. The lists hold
 * shared pointers, so copying them duplicates no bytes.
 */
#include "platform/linux/clipboard/served_clipboard.h"

#include <unistd.h>

#include <algorithm>

#include "platform/linux/clipboard/selection_flavour.h"

namespace hark {

void ServedClipboard::clear() {
    content_.clear();
    written_.clear();
    ++changes_;
}

void ServedClipboard::write(std::vector<PasteboardItemData> items) {
    for (PasteboardItemData& item : items) {
        for (auto& [writtenType, bytes] : item) {
            // A named copy: clang does not let a lambda capture a binding.
            const std::string& type = writtenType;
            auto shared = std::make_shared<const std::string>(std::move(bytes));
            std::erase_if(written_, [&](const Flavour& held) { return held.type == type; });
            written_.push_back({type, shared});
            // Aliases of a delivery type share its bytes; any other type is
            // offered as the flavour it names.
            std::vector<Flavour> offered;
            if (auto flavours = sharedDeliveryFlavours(type, shared)) {
                for (SharedFlavour& flavour : *flavours) offered.push_back({std::move(flavour.target), flavour.bytes});
            } else {
                offered.push_back({flavourFromId(type, {}).target, shared});
            }
            for (Flavour& flavour : offered) {
                // A target offered again moves to the end: after writes giving A, B and then A,
                // the order is B, A, with A's later bytes.
                std::erase_if(content_, [&](const Flavour& held) { return held.type == flavour.type; });
                content_.push_back(std::move(flavour));
            }
        }
    }
}

std::vector<std::string> ServedClipboard::contentTypes() const {
    std::vector<std::string> types;
    for (const Flavour& flavour : content_) types.push_back(flavour.type);
    return types;
}

void ServedClipboard::offered(std::int64_t changeCount) {
    served_ = content_;
    servedWritten_ = written_;
    servedChangeCount_ = changeCount;
}

PasteboardItem ServedClipboard::servedItem() const {
    PasteboardItem item;
    for (const Flavour& flavour : served_) item.types.emplace_back(flavour.type, *flavour.bytes);
    return item;
}

void ServedClipboard::answer(const std::string& type, int fd, bool isFetch) {
    // The handler is told before the lookup, so it also hears of a fetch for a type not offered.
    // It gets the offer's change count, not the current one.
    if (isFetch && fetched_) fetched_(servedChangeCount_);
    auto found = std::find_if(served_.begin(), served_.end(), [&](const Flavour& held) { return held.type == type; });
    if (found == served_.end()) {
        close(fd);
        return;
    }
    writes_.start(fd, found->bytes);
}

}  // namespace hark
