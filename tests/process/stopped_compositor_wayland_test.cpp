// The process in a Wayland session whose compositor stops (SIGSTOP: it
// keeps accepting and never answers) in the middle of a paste: no wait on
// the compositor holds the process, and a signal still ends it with 128 + N.
#include <signal.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/desktop_env.h"
#include "support/kwin_fake_input.h"
#include "support/unix_sockets.h"

namespace hark {
namespace {

using namespace std::chrono_literals;

// The compositor stopped for this object's lifetime, and continued after it
// whatever the test's outcome: the desktop serves the tests after this one.
class CompositorStop {
public:
    explicit CompositorStop(pid_t compositor) : compositor_(compositor) {
        stopped_ = ::kill(compositor_, SIGSTOP) == 0;
    }
    ~CompositorStop() { ::kill(compositor_, SIGCONT); }
    CompositorStop(const CompositorStop&) = delete;
    CompositorStop& operator=(const CompositorStop&) = delete;

    bool stopped() const { return stopped_; }

private:
    pid_t compositor_;
    bool stopped_ = false;
};

// Whether the compositor holds bytes from `client` that it has not read: a
// request the client sent on its Wayland socket and waits on.
bool compositorHoldsRequestsOf(pid_t client, const std::string& waylandDisplay) {
    const std::set<std::string> clientSockets = testing::socketInodes(client);
    for (const testing::UnixSocket& socket : testing::unixSockets()) {
        if (socket.path.ends_with("/" + waylandDisplay) && clientSockets.contains(socket.peerInode) &&
            socket.unreadBytes > 0) {
            return true;
        }
    }
    return false;
}

bool waitFor(std::chrono::seconds limit, const std::function<bool()>& condition) {
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

TEST(StoppedCompositor, ASignalEndsAPasteThatWaitsOnTheCompositor) {
    const testing::DesktopEnv& desktop = testing::requireDesktop();
    ASSERT_TRUE(desktop.wayland()) << "HARK_DESKTOP_DIR names an X11 desktop";
    if (desktop.session() == "kwin") testing::allowKwinFakeInput(desktop, HARK_BINARY);
    testing::ChildProcess hark({HARK_BINARY}, testing::childEnvironment(desktop));
    const std::optional<std::string> ready = hark.readLine(10s);
    ASSERT_TRUE(ready.has_value());
    ASSERT_EQ(nlohmann::json::parse(*ready)["type"], "ready") << *ready;
    // "ready" comes before GTK connects; a reply comes from the main loop,
    // once start-up is over.
    ASSERT_TRUE(hark.writeStdin(R"({"id":0,"cmd":"no-such-command"})"
                                "\n"));
    const std::optional<std::string> reply = hark.readLine(10s);
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(nlohmann::json::parse(*reply)["id"], 0) << *reply;

    std::optional<int> status;
    {
        CompositorStop stop(desktop.pidOf(desktop.session()));
        ASSERT_TRUE(stop.stopped()) << "cannot stop the compositor";
        ASSERT_TRUE(hark.writeStdin(R"({"id":1,"cmd":"paste","text":"dictated words"})"
                                    "\n"));
        // Liveness bound: on GNOME the paste first reaches the compositor's
        // bus interface, whose calls give up one after the other.
        EXPECT_TRUE(waitFor(30s, [&] { return compositorHoldsRequestsOf(hark.pid(), desktop.at("WAYLAND_DISPLAY")); }))
            << "the paste sent the compositor nothing";
        hark.sendSignal(SIGTERM);
        status = hark.waitExit(20s);
    }
    EXPECT_EQ(status, 128 + SIGTERM) << "the process did not end while the compositor was stopped";
    if (status) {
        EXPECT_EQ(hark.readAllStderr(), "");
    }
}

}  // namespace
}  // namespace hark
