#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/clipboard/pipe_writes.h"
#include "platform/pasteboard.h"

namespace hark {

// What a pasteboard that serves its own offer over pipes holds (the
// data-control and mutter transports share it): the content being written,
// the content last offered with the change count it was written under, and
// the transfers out of it. The transport says when it offers and when
// another client asks for a type.
class ServedClipboard {
public:
    struct Flavour {
        std::string type;
        std::shared_ptr<const std::string> bytes;
    };

    // Starts new content; counts as a change.
    void clear();
    // Adds each written type under the MIME types it is offered as; a type
    // written again replaces the earlier bytes.
    void write(std::vector<PasteboardItemData> items);
    const std::vector<Flavour>& content() const { return content_; }
    std::vector<std::string> contentTypes() const;

    // A write made the content the offer (or tried to): counts as a change.
    void countChange() { ++changes_; }
    // Changes made here; the transport adds the times another client took
    // the selection over.
    std::int64_t changes() const { return changes_; }

    // The content is now what the transport offers, written under
    // `changeCount`.
    void offered(std::int64_t changeCount);
    // The transport no longer offers anything.
    void withdrawn() {
        served_.clear();
        servedWritten_.clear();
    }
    const std::vector<Flavour>& served() const { return served_; }
    // What was written for the offer, each type as written (a delivery
    // type once, not as its targets), sharing the offer's buffers: writing
    // it again makes the same offer.
    const std::vector<Flavour>& servedAsWritten() const { return servedWritten_; }
    // The content becomes what was offered last, to be offered again.
    void contentFromServed() {
        content_ = served_;
        written_ = servedWritten_;
    }
    // What is offered, as the one item a snapshot of it holds.
    PasteboardItem servedItem() const;

    void setFetchHandler(PasteboardFetchHandler handler) { fetched_ = std::move(handler); }
    // Another client asked for `type` on `fd` (taken over): its bytes are
    // written there, or the pipe is closed for a type not offered. With
    // `isFetch` the fetch handler hears of it.
    void answer(const std::string& type, int fd, bool isFetch);
    std::size_t activeTransfers() const { return writes_.active(); }

private:
    std::vector<Flavour> content_;
    std::vector<Flavour> written_;
    std::vector<Flavour> served_;
    std::vector<Flavour> servedWritten_;
    std::int64_t changes_ = 0;
    std::int64_t servedChangeCount_ = 0;
    PasteboardFetchHandler fetched_;
    PipeWrites writes_;
};

}  // namespace hark
