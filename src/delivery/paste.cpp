#include "delivery/paste.h"

namespace hark {

namespace {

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

}  // namespace

void postCommandV(KeystrokePoster& poster) { poster.postPasteChord(); }

void paste(Delivery& delivery, std::string_view text, const std::optional<std::string>& html, bool restore) {
    Pasteboard& pasteboard = delivery.pasteboard;
    std::optional<ClipboardSnapshot> snapshot;
    if (restore) {
        // Still holding the earlier paste's content, the clipboard would only
        // give that back: the user's own clipboard is in the pending snapshot.
        const std::shared_ptr<Delivery::PendingRestore>& pending = delivery.pendingRestore;
        if (pending && pasteboard.changeCount() == pending->changeCount) {
            snapshot = std::move(pending->snapshot);
            pending->superseded = true;
        } else {
            snapshot = savedClipboard(pasteboard);
        }
    }
    putOnClipboard(pasteboard, delivery.richText, text, html);
    postCommandV(delivery.poster);
    if (!restore) return;

    auto pending = std::make_shared<Delivery::PendingRestore>(
        Delivery::PendingRestore{std::move(*snapshot), pasteboard.changeCount(), false});
    delivery.pendingRestore = pending;
    delivery.mainQueue.after(kRestoreDelay, [&delivery, pending] {
        if (delivery.pendingRestore == pending) delivery.pendingRestore.reset();
        if (pending->superseded) return;
        // A copy made since, here or in any application, stays.
        if (delivery.pasteboard.changeCount() != pending->changeCount) return;
        restoreClipboard(delivery.pasteboard, std::move(pending->snapshot));
    });
}

void copy(Delivery& delivery, std::string_view text, const std::optional<std::string>& html) {
    putOnClipboard(delivery.pasteboard, delivery.richText, text, html);
}

void addDeliveryRows(CommandTable& table, Delivery& delivery) {
    table.push_back({"paste", [&delivery](const JsonObject& arguments) {
                         paste(delivery, stringArgument(arguments, "text"), htmlArgument(arguments),
                               restoreArgument(arguments));
                         return RowResult{};
                     }});
    table.push_back({"copy", [&delivery](const JsonObject& arguments) {
                         copy(delivery, stringArgument(arguments, "text"), htmlArgument(arguments));
                         return RowResult{};
                     }});
}

}  // namespace hark
