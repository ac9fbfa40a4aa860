#pragma once

#include "platform/pasteboard.h"

namespace hark {

// The clipboard of a session this process cannot reach: writes are refused
// (the user's clipboard stays as it is), a snapshot finds no items, and the
// change count never moves. "paste" and "copy" still answer "ok"; the text
// goes nowhere.
class UnavailablePasteboard final : public Pasteboard {
public:
    void clearContents() override {}
    std::vector<PasteboardItem> items() override { return {}; }
    void writeItems(std::vector<PasteboardItemData>) override {}
    std::int64_t changeCount() override { return 0; }
    // Nothing is served, so nothing is ever fetched or kept.
    void setFetchHandler(PasteboardFetchHandler) override {}
    bool transfersRunning() override { return false; }
    void keepAfterExit() override {}
};

}  // namespace hark
