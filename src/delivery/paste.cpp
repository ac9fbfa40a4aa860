#include "delivery/paste.h"

namespace hark {

namespace {

// A snapshot this large gives its memory back to the system once dropped.
constexpr std::size_t kLargeSnapshot = std::size_t{1} << 20;

std::string stringArgument(const JsonObject& arguments, const std::string& key) {
    const auto found = arguments.find(key);
    if (found == arguments.end() || !std::holds_alternative<std::string>(found->second)) return {};
    return std::get<std::string>(found->second);
}

std::optional<std::string> htmlArgument(const JsonObject& arguments) {
    const auto found = arguments.find("html");
    if (found == arguments.end() || !std::holds_alternative<std::string>(found->second)) return std::nullopt;
    return std::get<std::string>(found->second);
}

bool restoreArgument(const JsonObject& arguments) {
    const auto found = arguments.find("restore");
    if (found == arguments.end() || !std::holds_alternative<bool>(found->second)) return true;
    return std::get<bool>(found->second);
}

// The reply of a delivery the exit's limit came before: its text never
// reached the clipboard.
RowResult droppedAtExit() { return RowResult{false, {{"code", std::string("exit")}}}; }

std::size_t sizeOf(const ClipboardSnapshot& snapshot) {
    std::size_t size = 0;
    for (const auto& item : snapshot) {
        for (const auto& [type, bytes] : item) size += type.size() + bytes.size();
    }
    return size;
}

}  // namespace

// The paste that is out: the content its keystroke asks for and how far the
// application has come taking it.
struct Delivery::Out {
    std::int64_t changeCount = 0;
    std::optional<ClipboardSnapshot> snapshot;
    bool earliestPassed = false;
    bool taken = false;
    bool settled = false;
    std::uint64_t fetches = 0;
};

void postCommandV(KeystrokePoster& poster) { poster.postPasteChord(); }

Delivery::Delivery(Pasteboard& pasteboard, const RichText& richText, MainQueue& mainQueue, KeystrokePoster& poster,
                   Memory& memory)
    : pasteboard_(pasteboard), richText_(richText), mainQueue_(mainQueue), poster_(poster), memory_(memory) {
    pasteboard_.setFetchHandler([this](std::int64_t changeCount) { fetched(changeCount); });
}

Delivery::~Delivery() { pasteboard_.setFetchHandler({}); }

void Delivery::paste(std::string_view text, const std::optional<std::string>& html, bool restore,
                     std::function<void()> ran, std::function<void()> dropped) {
    waiting_.push_back(Waiting{true, std::string(text), html, restore, std::move(ran), std::move(dropped)});
    goOn();
}

void Delivery::copy(std::string_view text, const std::optional<std::string>& html, std::function<void()> ran,
                    std::function<void()> dropped) {
    waiting_.push_back(Waiting{false, std::string(text), html, false, std::move(ran), std::move(dropped)});
    goOn();
}

void Delivery::goOn() {
    if (!out_) {
        runWaiting(std::nullopt);
    } else if (out_->taken && out_->settled) {
        // Taken: the next delivery may replace it before the earliest
        // restore, which the next paste then runs itself.
        complete();
    }
}

void Delivery::runPaste(Waiting request, std::optional<ClipboardSnapshot> carried) {
    std::optional<ClipboardSnapshot> snapshot;
    if (request.restore) snapshot = carried ? std::move(carried) : savedClipboard(pasteboard_);
    drop(carried);
    putOnClipboard(pasteboard_, richText_, request.text, request.html);

    // Out before the chord: a quick application's request can reach the
    // fetch handler while the keystroke is posted (or while the change count
    // is read), and it must count as this paste taken.
    auto out = std::make_shared<Out>();
    out->changeCount = pasteboard_.changeCount();
    out->snapshot = std::move(snapshot);
    out_ = out;
    postCommandV(poster_);
    mainQueue_.after(kRestoreDelay, [this, out] {
        if (out != out_) return;
        out->earliestPassed = true;
        check(out);
    });
    mainQueue_.after(kTakeCeiling, [this, out] {
        if (out == out_) complete();
    });
    if (request.ran) request.ran();
}

void Delivery::fetched(std::int64_t changeCount) {
    const std::shared_ptr<Out> out = out_;
    if (!out || changeCount != out->changeCount) return;
    // Every fetch starts the settle time again.
    out->taken = true;
    out->settled = false;
    const std::uint64_t fetch = ++out->fetches;
    mainQueue_.after(kSettleTime, [this, out, fetch] {
        if (out != out_ || fetch != out->fetches) return;
        out->settled = true;
        check(out);
    });
}

void Delivery::check(const std::shared_ptr<Out>& out) {
    if (out->taken && out->settled && (out->earliestPassed || !waiting_.empty())) {
        complete();
        return;
    }
    // Content another application put on the clipboard since is not ours to
    // guard: the paste can no longer be taken.
    if (out->earliestPassed && pasteboard_.changeCount() != out->changeCount) complete();
}

void Delivery::complete() {
    const std::shared_ptr<Out> out = std::move(out_);
    out_.reset();
    std::optional<ClipboardSnapshot> carried;
    if (out->snapshot && pasteboard_.changeCount() == out->changeCount) {
        if (waiting_.empty()) {
            restoreClipboard(pasteboard_, std::move(*out->snapshot));
            out->snapshot.reset();
        } else if (waiting_.front().isPaste && waiting_.front().restore) {
            // The next paste replaces the content at once: it keeps the
            // user's clipboard and brings it back when it is done.
            carried = std::move(out->snapshot);
        }
        // A copy or a paste without restore that waits replaces the
        // content for good: the user's clipboard is not brought back only
        // to be replaced.
    }
    drop(out->snapshot);
    runWaiting(std::move(carried));
}

void Delivery::runWaiting(std::optional<ClipboardSnapshot> carried) {
    while (!out_ && !waiting_.empty()) {
        Waiting request = std::move(waiting_.front());
        waiting_.pop_front();
        if (request.isPaste) {
            runPaste(std::move(request), std::move(carried));
        } else {
            putOnClipboard(pasteboard_, richText_, request.text, request.html);
            if (request.ran) request.ran();
        }
        drop(carried);
    }
    if (!out_ && waiting_.empty()) finishOnceTransfersEnd();
}

void Delivery::finishOnceTransfersEnd() {
    if (!finished_) return;
    // An application still reading the content of a paste would be cut off
    // by the end of the process.
    if (!exitDeadlinePassed_ && pasteboard_.transfersRunning()) {
        mainQueue_.after(kTransferCheckInterval, [this] { finishOnceTransfersEnd(); });
        return;
    }
    std::function<void()> done = std::move(finished_);
    finished_ = nullptr;
    done();
}

void Delivery::exitDeadlinePassed() {
    if (!finished_) return;
    exitDeadlinePassed_ = true;
    // Dropped before the paste that is out completes, so that its restore
    // brings the user's clipboard back rather than handing it on.
    std::deque<Waiting> dropped = std::move(waiting_);
    waiting_.clear();
    for (Waiting& request : dropped) {
        if (request.dropped) request.dropped();
    }
    if (out_) {
        complete();
    } else {
        finishOnceTransfersEnd();
    }
}

void Delivery::drop(std::optional<ClipboardSnapshot>& snapshot) {
    if (!snapshot) return;
    if (sizeOf(*snapshot) >= kLargeSnapshot) {
        // A large snapshot is freed away from the main thread, so key events
        // do not wait behind its unmapping.
        memory_.release(std::make_shared<const ClipboardSnapshot>(std::move(*snapshot)));
    }
    snapshot.reset();
}

void Delivery::finish(bool runWaiting, std::function<void()> done) {
    if (!runWaiting) waiting_.clear();
    finished_ = std::move(done);
    if (!out_) this->runWaiting(std::nullopt);
    if (finished_) mainQueue_.after(kExitDeliveryLimit, [this] { exitDeadlinePassed(); });
}

void addDeliveryRows(CommandTable& table, Delivery& delivery) {
    table.push_back({"paste", nullptr, [&delivery](const JsonObject& arguments, Answer answer) {
                         delivery.paste(stringArgument(arguments, "text"), htmlArgument(arguments),
                                        restoreArgument(arguments), [answer] { answer(RowResult{}); },
                                        [answer] { answer(droppedAtExit()); });
                     }});
    table.push_back({"copy", nullptr, [&delivery](const JsonObject& arguments, Answer answer) {
                         delivery.copy(stringArgument(arguments, "text"), htmlArgument(arguments),
                                       [answer] { answer(RowResult{}); }, [answer] { answer(droppedAtExit()); });
                     }});
}

}  // namespace hark
