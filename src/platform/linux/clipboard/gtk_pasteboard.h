#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/linux/clipboard/selection_flavour.h"
#include "platform/linux/clipboard/x_selection_reader.h"
#include "platform/pasteboard.h"

typedef struct _GtkClipboard GtkClipboard;
typedef struct _GtkSelectionData GtkSelectionData;

namespace hark {

// The X CLIPBOARD selection, served through GTK 3 (which answers TARGETS,
// MULTIPLE and TIMESTAMP and sends large replies incrementally) and read on
// a connection of its own. The selection has one item: what this process
// serves, or what the owner offers. GTK must be started before first use;
// without it the clipboard reads empty and writes are dropped.
class GtkPasteboard final : public Pasteboard {
public:
    // A silent owner loses a flavour after this long; a whole read of the
    // clipboard ends after `readLimit` (kReadLimit in the process).
    static constexpr std::chrono::milliseconds kQuietLimit{500};
    static constexpr std::chrono::milliseconds kReadLimit{5000};

    explicit GtkPasteboard(std::chrono::milliseconds readLimit = kReadLimit);
    ~GtkPasteboard() override;

    // Gives up the selection, but only while this process holds it: a clear
    // never wipes what another application copied.
    void clearContents() override;
    // What this process serves, from memory, while it owns the selection.
    std::vector<PasteboardItem> items() override;
    // The flavours of every item, served as one.
    void writeItems(std::vector<PasteboardItemData> items) override;
    // Changes with every write by this process and when another application
    // takes the selection from it.
    std::int64_t changeCount() override;
    // GTK answers TARGETS, TIMESTAMP and SAVE_TARGETS itself and hands
    // every target inside MULTIPLE on: each data request is a fetch.
    void setFetchHandler(PasteboardFetchHandler handler) override;
    // GTK sends a large answer in parts (INCR) by itself and does not say
    // whether one is under way: none is reported.
    bool transfersRunning() override { return false; }

    // Hands what this process serves to a clipboard manager (waiting at
    // most kHandOverLimit for its answer), else to a clipboard keeper.
    void keepAfterExit() override;
    static constexpr std::chrono::milliseconds kHandOverLimit{2000};

private:
    struct Offer;

    GtkClipboard* clipboard();
    bool ownedNow();
    void add(std::vector<SelectionFlavour> flavours);
    void serve();
    static void answer(GtkClipboard*, GtkSelectionData* data, unsigned info, void* offer);
    static void cleared(GtkClipboard*, void* offer);
    static int giveUpIfEmpty(void* pasteboard);

    XSelectionReader reader_;
    std::vector<SelectionFlavour> content_;
    unsigned long ownerWindow_ = 0;
    std::int64_t changeCount_ = 0;
    PasteboardFetchHandler fetchHandler_;
    unsigned clearSource_ = 0;  // a pending give-up after a clear
};

}  // namespace hark
