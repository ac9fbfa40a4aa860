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
    // mutter's own read for the copy it keeps is not an application taking
    // the content.
    clipboard_.answer(type, fd, !byCompositor);
    if (byCompositor) copyTaken_ = true;
}

MutterPasteboard::~MutterPasteboard() {
    if (clearSource_) g_source_remove(clearSource_);
}

void MutterPasteboard::clearContents() {
    clipboard_.clear();
    if (session_.owns() && !clearSource_) clearSource_ = g_idle_add(&MutterPasteboard::giveUpIfEmpty, this);
}

int MutterPasteboard::giveUpIfEmpty(void* self) {
    auto& pasteboard = *static_cast<MutterPasteboard*>(self);
    pasteboard.clearSource_ = 0;
    pasteboard.giveUpIfEmpty();
    return G_SOURCE_REMOVE;
}

void MutterPasteboard::giveUpIfEmpty() {
    if (!clipboard_.content().empty() || !session_.owns()) return;
    // mutter keeps a copy of each owner's text and makes it the clipboard
    // when the owner lets go; an owner offering only a type it does not
    // copy makes it drop that copy first.
    session_.offer({kUncopiedType});
    session_.offer({});
}

void MutterPasteboard::writeItems(std::vector<PasteboardItemData> items) {
    clipboard_.write(std::move(items));
    serve();
}

void MutterPasteboard::serve() {
    clipboard_.countChange();
    if (clipboard_.content().empty()) return;
    clipboard_.offered(changeCount());
    copyTaken_ = false;
    session_.offer(clipboard_.contentTypes());
}

std::int64_t MutterPasteboard::changeCount() { return clipboard_.changes() + session_.lost(); }

void MutterPasteboard::setFetchHandler(PasteboardFetchHandler handler) { clipboard_.setFetchHandler(std::move(handler)); }

void MutterPasteboard::keepAfterExit() {
    if (clipboard_.content().empty()) {
        // Cleared last (an empty clipboard restored): nothing to keep, and
        // no copy of mutter's left to come back when the session ends.
        if (clearSource_) g_source_remove(clearSource_);
        clearSource_ = 0;
        giveUpIfEmpty();
        return;
    }
    // mutter copies plain text or an image, whichever it prefers, when the
    // owner changes, and puts the copy in place when the owner lets go.
    const std::vector<ServedClipboard::Flavour>& served = clipboard_.served();
    const bool copied = std::any_of(served.begin(), served.end(), [](const ServedClipboard::Flavour& flavour) {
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
    while (runUntil([this] { return copyTaken_ && clipboard_.activeTransfers() == 0; })) {
        session_.offer({});
        if (!runUntil([this] { return session_.offerSettled(); })) break;
        if (!session_.ownerTypes().empty()) break;
        clipboard_.contentFromServed();
        serve();
    }
    if (!late) g_source_remove(limit);
}

std::vector<PasteboardItem> MutterPasteboard::items() {
    if (clearSource_ && clipboard_.content().empty()) return {};
    PasteboardItem item;
    if (session_.owns()) {
        // The session cannot read its own selection: it is what we serve.
        return {clipboard_.servedItem()};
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
