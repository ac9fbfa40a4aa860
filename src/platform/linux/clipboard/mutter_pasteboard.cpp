#include "platform/linux/clipboard/mutter_pasteboard.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "platform/linux/clipboard/data_control_pasteboard.h"
#include "platform/linux/clipboard/pipe_snapshot.h"
#include "platform/linux/clipboard/selection_flavour.h"
#include "platform/linux/wayland/mutter_remote_desktop.h"

namespace hark {

namespace {

// Offered for a moment before the selection is given up.
constexpr const char* kUncopiedType = "application/x-hark-nothing";

}  // namespace

MutterPasteboard::MutterPasteboard(MutterRemoteDesktop& session) : session_(session) {
    session_.onTransfer([this](const std::string& type, int fd, bool byCompositor) { transfer(type, fd, byCompositor); });
}

void MutterPasteboard::transfer(const std::string& type, int fd, bool byCompositor) {
    auto found = std::find_if(served_.begin(), served_.end(), [&](const Flavour& held) { return held.type == type; });
    if (found == served_.end()) {
        close(fd);
    } else {
        writes_.start(fd, found->bytes);
    }
    if (byCompositor) {
        copyTaken_ = true;
    } else if (fetched_) {
        fetched_(servedChangeCount_);
    }
}

MutterPasteboard::~MutterPasteboard() {
    if (clearSource_) g_source_remove(clearSource_);
}

void MutterPasteboard::clearContents() {
    content_.clear();
    ++changeCount_;
    if (session_.owns() && !clearSource_) clearSource_ = g_idle_add(&MutterPasteboard::giveUpIfEmpty, this);
}

int MutterPasteboard::giveUpIfEmpty(void* self) {
    auto& pasteboard = *static_cast<MutterPasteboard*>(self);
    pasteboard.clearSource_ = 0;
    pasteboard.giveUpIfEmpty();
    return G_SOURCE_REMOVE;
}

void MutterPasteboard::giveUpIfEmpty() {
    if (!content_.empty() || !session_.owns()) return;
    // mutter keeps a copy of each owner's text and makes it the clipboard
    // when the owner lets go; an owner offering only a type it does not
    // copy makes it drop that copy first.
    session_.offer({kUncopiedType});
    session_.offer({});
}

void MutterPasteboard::add(std::string type, std::string bytes) {
    std::erase_if(content_, [&](const Flavour& held) { return held.type == type; });
    content_.push_back({std::move(type), std::make_shared<const std::string>(std::move(bytes))});
}

void MutterPasteboard::setString(std::string_view text, std::string_view type) { setData(text, type); }

void MutterPasteboard::setData(std::string_view bytes, std::string_view type) {
    for (SelectionFlavour& flavour : offeredFlavours(type, std::string(bytes))) {
        add(std::move(flavour.target), std::move(flavour.bytes));
    }
    serve();
}

void MutterPasteboard::writeItems(std::vector<PasteboardItemData> items) {
    for (PasteboardItemData& item : items) {
        for (auto& [type, bytes] : item) {
            for (SelectionFlavour& flavour : offeredFlavours(type, std::move(bytes))) {
                add(std::move(flavour.target), std::move(flavour.bytes));
            }
        }
    }
    serve();
}

void MutterPasteboard::serve() {
    ++changeCount_;
    if (content_.empty()) return;
    served_ = content_;
    servedChangeCount_ = changeCount();
    copyTaken_ = false;
    std::vector<std::string> types;
    for (const Flavour& flavour : content_) types.push_back(flavour.type);
    session_.offer(types);
}

std::int64_t MutterPasteboard::changeCount() { return changeCount_ + session_.lost(); }

void MutterPasteboard::setFetchHandler(PasteboardFetchHandler handler) { fetched_ = std::move(handler); }

void MutterPasteboard::keepAfterExit() {
    if (content_.empty()) {
        // Cleared last (an empty clipboard restored): nothing to keep, and
        // no copy of mutter's left to come back when the session ends.
        if (clearSource_) g_source_remove(clearSource_);
        clearSource_ = 0;
        giveUpIfEmpty();
        return;
    }
    // mutter copies plain text or an image, whichever it prefers, when the
    // owner changes, and puts the copy in place when the owner lets go.
    const bool copied = std::any_of(served_.begin(), served_.end(), [](const Flavour& flavour) {
        return flavour.type == "text/plain" || flavour.type == "text/plain;charset=utf-8" ||
               flavour.type.starts_with("image/");
    });
    if (!session_.owns() || !copied) return;
    bool late = false;
    const guint limit = g_timeout_add(
        static_cast<guint>(kCopyLimit.count()),
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &late);
    const auto runUntil = [&late](const std::function<bool()>& done) {
        while (!late && !done()) g_main_context_iteration(nullptr, TRUE);
        return !late;
    };
    // Let go once mutter has our copy; if it had not finished reading it,
    // the clipboard is left empty, so offer the content again and repeat.
    while (runUntil([this] { return copyTaken_ && writes_.active() == 0; })) {
        session_.offer({});
        if (!runUntil([this] { return session_.offerSettled(); })) break;
        if (!session_.ownerTypes().empty()) break;
        content_ = served_;
        serve();
    }
    if (!late) g_source_remove(limit);
}

std::vector<PasteboardItem> MutterPasteboard::items() {
    if (clearSource_ && content_.empty()) return {};
    PasteboardItem item;
    if (session_.owns()) {
        // The session cannot read its own selection: it is what we serve.
        for (const Flavour& flavour : served_) item.types.emplace_back(flavour.type, *flavour.bytes);
        return {std::move(item)};
    }
    // mutter serves one read at a time (it refuses a second while the first
    // is open), so the types are read one after the other, within the
    // limits of one snapshot.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + DataControlPasteboard::kReadLimit;
    std::size_t kept = 0;
    for (const std::string& type : session_.ownerTypes()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) break;
        if (isMetaTarget(type)) continue;
        std::optional<int> fd = session_.read(type);
        if (!fd) continue;
        PasteboardItem one = readPipes({{type, *fd}}, {DataControlPasteboard::kQuietLimit, left,
                                                       DataControlPasteboard::kTypeLimit,
                                                       DataControlPasteboard::kSnapshotLimit - kept});
        for (auto& read : one.types) {
            if (read.second) kept += read.second->size();
            item.types.push_back(std::move(read));
        }
    }
    if (item.types.empty()) return {};
    return {std::move(item)};
}

}  // namespace hark
