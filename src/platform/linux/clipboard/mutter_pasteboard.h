#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/clipboard/served_clipboard.h"
#include "platform/pasteboard.h"

namespace hark {

class MutterRemoteDesktop;

// The clipboard in a GNOME session (mutter has no data-control, and a
// client without focus can neither read nor write the Wayland clipboard):
// through the remote-desktop session's clipboard. Writes offer every MIME
// type of every flavour; snapshots read every type at once with the limits
// of the other desktops. Once the session ends mutter keeps only the copy
// it read at the owner change (plain text, or an image), so the exit waits
// for that copy rather than starting a keeper.
class MutterPasteboard final : public Pasteboard {
public:
    explicit MutterPasteboard(MutterRemoteDesktop& session);
    ~MutterPasteboard() override;
    MutterPasteboard(const MutterPasteboard&) = delete;
    MutterPasteboard& operator=(const MutterPasteboard&) = delete;

    // Gives up the selection, but only while this session holds it, and
    // only when no write follows in the same turn of the main loop (one
    // owner change per delivery).
    void clearContents() override;
    std::vector<PasteboardItem> items() override;
    void writeItems(std::vector<PasteboardItemData> items) override;
    std::int64_t changeCount() override;
    void setFetchHandler(PasteboardFetchHandler handler) override;
    bool transfersRunning() override { return clipboard_.activeTransfers() > 0; }
    void keepAfterExit() override;

    // The longest the exit waits for mutter's copy: mutter's copy stands in
    // for the keeper of the other desktops, and gets as long as a keeper
    // gets to start.
    static constexpr std::chrono::milliseconds kCopyLimit{5000};

private:
    void serve();
    static int giveUpIfEmpty(void* pasteboard);
    void giveUpIfEmpty();
    void transfer(const std::string& type, int fd, bool byCompositor);

    MutterRemoteDesktop& session_;
    ServedClipboard clipboard_;
    bool copyTaken_ = false;  // mutter has asked for its copy of what is served
    unsigned clearSource_ = 0;  // a pending give-up after a clear
};

}  // namespace hark
