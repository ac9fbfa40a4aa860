#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "delivery/clipboard.h"
#include "host/command_table.h"
#include "platform/keystroke_poster.h"
#include "platform/main_queue.h"
#include "platform/pasteboard.h"
#include "platform/rich_text.h"

namespace hark {

// How long after the paste keystroke the user's clipboard comes back.
inline constexpr std::chrono::milliseconds kRestoreDelay{500};

// What "paste" and "copy" work with, and the one restore still to come.
struct Delivery {
    Pasteboard& pasteboard;
    const RichText& richText;
    MainQueue& mainQueue;
    KeystrokePoster& poster;

    struct PendingRestore {
        ClipboardSnapshot snapshot;
        std::int64_t changeCount = 0;  // the clipboard holding the paste's content
        bool superseded = false;
    };
    std::shared_ptr<PendingRestore> pendingRestore;
};

// Posts the paste chord to the frontmost application.
void postCommandV(KeystrokePoster& poster);

// Puts the delivery on the clipboard and posts the paste chord. With
// `restore`, the clipboard as it was before comes back kRestoreDelay after
// the keystroke, unless something else has been put on the clipboard since.
// A paste while an earlier restore is pending takes over that restore's
// snapshot, and only the latest restore runs.
void paste(Delivery& delivery, std::string_view text, const std::optional<std::string>& html, bool restore);

// Puts the delivery on the clipboard; nothing else.
void copy(Delivery& delivery, std::string_view text, const std::optional<std::string>& html);

// The "paste" and "copy" rows.
void addDeliveryRows(CommandTable& table, Delivery& delivery);

}  // namespace hark
