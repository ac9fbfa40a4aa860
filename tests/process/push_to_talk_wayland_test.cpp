// The push-to-talk key of the whole process in a Wayland session. This
// machine has no input devices, so the one key source here is KDE's
// kglobalaccel on KWin: right Alt, pressed through KWin's fake input as a
// keyboard would, reaches the host as "key" "down" and "up".
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/desktop_env.h"
#include "support/wayland_input.h"

namespace hark {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;

// Calls kglobalaccel or KWin on the desktop's session bus.
class SessionBus {
public:
    explicit SessionBus(const std::string& address)
        : bus_(g_dbus_connection_new_for_address_sync(
              address.c_str(),
              static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
              nullptr, nullptr, nullptr)) {}
    ~SessionBus() {
        if (bus_) g_object_unref(bus_);
    }
    bool connected() const { return bus_ != nullptr; }

    // A first start of hark: no binding kept from an earlier one.
    void forgetShortcut() {
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel", "unregister",
            g_variant_new("(ss)", "hark", "push-to-talk"), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    void reloadKeyboardLayout() {
        g_dbus_connection_emit_signal(bus_, nullptr, "/Layouts", "org.kde.keyboard", "reloadConfig", nullptr,
                                      nullptr);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

private:
    GDBusConnection* bus_;
};

class PushToTalkOnKWin : public ::testing::Test {
protected:
    void SetUp() override {
        if (desktop.session() != "kwin") GTEST_SKIP() << "no key source here but KWin's kglobalaccel";
        ASSERT_TRUE(bus.connected());
        bus.forgetShortcut();
        setLayoutOptions("lv3:ralt_switch");  // right Alt is AltGr, as the README tells us-layout users
        input = testing::WaylandInput::open(desktop);
    }
    void TearDown() override {
        if (desktop.session() != "kwin") return;
        setLayoutOptions("");
        bus.forgetShortcut();
    }

    void setLayoutOptions(const std::string& options) {
        std::ofstream(std::filesystem::path(desktop.at("XDG_CONFIG_HOME")) / "kxkbrc")
            << "[Layout]\nLayoutList=us\nUse=true\nResetOldOptions=true\nOptions=" << options << "\n";
        bus.reloadKeyboardLayout();
    }

    const testing::DesktopEnv& desktop = testing::requireDesktop();
    SessionBus bus{desktop.at("DBUS_SESSION_BUS_ADDRESS")};
    std::unique_ptr<testing::WaylandInput> input;
};

TEST_F(PushToTalkOnKWin, RightAltReachesTheHostAsDownAndUp) {
    ChildProcess hark({HARK_BINARY, "--quiet"}, testing::childEnvironment(desktop));
    const std::optional<std::string> ready = hark.readLine(10s);
    ASSERT_TRUE(ready);
    EXPECT_EQ(json::parse(*ready)["type"], "ready");
    EXPECT_EQ(json::parse(*ready)["inputMonitoring"], true) << *ready;

    // KWin takes the new layout a moment after it is told to: right Alt is
    // pressed again until the first "down" (liveness bound: about 10 s).
    std::optional<std::string> line;
    for (int attempt = 0; attempt < 20 && !line; ++attempt) {
        input->key(KEY_RIGHTALT, true);
        line = hark.readLine(500ms);
        if (!line) input->key(KEY_RIGHTALT, false);
    }
    ASSERT_TRUE(line) << "no line for right Alt";
    EXPECT_EQ(json::parse(*line), json::parse(R"({"type":"key","key":"down"})"));
    input->key(KEY_RIGHTALT, false);
    line = hark.readLine(10s);
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line), json::parse(R"({"type":"key","key":"up"})"));

    // Left Alt is not the push-to-talk key; the next line is right Alt's.
    input->tap(KEY_LEFTALT);
    input->key(KEY_RIGHTALT, true);
    line = hark.readLine(10s);
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line), json::parse(R"({"type":"key","key":"down"})"));
    input->key(KEY_RIGHTALT, false);
    EXPECT_EQ(json::parse(hark.readLine(10s).value_or("null")), json::parse(R"({"type":"key","key":"up"})"));

    hark.closeStdin();
    EXPECT_EQ(hark.waitExit(10s), 0);
    EXPECT_EQ(hark.readAllStderr(), "");
}

}  // namespace
}  // namespace hark
