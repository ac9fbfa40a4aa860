#include "platform/linux/clipboard/data_control_pasteboard.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland/wlr-data-control-unstable-v1-client-protocol.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <list>
#include <optional>

#include "platform/linux/clipboard/pipe_snapshot.h"
#include "platform/linux/clipboard/pipe_writes.h"
#include "platform/linux/clipboard/selection_flavour.h"
#include "platform/linux/wayland/wayland_connection.h"

extern char** environ;

namespace hark {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kKeeperStart{1000};

struct Offer {
    zwlr_data_control_offer_v1* offer = nullptr;
    std::vector<std::string> types;
};

std::string readAllFd(int fd) {
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return data;
        data.append(buffer, static_cast<std::size_t>(got));
    }
}

bool writeAllFd(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t put = write(fd, data.data(), data.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// The keeper's content on its stdin: per type, its length, name, length and bytes.
void appendLength(std::string& out, std::uint64_t length) { out.append(reinterpret_cast<const char*>(&length), 8); }

std::optional<std::uint64_t> takeLength(std::string_view& in) {
    if (in.size() < 8) return std::nullopt;
    std::uint64_t length = 0;
    std::memcpy(&length, in.data(), 8);
    in.remove_prefix(8);
    if (length > in.size()) return std::nullopt;
    return length;
}

}  // namespace

struct DataControlPasteboard::Connection {
    std::unique_ptr<WaylandConnection> wayland;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    Offer* selection = nullptr;
    zwlr_data_control_source_v1* source = nullptr;  // ours, while it holds the selection
    std::int64_t takenOver = 0;                      // sources of ours another client replaced
    std::int64_t requests = 0;
    std::int64_t servedChangeCount = 0;  // changeCount() when `source` was set
    PasteboardFetchHandler fetched;
    std::vector<Flavour> served;  // what `source` offers
    PipeWrites transfers;

    ~Connection() {
        if (selection) dropOffer(selection);
        if (source) zwlr_data_control_source_v1_destroy(source);
        if (device) zwlr_data_control_device_v1_destroy(device);
        if (manager) zwlr_data_control_manager_v1_destroy(manager);
        if (seat) wl_seat_destroy(seat);
    }

    static void dropOffer(Offer* offer) {
        zwlr_data_control_offer_v1_destroy(offer->offer);
        delete offer;
    }

    void send(const char* mimeType, int fd) {
        ++requests;
        if (fetched) fetched(servedChangeCount);
        auto found = std::find_if(served.begin(), served.end(),
                                  [&](const Flavour& flavour) { return flavour.type == mimeType; });
        if (found == served.end()) {
            close(fd);
            return;
        }
        transfers.start(fd, found->bytes);
    }

    void cancelled(zwlr_data_control_source_v1* cancelledSource) {
        zwlr_data_control_source_v1_destroy(cancelledSource);
        if (cancelledSource != source) return;
        source = nullptr;
        ++takenOver;
    }

    // Reads events the socket holds and runs them, without waiting. A
    // broken connection serves nothing: the selection is no longer ours.
    void pump() {
        wayland->dispatchPending();
        if (!wayland->broken() || !source) return;
        zwlr_data_control_source_v1_destroy(source);
        source = nullptr;
    }
};

namespace {

const zwlr_data_control_offer_v1_listener kOfferListener{
    [](void* data, zwlr_data_control_offer_v1*, const char* mimeType) {
        static_cast<Offer*>(data)->types.emplace_back(mimeType);
    }};

const zwlr_data_control_device_v1_listener kDeviceListener{
    // data_offer: a new offer, its types follow
    [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto* held = new Offer{offer, {}};
        zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, held);
    },
    // selection
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto& connection = *static_cast<DataControlPasteboard::Connection*>(data);
        if (connection.selection) DataControlPasteboard::Connection::dropOffer(connection.selection);
        connection.selection =
            offer ? static_cast<Offer*>(zwlr_data_control_offer_v1_get_user_data(offer)) : nullptr;
    },
    // finished: the seat went away
    [](void* data, zwlr_data_control_device_v1*) {
        static_cast<DataControlPasteboard::Connection*>(data)->wayland->markBroken();
    },
    // primary_selection: not used
    [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        if (offer) DataControlPasteboard::Connection::dropOffer(
            static_cast<Offer*>(zwlr_data_control_offer_v1_get_user_data(offer)));
    }};

