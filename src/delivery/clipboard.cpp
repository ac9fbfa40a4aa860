/*
 * Puts a delivery on the clipboard as a single item, and saves and restores what was there before.
 * A caller that wants the old content back must take the snapshot first, since a delivery clears
 * it. Restoring uses the snapshot up.
 */
#include "delivery/clipboard.h"

#include "delivery/rtf_from.h"

namespace hark {

void putOnClipboard(Pasteboard& pasteboard, const RichText& richText, std::string_view text,
                    const std::optional<std::string>& html) {
    PasteboardItemData item;
    if (html && !html->empty()) {
        std::string declared;
        declared.reserve(kHtmlCharsetDeclaration.size() + html->size());
        declared.append(kHtmlCharsetDeclaration);
        declared.append(*html);
        item.emplace_back(kPasteboardTypeHtml, std::move(declared));
        // Without a rendering only the RTF flavour is missing; HTML and plain text still go out.
        if (std::optional<std::string> rtf = rtfFrom(*html, richText)) {
            item.emplace_back(kPasteboardTypeRtf, std::move(*rtf));
        }
    }
    item.emplace_back(kPasteboardTypeString, std::string(text));
    // One write, so the clipboard changes owner once per delivery.
    pasteboard.clearContents();
    pasteboard.writeItems({std::move(item)});
}

ClipboardSnapshot savedClipboard(Pasteboard& pasteboard) {
    ClipboardSnapshot snapshot;
    for (PasteboardItem& item : pasteboard.items()) {
        // Added before the types are read, so an item with nothing readable remains as an empty
        // map.
        std::map<std::string, std::string>& entry = snapshot.emplace_back();
        for (auto& [type, bytes] : item.types) {
            if (bytes) entry.insert_or_assign(type, std::move(*bytes));
        }
    }
    return snapshot;
}

void restoreClipboard(Pasteboard& pasteboard, ClipboardSnapshot snapshot) {
    pasteboard.clearContents();
    std::vector<PasteboardItemData> items;
    items.reserve(snapshot.size());
    for (auto& entry : snapshot) {
        PasteboardItemData& item = items.emplace_back();
        // Extracting nodes lets the bytes move without a copy; flavours return sorted by type
        // identifier.
        while (!entry.empty()) {
            auto node = entry.extract(entry.begin());
            item.emplace_back(node.key(), std::move(node.mapped()));
        }
    }
    // An empty snapshot leaves the clipboard cleared.
    if (!items.empty()) pasteboard.writeItems(std::move(items));
}

}  // namespace hark
