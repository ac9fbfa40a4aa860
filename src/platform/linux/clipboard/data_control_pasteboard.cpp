#include "platform/linux/clipboard/data_control_pasteboard.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland/wlr-data-control-unstable-v1-client-protocol.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <list>
#include <optional>
#include <random>

#include "platform/linux/clipboard/pipe_snapshot.h"
#include "platform/linux/clipboard/served_clipboard.h"
#include "platform/linux/clipboard/selection_flavour.h"
#include "platform/linux/wayland/wayland_connection.h"

namespace hark {

namespace {

using Clock = std::chrono::steady_clock;

// How long the keeper is waited for: a second, and a second more for each
// 256 MB it is given to read.
constexpr std::chrono::milliseconds kKeeperStart{1000};
constexpr std::size_t kKeeperBytesPerSecond = std::size_t{256} << 20;

// A MIME type no other process offers: kOwnerMarkerType and 128 random bits.
std::string newOwnerMarker() {
    std::random_device random;
    std::string marker(kOwnerMarkerType);
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        marker += part;
    }
    return marker;
}

struct Offer {
    zwlr_data_control_offer_v1* offer = nullptr;
    std::vector<std::string> types;
};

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
    ServedClipboard clipboard;  // `source` offers clipboard.served()
    // Offered beside the content, so that a keeper tells this process's
    // offer from any other.
    std::string ownerMarker = newOwnerMarker();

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
        clipboard.answer(mimeType, fd, true);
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

std::unique_ptr<DataControlPasteboard> DataControlPasteboard::connect(std::string keeperExecutable) {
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
    return std::unique_ptr<DataControlPasteboard>(
        new DataControlPasteboard(std::move(connection), std::move(keeperExecutable)));
}

DataControlPasteboard::DataControlPasteboard(std::unique_ptr<Connection> connection, std::string keeperExecutable)
    : connection_(std::move(connection)), keeperExecutable_(std::move(keeperExecutable)) {}

DataControlPasteboard::~DataControlPasteboard() = default;

void DataControlPasteboard::pump() { connection_->pump(); }

bool DataControlPasteboard::ownsSelection() {
    pump();
    return connection_->source != nullptr;
}

void DataControlPasteboard::setFetchHandler(PasteboardFetchHandler handler) {
    connection_->clipboard.setFetchHandler(std::move(handler));
}

std::int64_t DataControlPasteboard::contentRequests() {
    pump();
    return connection_->requests;
}

std::int64_t DataControlPasteboard::changeCount() {
    pump();
    return connection_->clipboard.changes() + connection_->takenOver;
}

void DataControlPasteboard::clearContents() {
    Connection& connection = *connection_;
    connection.clipboard.clear();
    pump();
    if (!connection.source) return;
    // Only a selection this process holds is given up: a clear never
    // wipes what another client copied.
    zwlr_data_control_device_v1_set_selection(connection.device, nullptr);
    zwlr_data_control_source_v1_destroy(connection.source);
    connection.source = nullptr;
    connection.clipboard.withdrawn();
    connection.wayland->roundTrip();
}

void DataControlPasteboard::writeItems(std::vector<PasteboardItemData> items) {
    connection_->clipboard.write(std::move(items));
    serve();
}

void DataControlPasteboard::serve() {
    Connection& connection = *connection_;
    ServedClipboard& clipboard = connection.clipboard;
    clipboard.countChange();
    pump();
    if (connection.wayland->broken() || clipboard.content().empty()) return;
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(connection.manager);
    zwlr_data_control_source_v1_add_listener(source, &kSourceListener, &connection);
    for (const std::string& type : clipboard.contentTypes()) zwlr_data_control_source_v1_offer(source, type.c_str());
    zwlr_data_control_source_v1_offer(source, connection.ownerMarker.c_str());
    zwlr_data_control_device_v1_set_selection(connection.device, source);
    // The replaced source of ours is cancelled by the compositor; it is
    // not another client taking the selection.
    if (connection.source) zwlr_data_control_source_v1_destroy(connection.source);
    connection.source = source;
    clipboard.offered(clipboard.changes() + connection.takenOver);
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
    if (connection.source) {
        // Reading our own offer would wait on ourselves.
        return {connection.clipboard.servedItem()};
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
    PasteboardItem item = readPipes(std::move(reads), {kQuietLimit, kReadLimit, kTypeLimit, kSnapshotLimit});
    if (item.types.empty()) return {};
    return {std::move(item)};
}

bool DataControlPasteboard::transfersRunning() { return connection_->clipboard.activeTransfers() > 0; }

void DataControlPasteboard::keepAfterExit() { startKeeper(); }

int DataControlPasteboard::startKeeper() {
    if (!ownsSelection()) return 0;
    ClipboardSnapshotView snapshot;
    std::size_t size = 0;
    // The types as written: the keeper writes them as this process did,
    // and the aliases of each share its bytes there too.
    for (const ServedClipboard::Flavour& flavour : connection_->clipboard.servedAsWritten()) {
        snapshot.emplace_back(flavour.type, *flavour.bytes);
        size += flavour.bytes->size();
    }
    const std::optional<StartedKeeper> keeper = spawnClipboardKeeper(
        keeperExecutable_, {std::string(kDataControlKeeper), connection_->ownerMarker}, snapshot);
    if (!keeper) return 0;
    // This process's source stays the selection, and is served, until the
    // keeper has looked at it: the keeper takes over only an offer that
    // carries this process's marker, so a copy made meanwhile is never
    // replaced.
    const Clock::time_point end =
        Clock::now() + kKeeperStart +
        std::chrono::milliseconds(size * std::uint64_t{1000} / kKeeperBytesPerSecond);
    for (;;) {
        pump();
        const WaylandConnection& wayland = *connection_->wayland;
        const int events = wayland.broken() ? -1 : wl_display_get_fd(wayland.display());
        pollfd wait[2] = {{keeper->ready, POLLIN, 0}, {events, POLLIN, 0}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || poll(wait, 2, static_cast<int>(left)) < 0 || wait[0].revents) break;
    }
    close(keeper->ready);
    return keeper->pid;
}

namespace {

bool offers(const Offer* offer, const std::string& type) {
    return offer && std::find(offer->types.begin(), offer->types.end(), type) != offer->types.end();
}

}  // namespace

int DataControlPasteboard::runKeeper(const std::string& marker) {
    // A reader that goes away mid-transfer ends that transfer, not the keeper.
    std::signal(SIGPIPE, SIG_IGN);
    std::optional<PasteboardItemData> snapshot = takeKeeperSnapshot();
    std::unique_ptr<DataControlPasteboard> pasteboard =
        snapshot && !snapshot->empty() ? connect() : nullptr;
    if (!pasteboard) {
        tellKeeperServes(false);
        return 1;
    }
    // data-control has no "set the selection if it is still X": the keeper
    // looks at the selection it was told of as it bound its device (the
    // starter keeps its source until then) and takes over only the
    // starter's offer, recognised by the marker type no other client
    // offers. Anything else, or none, is a newer copy, or a clipboard
    // emptied, and stays. The content is made ready first and the look is
    // as late as a round trip allows, so that what is left is a copy that
    // reaches the compositor between the round trip's end and the
    // set_selection sent right after it.
    Connection& connection = *pasteboard->connection_;
    connection.clipboard.write({std::move(*snapshot)});
    connection.wayland->roundTrip();
    if (!offers(connection.selection, marker)) {
        tellKeeperServes(false);
        return 0;
    }
    pasteboard->serve();
    const std::int64_t served = pasteboard->changeCount();
    tellKeeperServes(true);
    GMainContext* context = g_main_context_default();
    while (pasteboard->changeCount() == served && !connection.wayland->broken()) {
        g_main_context_iteration(context, TRUE);
    }
    // Let transfers still running finish.
    while (connection.clipboard.activeTransfers() > 0) g_main_context_iteration(context, TRUE);
    return 0;
}

}  // namespace hark
