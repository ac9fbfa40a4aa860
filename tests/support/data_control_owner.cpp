/*
 * Acts as a Wayland client that owns the clipboard, and can also read which types a fresh client
 * is told of. An owner connects, offers its types and takes the selection on the constructing
 * thread, then leaves the connection to a background thread running State::run(). Paste requests
 * reach State::send() there, which starts one thread for each answer. The destructor wakes the
 * loop through an eventfd and joins the threads before it frees what they use.
 * dataControlSelectionTypes() uses the same connect() and disconnect() but no threads.
 */
#include "support/data_control_owner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland/wlr-data-control-unstable-v1-client-protocol.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

namespace hark::testing {

// Shared by the listeners, the event loop and the answer threads. It lives behind a unique_ptr in
// the owner, so the addresses given to the listeners stay valid.
struct DataControlOwner::State {
    std::vector<Type> types;
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    wl_registry* registry = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    zwlr_data_control_source_v1* source = nullptr;
    std::vector<int> heldOpen;
    // Set by the event loop's thread and read by the test's, hence atomic.
    std::atomic<bool> replaced{false};
    int stop = -1;
    std::thread thread;
    std::vector<std::thread> answers;

    // Each request answered on a thread of its own, as an owner whose
    // types come from different sources would.
    void send(const char* mimeType, int fd) {
        // The first entry with the requested type answers, so a later duplicate is not reached.
        for (const Type& type : types) {
            if (type.mimeType != mimeType) continue;
            if (type.never) {
                // Kept open unwritten, so the reader sees neither data nor end of file until the
                // destructor closes it.
                heldOpen.push_back(fd);
                return;
            }
            // The reference points into `types`, which must not change while answers run; the
            // destructor joins them before the state goes.
            answers.emplace_back([&type, fd] {
                std::this_thread::sleep_for(type.delay);
                std::string_view left = type.bytes;
                while (!left.empty()) {
                    const ssize_t put = write(fd, left.data(), left.size());
                    if (put <= 0) break;
                    left.remove_prefix(static_cast<std::size_t>(put));
                }
                // Closing the pipe is what tells the reader that the data is complete.
                close(fd);
            });
            return;
        }
        // For a type not on the list the reader gets an immediate end of file instead of waiting.
        close(fd);
    }

    void run() {
        // libwayland lets a thread read only after wl_display_prepare_read() succeeds, which it
        // does once the queue is empty. Each successful prepare must be paired with a read or a
        // cancel, so the stop path cancels before it returns.
        for (;;) {
            while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
            // Requests queued by the handlers must go out before the poll, which has no time
            // limit.
            wl_display_flush(display);
            pollfd ready[2] = {{wl_display_get_fd(display), POLLIN, 0}, {stop, POLLIN, 0}};
            poll(ready, 2, -1);
            if (ready[1].revents) {
                wl_display_cancel_read(display);
                return;
            }
            if (wl_display_read_events(display) < 0) return;
            wl_display_dispatch_pending(display);
        }
    }
};

namespace {

using State = DataControlOwner::State;

const wl_registry_listener kRegistryListener{
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
        auto& state = *static_cast<State*>(data);
        // The first seat announced is kept and later ones are ignored.
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !state.seat) {
            state.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
            state.manager = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
        }
    },
    [](void*, wl_registry*, std::uint32_t) {}};

// The owner's device hears of every selection, its own included: each offer
// is let go at once.
void dropOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    if (offer) zwlr_data_control_offer_v1_destroy(offer);
}

// The handlers are, in order, for a new offer, the selection, the end of the device and the
// primary selection. Offers are destroyed once they are named as a selection.
const zwlr_data_control_device_v1_listener kDeviceListener{
    [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}, &dropOffer,
    [](void*, zwlr_data_control_device_v1*) {}, &dropOffer};

// The second handler is for cancellation, which the compositor sends when another selection takes
// this one's place.
const zwlr_data_control_source_v1_listener kSourceListener{
    [](void* data, zwlr_data_control_source_v1*, const char* mimeType, std::int32_t fd) {
        static_cast<State*>(data)->send(mimeType, fd);
    },
    [](void* data, zwlr_data_control_source_v1*) { static_cast<State*>(data)->replaced = true; }};

