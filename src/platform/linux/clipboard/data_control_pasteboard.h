#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/clipboard/keeper_spawn.h"
#include "platform/pasteboard.h"

namespace hark {

// The Wayland clipboard through wlr-data-control (sway, KWin and other
// wlroots compositors), on a Wayland connection of its own served by the
// GLib main loop. Writes form one offer with every MIME type of every
// flavour, served from memory until another client takes the selection.
// Reads ask for every type at once, each on its own pipe, with limits on
// time and size. Transfers out are non-blocking, so a stalled reader never
// holds the process; the process must ignore SIGPIPE (a reader may close
// its pipe mid-transfer).
class DataControlPasteboard final : public Pasteboard {
public:
    // A type whose owner sends nothing for kQuietLimit is left out; a whole
    // read ends after kReadLimit. A type over kTypeLimit is left out, and a
    // snapshot keeps at most kSnapshotLimit bytes.
    static constexpr std::chrono::milliseconds kQuietLimit{500};
    static constexpr std::chrono::milliseconds kReadLimit{5000};
    static constexpr std::size_t kTypeLimit = std::size_t{256} << 20;
    static constexpr std::size_t kSnapshotLimit = std::size_t{512} << 20;

    // Nullptr when WAYLAND_DISPLAY does not connect or the compositor has no
    // data-control or seat. `keeperExecutable` is started as the keeper.
    static std::unique_ptr<DataControlPasteboard> connect(
        std::string keeperExecutable = std::string(kOwnExecutable));
    ~DataControlPasteboard() override;
    DataControlPasteboard(const DataControlPasteboard&) = delete;
    DataControlPasteboard& operator=(const DataControlPasteboard&) = delete;

    // Gives up the selection, but only while this process holds it.
    void clearContents() override;
    // What this process serves, from memory, while it holds the selection;
    // else every type the owner offers, meta types left out.
    std::vector<PasteboardItem> items() override;
    void writeItems(std::vector<PasteboardItemData> items) override;
    std::int64_t changeCount() override;

    // Every request for a type of what this process serves is a fetch
    // (data-control has no requests about the content, only of it).
    void setFetchHandler(PasteboardFetchHandler handler) override;
    bool transfersRunning() override;

    // Requests for content this process served, counted since it started:
    // each is an application taking what was written.
    std::int64_t contentRequests();
    // Whether the selection is what this process wrote last.
    bool ownsSelection();

    // Keeps what this process serves alive after it exits: a keeper
    // (keeper_spawn.h) takes the selection over and serves it until another
    // client takes it, but only while the selection is still this
    // process's offer. Wayland has no clipboard manager hand-over: a
    // manager copies the selection itself when the keeper is gone or not.
    // Returns once the keeper serves or has found the selection not ours,
    // or after a wait that grows with the content without either.
    void keepAfterExit() override;
    // As keepAfterExit(), with the keeper's process id, or 0 when none was
    // started (the selection is not this process's).
    int startKeeper();

    // The keeper's side, run as `hark --keep-clipboard wayland MARKER`:
    // when the selection is the offer that carries the MIME type `marker`
    // (its starter's), takes the selection with the snapshot it was given,
    // tells its starter whether it serves, and returns once another client
    // has taken the selection. The exit status to end with.
    static int runKeeper(const std::string& marker);

    // The Wayland side, defined with the implementation.
    struct Connection;

private:
    DataControlPasteboard(std::unique_ptr<Connection> connection, std::string keeperExecutable);
    void serve();
    void pump();

    std::unique_ptr<Connection> connection_;
    std::string keeperExecutable_;
};

}  // namespace hark