const zwlr_data_control_source_v1_listener kSourceListener{
    [](void* data, zwlr_data_control_source_v1*, const char* mimeType, std::int32_t fd) {
        static_cast<DataControlPasteboard::Connection*>(data)->send(mimeType, fd);
    },
    [](void* data, zwlr_data_control_source_v1* source) {
        static_cast<DataControlPasteboard::Connection*>(data)->cancelled(source);
    }};

}  // namespace

std::unique_ptr<DataControlPasteboard> DataControlPasteboard::connect() {
    auto connection = std::make_unique<Connection>();
    connection->wayland = WaylandConnection::open();
    if (!connection->wayland) return nullptr;
    WaylandConnection& wayland = *connection->wayland;
    connection->seat = wayland.bind<wl_seat>(wl_seat_interface, 1);
    connection->manager =
        wayland.bind<zwlr_data_control_manager_v1>(zwlr_data_control_manager_v1_interface, 2);
    if (!connection->seat || !connection->manager) return nullptr;
    connection->device = zwlr_data_control_manager_v1_get_data_device(connection->manager, connection->seat);
    zwlr_data_control_device_v1_add_listener(connection->device, &kDeviceListener, connection.get());
    if (!wayland.roundTrip()) return nullptr;
    wayland.watch();
    return std::unique_ptr<DataControlPasteboard>(new DataControlPasteboard(std::move(connection)));
}

