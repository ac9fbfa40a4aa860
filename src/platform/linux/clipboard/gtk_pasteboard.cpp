#include "platform/linux/clipboard/gtk_pasteboard.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstring>

#include "platform/linux/clipboard/x_selection_keeper.h"

namespace hark {

// One announcement of content_: GTK asks it for data until the next one.
struct GtkPasteboard::Offer {
    GtkPasteboard* pasteboard;
    std::int64_t changeCount;
};

GtkPasteboard::GtkPasteboard(std::chrono::milliseconds readLimit) : reader_(kQuietLimit, readLimit) {}

GtkPasteboard::~GtkPasteboard() {
    if (clearSource_) g_source_remove(clearSource_);
    if (ownerWindow_ && ownedNow()) gtk_clipboard_clear(clipboard());
}

GtkClipboard* GtkPasteboard::clipboard() {
    if (!gdk_display_get_default()) return nullptr;
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

bool GtkPasteboard::ownedNow() { return ownerWindow_ != 0 && reader_.owner() == ownerWindow_; }

void GtkPasteboard::clearContents() {
    content_.clear();
    ++changeCount_;
    // The write that mostly follows replaces the content in one change of
    // owner; the selection is given up only when none has come by the next
    // turn of the main loop.
    if (ownerWindow_ && !clearSource_) clearSource_ = g_idle_add(&GtkPasteboard::giveUpIfEmpty, this);
}

int GtkPasteboard::giveUpIfEmpty(void* self) {
    auto& pasteboard = *static_cast<GtkPasteboard*>(self);
    pasteboard.clearSource_ = 0;
    if (pasteboard.content_.empty()) {
        if (pasteboard.ownedNow()) gtk_clipboard_clear(pasteboard.clipboard());
        pasteboard.ownerWindow_ = 0;
    }
    return G_SOURCE_REMOVE;
}

void GtkPasteboard::writeItems(std::vector<PasteboardItemData> items) {
    for (PasteboardItemData& item : items) {
        for (auto& [type, bytes] : item) add(offeredFlavours(type, std::move(bytes)));
    }
    serve();
}

void GtkPasteboard::add(std::vector<SelectionFlavour> flavours) {
    for (SelectionFlavour& flavour : flavours) {
        std::erase_if(content_, [&](const SelectionFlavour& held) { return held.target == flavour.target; });
        content_.push_back(std::move(flavour));
    }
}

std::vector<PasteboardItem> GtkPasteboard::items() {
    if (!clipboard()) return {};
    PasteboardItem item;
    if (ownedNow() || clearSource_) {
        // Reading the selection from its own owner would wait on itself.
        for (const SelectionFlavour& flavour : content_) item.types.emplace_back(flavourId(flavour), flavour.bytes);
    } else {
        for (auto& [target, flavour] : reader_.readAll()) {
            if (flavour) {
                item.types.emplace_back(flavourId(*flavour), std::move(flavour->bytes));
            } else {
                item.types.emplace_back(target, std::nullopt);
            }
        }
    }
    if (item.types.empty()) return {};
    return {std::move(item)};
}

std::int64_t GtkPasteboard::changeCount() {
    if (ownerWindow_ && !ownedNow()) {
        ownerWindow_ = 0;
        ++changeCount_;
    }
    return changeCount_;
}

void GtkPasteboard::serve() {
    ++changeCount_;
    GtkClipboard* board = clipboard();
    if (!board || content_.empty()) return;
    std::vector<GtkTargetEntry> targets;
    targets.reserve(content_.size());
    for (std::size_t i = 0; i < content_.size(); ++i) {
        targets.push_back({const_cast<gchar*>(content_[i].target.c_str()), 0, static_cast<guint>(i)});
    }
    auto* offer = new Offer{this, changeCount_};
    if (!gtk_clipboard_set_with_data(board, targets.data(), static_cast<guint>(targets.size()), &answer, &cleared,
                                     offer)) {
        delete offer;
        ownerWindow_ = 0;
        return;
    }
    // GTK has set the owner with a round trip: the server already names
    // the window, which tells later whether the selection is still ours.
    ownerWindow_ = reader_.owner();
}

void GtkPasteboard::setFetchHandler(PasteboardFetchHandler handler) { fetchHandler_ = std::move(handler); }

void GtkPasteboard::answer(GtkClipboard*, GtkSelectionData* data, unsigned info, void* opaque) {
    const Offer& offer = *static_cast<Offer*>(opaque);
    const GtkPasteboard& self = *offer.pasteboard;
    if (self.fetchHandler_) self.fetchHandler_(offer.changeCount);
    if (offer.changeCount != self.changeCount_ || info >= self.content_.size()) return;
    const SelectionFlavour& flavour = self.content_[info];
    const GdkAtom type = gdk_atom_intern(flavour.type.c_str(), FALSE);
    if (flavour.format == 32 && (flavour.type == "ATOM" || flavour.type == "ATOM_PAIR")) {
        // GDK takes data of these types as GdkAtoms and turns each into the
        // X atom it stands for: hand it the GdkAtom of each X atom.
        GdkDisplay* display = gdk_display_get_default();
        std::vector<GdkAtom> atoms(flavour.bytes.size() / 4);
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            std::uint32_t item = 0;
            std::memcpy(&item, flavour.bytes.data() + i * 4, 4);
            atoms[i] = gdk_x11_xatom_to_atom_for_display(display, item);
        }
        gtk_selection_data_set(data, type, 32, reinterpret_cast<const guchar*>(atoms.data()),
                               static_cast<gint>(atoms.size() * sizeof(GdkAtom)));
        return;
    }
    if (flavour.format != 32) {
        gtk_selection_data_set(data, type, flavour.format, reinterpret_cast<const guchar*>(flavour.bytes.data()),
                               static_cast<gint>(flavour.bytes.size()));
        return;
    }
    // GTK hands format-32 data to Xlib, which takes each item as a long.
    std::vector<long> items(flavour.bytes.size() / 4);
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::uint32_t item = 0;
        std::memcpy(&item, flavour.bytes.data() + i * 4, 4);
        items[i] = static_cast<long>(item);
    }
    gtk_selection_data_set(data, type, 32, reinterpret_cast<const guchar*>(items.data()),
                           static_cast<gint>(items.size() * sizeof(long)));
}

void GtkPasteboard::cleared(GtkClipboard*, void* opaque) { delete static_cast<Offer*>(opaque); }

void GtkPasteboard::keepAfterExit() {
    if (!clipboard() || !ownedNow() || content_.empty()) return;
    // GTK answers the manager's requests from its main loop meanwhile.
    if (reader_.handOverToManager(kHandOverLimit, [] { g_main_context_iteration(nullptr, FALSE); })) return;
    if (!ownedNow()) return;
    startXSelectionKeeper(content_, ownerWindow_);
}

}  // namespace hark
