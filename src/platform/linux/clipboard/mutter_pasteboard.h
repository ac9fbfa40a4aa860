#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pasteboard.h"

namespace hark {

class MutterRemoteDesktop;

// The clipboard in a GNOME session (mutter has no data-control, and a
// client without focus can neither read nor write the Wayland clipboard):
// through the remote-desktop session's clipboard. Writes offer every MIME
// type of every flavour; snapshots read every type at once with the limits
// of the other desktops. mutter keeps only plain text once the session
// ends, so the content after exit is plain text (no keeper).
class MutterPasteboard final : public Pasteboard {
public:
    explicit MutterPasteboard(MutterRemoteDesktop& session);

    void clearContents() override;
    void setString(std::string_view text, std::string_view type) override;
    void setData(std::string_view bytes, std::string_view type) override;
    std::vector<PasteboardItem> items() override;
    void writeItems(std::vector<PasteboardItemData> items) override;
    std::int64_t changeCount() override;
    void setFetchHandler(PasteboardFetchHandler handler) override;
    void keepAfterExit() override {}

private:
    void add(std::string type, std::string bytes);
    void serve();

    MutterRemoteDesktop& session_;
    std::vector<std::pair<std::string, std::string>> content_;
    std::vector<std::pair<std::string, std::string>> served_;
    std::int64_t changeCount_ = 0;
    std::int64_t servedChangeCount_ = 0;
    PasteboardFetchHandler fetched_;
};

}  // namespace hark
