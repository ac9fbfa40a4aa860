#include "platform/linux/clipboard/mutter_pasteboard.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/clipboard/data_control_pasteboard.h"
#include "platform/linux/clipboard/pipe_snapshot.h"
#include "platform/linux/clipboard/selection_flavour.h"
#include "platform/linux/wayland/mutter_remote_desktop.h"

namespace hark {

MutterPasteboard::MutterPasteboard(MutterRemoteDesktop& session) : session_(session) {
    session_.onTransfer([this](const std::string& type, int fd) {
        auto found = std::find_if(served_.begin(), served_.end(), [&](const auto& held) { return held.first == type; });
        if (found != served_.end()) {
            std::string_view left = found->second;
            while (!left.empty()) {
                const ssize_t put = write(fd, left.data(), left.size());
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) break;
                left.remove_prefix(static_cast<std::size_t>(put));
            }
        }
        close(fd);
        if (fetched_) fetched_(servedChangeCount_);
    });
}

void MutterPasteboard::clearContents() {
    content_.clear();
    ++changeCount_;
}

void MutterPasteboard::add(std::string type, std::string bytes) {
    std::erase_if(content_, [&](const auto& held) { return held.first == type; });
    content_.emplace_back(std::move(type), std::move(bytes));
}

void MutterPasteboard::setString(std::string_view text, std::string_view type) { setData(text, type); }

void MutterPasteboard::setData(std::string_view bytes, std::string_view type) {
    if (std::optional<std::vector<SelectionFlavour>> flavours = deliveryFlavours(type, bytes)) {
        for (SelectionFlavour& flavour : *flavours) add(std::move(flavour.target), std::move(flavour.bytes));
    } else {
        SelectionFlavour flavour = flavourFromId(type, std::string(bytes));
        add(std::move(flavour.target), std::move(flavour.bytes));
    }
    serve();
}

void MutterPasteboard::writeItems(std::vector<PasteboardItemData> items) {
    for (PasteboardItemData& item : items) {
        for (auto& [type, bytes] : item) {
            SelectionFlavour flavour = flavourFromId(type, std::move(bytes));
            add(std::move(flavour.target), std::move(flavour.bytes));
        }
    }
    serve();
}

void MutterPasteboard::serve() {
    ++changeCount_;
    if (content_.empty()) return;
    served_ = content_;
    servedChangeCount_ = changeCount();
    std::vector<std::string> types;
    for (const auto& flavour : content_) types.push_back(flavour.first);
    session_.offer(types);
}

std::int64_t MutterPasteboard::changeCount() { return changeCount_ + session_.lost(); }

void MutterPasteboard::setFetchHandler(PasteboardFetchHandler handler) { fetched_ = std::move(handler); }

std::vector<PasteboardItem> MutterPasteboard::items() {
    PasteboardItem item;
    if (session_.owns()) {
        // The session cannot read its own selection: it is what we serve.
        for (const auto& [type, bytes] : served_) item.types.emplace_back(type, bytes);
        return {std::move(item)};
    }
    std::vector<PipeRead> reads;
    for (const std::string& type : session_.ownerTypes()) {
        if (isMetaTarget(type)) continue;
        if (std::optional<int> fd = session_.read(type)) reads.push_back({type, *fd});
    }
    item = readPipes(std::move(reads), {DataControlPasteboard::kQuietLimit, DataControlPasteboard::kReadLimit,
                                        DataControlPasteboard::kTypeLimit, DataControlPasteboard::kSnapshotLimit});
    if (item.types.empty()) return {};
    return {std::move(item)};
}

}  // namespace hark
