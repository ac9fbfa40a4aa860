#pragma once

#include <string>
#include <vector>

#include "platform/pasteboard.h"

namespace hark::testing {

// A pasteboard in memory that logs every call. items() lists `listed` when
// set (to script unreadable types), else what was written last.
class FakePasteboard final : public Pasteboard {
public:
    void clearContents() override {
        calls.push_back("clearContents");
        content.clear();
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
        content.insert(content.end(), items.begin(), items.end());
        ++count;
    }
    std::int64_t changeCount() override { return count; }
    void setFetchHandler(PasteboardFetchHandler handler) override { fetchHandler = std::move(handler); }
    void keepAfterExit() override { calls.push_back("keepAfterExit"); }

    // Another application fetches the content written under `changeCount`.
    void fetched(std::int64_t changeCount) {
        if (fetchHandler) fetchHandler(changeCount);
    }
    // ... and what is there now.
    void fetched() { fetched(count); }

    // Another application takes the clipboard.
    void copiedElsewhere(std::string text) {
        content = {{{"UTF8_STRING", std::move(text)}}};
        ++count;
    }

    std::vector<std::string> calls;
    std::vector<PasteboardItemData> content;
    std::optional<std::vector<PasteboardItem>> listed;
    std::int64_t count = 0;
    PasteboardFetchHandler fetchHandler;
};

}  // namespace hark::testing