// A connection of its own with the seat and data control bound; throws
// without them.
void connect(State& state) {
    state.display = wl_display_connect(nullptr);
    if (!state.display) throw std::runtime_error("no Wayland display");
    wl_registry* registry = wl_display_get_registry(state.display);
    wl_registry_add_listener(registry, &kRegistryListener, &state);
    // The globals are announced as events, so the seat and manager are bound only while this round
    // trip dispatches them.
    wl_display_roundtrip(state.display);
    if (!state.seat || !state.manager) throw std::runtime_error("no data-control on this compositor");
    state.registry = registry;
}

// The proxies belong to the connection and so go before it. The device must have been created by
// then; a source is destroyed by the caller beforehand.
void disconnect(State& state) {
    zwlr_data_control_device_v1_destroy(state.device);
    zwlr_data_control_manager_v1_destroy(state.manager);
    wl_seat_destroy(state.seat);
    wl_registry_destroy(state.registry);
    wl_display_disconnect(state.display);
}

// What a new device is told: the types of each offer, and which is the
// selection.
struct Told {
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers;
    std::vector<std::string> selection;
};

const zwlr_data_control_offer_v1_listener kToldOfferListener{
    [](void* data, zwlr_data_control_offer_v1* offer, const char* mimeType) {
        static_cast<Told*>(data)->offers[offer].emplace_back(mimeType);
    }};

const zwlr_data_control_device_v1_listener kToldDeviceListener{
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto& told = *static_cast<Told*>(data);
        // Makes an entry even for an offer that lists no types, so that it is still found and
        // destroyed later.
        told.offers[offer];
        // The listener has to be attached right here, because the offer's types arrive as the
        // events that follow.
        zwlr_data_control_offer_v1_add_listener(offer, &kToldOfferListener, &told);
    },
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto& told = *static_cast<Told*>(data);
        // The types come before the selection event, so the list is complete when it is copied. A
        // null offer means an empty clipboard.
        told.selection = offer ? told.offers[offer] : std::vector<std::string>();
    },
    [](void*, zwlr_data_control_device_v1*) {},
    [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}};

}  // namespace

std::vector<std::string> dataControlSelectionTypes() {
    State state;
    connect(state);
    Told told;
    state.device = zwlr_data_control_manager_v1_get_data_device(state.manager, state.seat);
    zwlr_data_control_device_v1_add_listener(state.device, &kToldDeviceListener, &told);
    // The compositor handles the device request before it answers the round trip, so whatever it
    // sends on binding has been dispatched by then.
    wl_display_roundtrip(state.display);
    for (auto& [offer, types] : told.offers) zwlr_data_control_offer_v1_destroy(offer);
    disconnect(state);
    return told.selection;
}

DataControlOwner::DataControlOwner(std::vector<Type> types) : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.types = std::move(types);
    connect(state);
    state.device = zwlr_data_control_manager_v1_get_data_device(state.manager, state.seat);
    zwlr_data_control_device_v1_add_listener(state.device, &kDeviceListener, &state);
    state.source = zwlr_data_control_manager_v1_create_data_source(state.manager);
    zwlr_data_control_source_v1_add_listener(state.source, &kSourceListener, &state);
    // The protocol forbids offering further types once the source has been set as the selection.
    for (const Type& type : state.types) zwlr_data_control_source_v1_offer(state.source, type.mimeType.c_str());
    zwlr_data_control_device_v1_set_selection(state.device, state.source);
    // Returning only after the round trip means the compositor has processed the selection request
    // before the test goes on.
    wl_display_roundtrip(state.display);
    state.stop = eventfd(0, EFD_CLOEXEC);
    state.thread = std::thread([&state] { state.run(); });
}

DataControlOwner::~DataControlOwner() {
    State& state = *state_;
    const std::uint64_t one = 1;
    if (write(state.stop, &one, sizeof one) < 0) {
    }
    // The loop is joined first because it is what adds to `answers` and `heldOpen`; after that
    // both lists are stable. Joining the answers waits out their remaining delays.
    state.thread.join();
    for (std::thread& answer : state.answers) answer.join();
    for (int fd : state.heldOpen) close(fd);
    close(state.stop);
    zwlr_data_control_source_v1_destroy(state.source);
    disconnect(state);
}

bool DataControlOwner::replaced() const { return state_->replaced; }

}  // namespace hark::testing
