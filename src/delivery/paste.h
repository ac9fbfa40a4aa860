#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "delivery/clipboard.h"
#include "host/command_table.h"
#include "platform/keystroke_poster.h"
#include "platform/main_queue.h"
#include "platform/memory.h"
#include "platform/pasteboard.h"
#include "platform/rich_text.h"

namespace hark {

// The user's clipboard never comes back sooner than this after the paste
// keystroke.
inline constexpr std::chrono::milliseconds kRestoreDelay{500};
// A paste counts as taken once the application has fetched its content and
// then asked for nothing more for this long. Measured: GTK and VTE fetch
// once (two targets within 2 ms), Chromium twice, 15 to 30 ms apart.
inline constexpr std::chrono::milliseconds kSettleTime{150};
// A paste no application has taken this long after the keystroke reached
// nothing that pastes: its restore runs, what waited goes on. Measured
// fetches come 40 to 125 ms after the keystroke; a busy application may
// need seconds.
inline constexpr std::chrono::milliseconds kTakeCeiling{4000};
// The longest the exit's delivery part may take: the process ends 12 s after
// the exit began, and the hand-over that follows may take 7 s (a clipboard
// manager's 2 s, then a keeper's start).
inline constexpr std::chrono::milliseconds kExitDeliveryLimit{4500};
// How often the exit looks again whether other applications still read.
inline constexpr std::chrono::milliseconds kTransferCheckInterval{50};

// "paste" and "copy": the clipboard, the paste keystroke and the user's
// clipboard brought back. A paste is out from its keystroke until it has
// been taken (or its ceiling passed); meanwhile a later paste or copy waits,
// so that no content is replaced before it was taken, and the restore runs
// when the paste is done. Everything happens on the main thread.
class Delivery {
public:
    Delivery(Pasteboard& pasteboard, const RichText& richText, MainQueue& mainQueue, KeystrokePoster& poster,
             Memory& memory);
    ~Delivery();
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    // Puts the delivery on the clipboard and posts the paste chord, at once
    // or once the paste before is done; `ran` is called right after. With
    // `restore`, the clipboard as it was before comes back when this paste
    // is done, unless something else has been put on the clipboard since or
    // a paste or copy waits to replace it: a paste takes the saved clipboard
    // over and brings it back itself. `dropped` is called instead of `ran`
    // when the exit's limit comes while it still waits.
    void paste(std::string_view text, const std::optional<std::string>& html, bool restore,
               std::function<void()> ran = {}, std::function<void()> dropped = {});

    // Puts the delivery on the clipboard, at once or once the paste before
    // is done; `ran` is called right after, or `dropped` as for a paste.
    void copy(std::string_view text, const std::optional<std::string>& html, std::function<void()> ran = {},
              std::function<void()> dropped = {});

    // The exit: what waits runs (`runWaiting`) or is dropped unanswered, the
    // paste that is out is taken or reaches its ceiling and its restore
    // runs, and the transfers still running end; then `done`, at once when
    // nothing is left. kExitDeliveryLimit after the call the paste that is
    // out is ended as at its ceiling (its restore runs), what still waits is
    // dropped (told through its `dropped`), and running transfers are no
    // longer waited for.
    void finish(bool runWaiting, std::function<void()> done);

private:
    struct Out;
    struct Waiting {
        bool isPaste = true;
        std::string text;
        std::optional<std::string> html;
        bool restore = true;
        std::function<void()> ran;
        std::function<void()> dropped;
    };

    void goOn();
    void runPaste(Waiting request, std::optional<ClipboardSnapshot> carried);
    void fetched(std::int64_t changeCount);
    void check(const std::shared_ptr<Out>& out);
    void complete();
    void runWaiting(std::optional<ClipboardSnapshot> carried);
    void drop(std::optional<ClipboardSnapshot>& snapshot);
    void finishOnceTransfersEnd();
    void exitDeadlinePassed();

    Pasteboard& pasteboard_;
    const RichText& richText_;
    MainQueue& mainQueue_;
    KeystrokePoster& poster_;
    Memory& memory_;
    std::shared_ptr<Out> out_;
    std::deque<Waiting> waiting_;
    std::function<void()> finished_;
    bool exitDeadlinePassed_ = false;
};

// Posts the paste chord to the frontmost application.
void postCommandV(KeystrokePoster& poster);

// The "paste" and "copy" rows; they answer once their delivery has run.
void addDeliveryRows(CommandTable& table, Delivery& delivery);

}  // namespace hark
