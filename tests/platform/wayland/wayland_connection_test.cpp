#include "platform/linux/wayland/wayland_connection.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server-core.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace hark {
namespace {

using namespace std::chrono_literals;

// Globals each compositor offers here (sway 1.7, KWin 5.27, mutter 43), cut
// to the ones that tell them apart, and a bare compositor.
TEST(CompositorOffering, NamesTheCompositorByItsGlobals) {
    struct Case {
        std::map<std::string, std::uint32_t> globals;
        Compositor expected;
    };
    const Case cases[] = {
        {{{"wl_seat", 7}, {"zwlr_layer_shell_v1", 4}, {"zwlr_data_control_manager_v1", 2},
          {"zwlr_virtual_pointer_manager_v1", 2}, {"org_kde_kwin_idle", 1},
          {"org_kde_kwin_server_decoration_manager", 1}},
         Compositor::wlroots},
        {{{"wl_seat", 8}, {"zwlr_layer_shell_v1", 3}, {"zwlr_data_control_manager_v1", 2},
          {"org_kde_plasma_shell", 8}, {"org_kde_kwin_server_decoration_manager", 1}},
         Compositor::kwin},
        {{{"wl_seat", 8}, {"gtk_shell1", 5}, {"gtk_primary_selection_device_manager", 1}}, Compositor::mutter},
        {{{"wl_seat", 7}, {"xdg_wm_base", 3}}, Compositor::other},
        {{}, Compositor::other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compositorOffering(c.globals), c.expected) << c.globals.size() << " globals";
    }
}

// A compositor of the test's own (libwayland-server, no globals) on a socket
// in a temporary directory, answering from a thread of its own until told to
// stop. Then, like a compositor under SIGSTOP, it accepts connections and
// reads nothing.
class TestCompositor {
public:
    explicit TestCompositor(bool answering) {
        char dir[] = "/tmp/hark-wayland-XXXXXX";
        if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
        dir_ = dir;
        path_ = dir_ / "wayland-test";
        const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (listening < 0 || bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listening, 8) != 0) {
            throw std::runtime_error("cannot listen on " + path_.string());
        }
        display_ = wl_display_create();
        if (wl_display_add_socket_fd(display_, listening) != 0) throw std::runtime_error("wl_display_add_socket_fd");
        if (answering) {
            answering_ = true;
            server_ = std::thread([this] {
                wl_event_loop* loop = wl_display_get_event_loop(display_);
                while (answering_.load()) {
                    wl_display_flush_clients(display_);
                    wl_event_loop_dispatch(loop, 10);
                }
            });
        }
    }
    ~TestCompositor() {
        stopAnswering();
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
        std::filesystem::remove_all(dir_);
    }
    TestCompositor(const TestCompositor&) = delete;
    TestCompositor& operator=(const TestCompositor&) = delete;

    void stopAnswering() {
        answering_ = false;
        if (server_.joinable()) server_.join();
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path dir_;
    std::filesystem::path path_;
    wl_display* display_ = nullptr;
    std::atomic<bool> answering_{false};
    std::thread server_;
};

// WAYLAND_DISPLAY names the test's compositor (an absolute path) while the
// test runs.
class BoundedRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* value = std::getenv("WAYLAND_DISPLAY")) saved_ = value;
    }
    void TearDown() override {
        if (saved_) {
            setenv("WAYLAND_DISPLAY", saved_->c_str(), 1);
        } else {
            unsetenv("WAYLAND_DISPLAY");
        }
    }
    static void use(const TestCompositor& compositor) { setenv("WAYLAND_DISPLAY", compositor.path().c_str(), 1); }

private:
    std::optional<std::string> saved_;
};

TEST_F(BoundedRoundTrip, AnAnsweringCompositorAnswers) {
    TestCompositor compositor(true);
    use(compositor);
    std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(10s, -1);
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(connection->roundTrip(10s));
    EXPECT_FALSE(connection->broken());
}

TEST_F(BoundedRoundTrip, ACompositorThatNeverAnswersGivesNoConnection) {
    TestCompositor compositor(false);
    use(compositor);
    EXPECT_EQ(WaylandConnection::open(100ms, -1), nullptr);
}

// Unanswered within its limit, a round trip breaks the connection: later
// ones fail at once, however long they would wait.
TEST_F(BoundedRoundTrip, ACompositorThatStopsAnsweringBreaksTheConnection) {
    TestCompositor compositor(true);
    use(compositor);
    std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(10s, -1);
    ASSERT_NE(connection, nullptr);
    compositor.stopAnswering();
    EXPECT_FALSE(connection->roundTrip(100ms));
    EXPECT_TRUE(connection->broken());
    EXPECT_FALSE(connection->roundTrip(std::chrono::hours(1)));
}

// The process's exit request ends a round trip that would wait an hour, and
// the connection still counts as usable.
TEST_F(BoundedRoundTrip, TheExitRequestEndsARoundTrip) {
    int exitRequest[2];
    ASSERT_EQ(pipe(exitRequest), 0);
    TestCompositor compositor(true);
    use(compositor);
    std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(10s, exitRequest[0]);
    ASSERT_NE(connection, nullptr);
    compositor.stopAnswering();
    ASSERT_EQ(write(exitRequest[1], "", 1), 1);
    EXPECT_FALSE(connection->roundTrip(std::chrono::hours(1)));
    EXPECT_FALSE(connection->broken());
    connection.reset();
    close(exitRequest[0]);
    close(exitRequest[1]);
}

}  // namespace
}  // namespace hark