DataControlPasteboard::DataControlPasteboard(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

DataControlPasteboard::~DataControlPasteboard() = default;

void DataControlPasteboard::pump() { connection_->pump(); }

bool DataControlPasteboard::ownsSelection() {
    pump();
    return connection_->source != nullptr;
}

void DataControlPasteboard::setFetchHandler(PasteboardFetchHandler handler) {
    connection_->fetched = std::move(handler);
}

std::int64_t DataControlPasteboard::contentRequests() {
    pump();
    return connection_->requests;
}

std::int64_t DataControlPasteboard::changeCount() {
    pump();
    return changeCount_ + connection_->takenOver;
}

void DataControlPasteboard::clearContents() {
    content_.clear();
    ++changeCount_;
    Connection& connection = *connection_;
    pump();
    if (!connection.source) return;
    // Only a selection this process holds is given up: a clear never
    // wipes what another client copied.
    zwlr_data_control_device_v1_set_selection(connection.device, nullptr);
    zwlr_data_control_source_v1_destroy(connection.source);
    connection.source = nullptr;
    connection.served.clear();
    connection.wayland->roundTrip();
}

void DataControlPasteboard::add(std::string type, std::string bytes) {
    std::erase_if(content_, [&](const Flavour& held) { return held.type == type; });
    content_.push_back({std::move(type), std::make_shared<const std::string>(std::move(bytes))});
}

void DataControlPasteboard::setString(std::string_view text, std::string_view type) { setData(text, type); }

void DataControlPasteboard::setData(std::string_view bytes, std::string_view type) {
    for (SelectionFlavour& flavour : offeredFlavours(type, std::string(bytes))) {
        add(std::move(flavour.target), std::move(flavour.bytes));
    }
    serve();
}

void DataControlPasteboard::writeItems(std::vector<PasteboardItemData> items) {
    for (PasteboardItemData& item : items) {
        for (auto& [type, bytes] : item) {
            for (SelectionFlavour& flavour : offeredFlavours(type, std::move(bytes))) {
                add(std::move(flavour.target), std::move(flavour.bytes));
            }
        }
    }
    serve();
}

void DataControlPasteboard::serve() {
    ++changeCount_;
    Connection& connection = *connection_;
    pump();
    if (connection.wayland->broken() || content_.empty()) return;
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(connection.manager);
    zwlr_data_control_source_v1_add_listener(source, &kSourceListener, &connection);
    for (const Flavour& flavour : content_) zwlr_data_control_source_v1_offer(source, flavour.type.c_str());
    zwlr_data_control_device_v1_set_selection(connection.device, source);
    // The replaced source of ours is cancelled by the compositor; it is
    // not another client taking the selection.
    if (connection.source) zwlr_data_control_source_v1_destroy(connection.source);
    connection.source = source;
    connection.served = content_;
    connection.servedChangeCount = changeCount_ + connection.takenOver;
    // The compositor has made it the selection before a paste keystroke
    // sent on another connection can reach an application.
    connection.wayland->roundTrip();
}

std::vector<PasteboardItem> DataControlPasteboard::items() {
    Connection& connection = *connection_;
    pump();
    // A compositor that does not answer has no clipboard to read.
    connection.wayland->roundTrip();
    if (connection.wayland->broken()) return {};
    PasteboardItem item;
    if (connection.source) {
        // Reading our own offer would wait on ourselves.
        for (const Flavour& flavour : connection.served) item.types.emplace_back(flavour.type, *flavour.bytes);
        return {std::move(item)};
    }
    if (!connection.selection) return {};

    // Every type at once, each on its own pipe.
    std::vector<PipeRead> reads;
    for (const std::string& type : connection.selection->types) {
        if (isMetaTarget(type)) continue;
        int ends[2];
        // Only our end is non-blocking: the owner writes as it would to any
        // reader, and a write that would block waits for us.
        if (pipe2(ends, O_CLOEXEC) != 0) continue;
        zwlr_data_control_offer_v1_receive(connection.selection->offer, type.c_str(), ends[1]);
        close(ends[1]);
        reads.push_back({type, ends[0]});
    }
    wl_display_flush(connection.wayland->display());
    item = readPipes(std::move(reads), {kQuietLimit, kReadLimit, kTypeLimit, kSnapshotLimit});
    if (item.types.empty()) return {};
    return {std::move(item)};
}

void DataControlPasteboard::keepAfterExit() { startKeeper(); }

int DataControlPasteboard::startKeeper() {
    if (!ownsSelection()) return 0;
    std::string content;
    for (const Flavour& flavour : connection_->served) {
        appendLength(content, flavour.type.size());
        content += flavour.type;
        appendLength(content, flavour.bytes->size());
        content += *flavour.bytes;
    }
    const int memory = memfd_create("hark-clipboard", MFD_CLOEXEC);
    int ready[2];
    if (memory < 0) return 0;
    if (!writeAllFd(memory, content) || lseek(memory, 0, SEEK_SET) != 0 || pipe2(ready, O_CLOEXEC) != 0) {
        close(memory);
        return 0;
    }
    // A fresh process in a session of its own, holding none of the host's
    // pipes: stdin is the content, stdout tells when it serves.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, memory, 0);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string executable = keeperExecutable;
    std::string argument = kKeeperArgument;
    char* argv[] = {executable.data(), argument.data(), nullptr};
    pid_t keeper = 0;
    const bool started = posix_spawn(&keeper, executable.c_str(), &actions, &attributes, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(memory);
    close(ready[1]);
    if (started) {
        // The keeper replaces this process's source; serve requests meanwhile.
        const Clock::time_point end = Clock::now() + kKeeperStart;
        for (;;) {
            pump();
            const WaylandConnection& wayland = *connection_->wayland;
            const int events = wayland.broken() ? -1 : wl_display_get_fd(wayland.display());
            pollfd wait[2] = {{ready[0], POLLIN, 0}, {events, POLLIN, 0}};
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0 || poll(wait, 2, static_cast<int>(left)) < 0 || wait[0].revents) break;
        }
    }
    close(ready[0]);
    return started ? keeper : 0;
}

int DataControlPasteboard::runKeeper() {
    // A reader that goes away mid-transfer ends that transfer, not the keeper.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string content = readAllFd(0);
    close(0);
    std::vector<PasteboardItemData> items(1);
    std::string_view in = content;
    while (!in.empty()) {
        const std::optional<std::uint64_t> typeLength = takeLength(in);
        if (!typeLength) return 1;
        std::string type(in.substr(0, *typeLength));
        in.remove_prefix(*typeLength);
        const std::optional<std::uint64_t> bytesLength = takeLength(in);
        if (!bytesLength) return 1;
        items[0].emplace_back(std::move(type), std::string(in.substr(0, *bytesLength)));
        in.remove_prefix(*bytesLength);
    }
    std::unique_ptr<DataControlPasteboard> pasteboard = connect();
    if (!pasteboard || items[0].empty()) return 1;
    pasteboard->writeItems(std::move(items));
    const std::int64_t served = pasteboard->changeCount();
    writeAllFd(1, "1");
    close(1);
    GMainContext* context = g_main_context_default();
    while (pasteboard->changeCount() == served && !pasteboard->connection_->wayland->broken()) {
        g_main_context_iteration(context, TRUE);
    }
    // Let transfers still running finish.
    while (pasteboard->connection_->transfers.active() > 0) g_main_context_iteration(context, TRUE);
    return 0;
}

}  // namespace hark
