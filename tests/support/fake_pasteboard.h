#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pasteboard.h"

namespace hark::testing {

// A pasteboard in memory that logs every call. items() lists `listed` when
// set (to script unreadable types), else what was written last. As on a
// desktop, a clear gives up only this process's own content, and a write
// replaces another application's.
class FakePasteboard final : public Pasteboard {
public:
    void clearContents() override {
        calls.push_back("clearContents");
        if (ours) content.clear();
        ++count;
    }
    std::vector<PasteboardItem> items() override {
        calls.push_back("items");
        if (listed) return *listed;
        std::vector<PasteboardItem> result;
        for (const PasteboardItemData& item : content) {
            PasteboardItem& listedItem = result.emplace_back();
            for (const auto& [type, bytes] : item) listedItem.types.emplace_back(type, bytes);
        }
        return result;
    }
    void writeItems(std::vector<PasteboardItemData> items) override {
        calls.push_back("writeItems " + std::to_string(items.size()));
        takeOver();
        content.insert(content.end(), items.begin(), items.end());
        ++count;
    }
    std::int64_t changeCount() override { return count; }
    void setFetchHandler(PasteboardFetchHandler handler) override { fetchHandler = std::move(handler); }
    bool transfersRunning() override { return transfers > 0; }
    void keepAfterExit() override { calls.push_back("keepAfterExit"); }

    // Another application fetches the content written under `changeCount`.
    void fetched(std::int64_t changeCount) {
        if (fetchHandler) fetchHandler(changeCount);
    }
    // ... and what is there now.
    void fetched() { fetched(count); }

    // Another application reads `type`: the bytes of the first item that has
    // it, a fetch when the content is this process's; nullopt without it.
    std::optional<std::string> readElsewhere(std::string_view type) {
        for (const PasteboardItemData& item : content) {
            for (const auto& [held, bytes] : item) {
                if (held != type) continue;
                if (ours) fetched();
                return bytes;
            }
        }
        return std::nullopt;
    }

    // Another application takes the clipboard.
    void copiedElsewhere(std::string text, std::string type = "UTF8_STRING") {
        content = {{{std::move(type), std::move(text)}}};
        ours = false;
        ++count;
    }

    std::vector<std::string> calls;
    std::vector<PasteboardItemData> content;
    std::optional<std::vector<PasteboardItem>> listed;
    std::int64_t count = 0;
    PasteboardFetchHandler fetchHandler;
    // Other applications' reads still under way.
    int transfers = 0;
    // Whether `content` is what this process wrote, rather than another
    // application's (or set directly by a test).
    bool ours = false;

private:
    void takeOver() {
        if (!ours) content.clear();
        ours = true;
    }
};

}  // namespace hark::testing
