#include "platform/linux/clipboard/served_clipboard.h"

#include <unistd.h>

#include <algorithm>

#include "platform/linux/clipboard/selection_flavour.h"

namespace hark {

void ServedClipboard::clear() {
    content_.clear();
    ++changes_;
}

void ServedClipboard::write(std::vector<PasteboardItemData> items) {
    for (PasteboardItemData& item : items) {
        for (auto& [type, bytes] : item) {
            for (SelectionFlavour& flavour : offeredFlavours(type, std::move(bytes))) {
                std::erase_if(content_, [&](const Flavour& held) { return held.type == flavour.target; });
                content_.push_back(
                    {std::move(flavour.target), std::make_shared<const std::string>(std::move(flavour.bytes))});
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
    servedChangeCount_ = changeCount;
}

PasteboardItem ServedClipboard::servedItem() const {
    PasteboardItem item;
    for (const Flavour& flavour : served_) item.types.emplace_back(flavour.type, *flavour.bytes);
    return item;
}

void ServedClipboard::answer(const std::string& type, int fd, bool isFetch) {
    if (isFetch && fetched_) fetched_(servedChangeCount_);
    auto found = std::find_if(served_.begin(), served_.end(), [&](const Flavour& held) { return held.type == type; });
    if (found == served_.end()) {
        close(fd);
        return;
    }
    writes_.start(fd, found->bytes);
}

}  // namespace hark
