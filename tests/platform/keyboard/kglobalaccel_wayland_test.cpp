// The push-to-talk key through KDE's kglobalaccel, on the headless KWin of
// the test desktop: keys pressed through KWin's fake input, as a keyboard
// would give them, reach the tap as right Alt going down and up.
#include "platform/linux/keyboard/kglobalaccel_event_tap.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/desktop_env.h"
#include "support/kwin_layout.h"
#include "support/wayland_input.h"

namespace hark {
namespace {

using namespace std::chrono_literals;
using testing::DesktopEnv;

constexpr int kQtKeyPause = 0x01000008;  // free of KWin's own shortcuts

GDBusConnection* connect(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

GVariant* actionId() {
    const char* id[] = {KGlobalAccelEventTap::kComponent, KGlobalAccelEventTap::kAction, "hark",
                        "Push to talk (hold)"};
    return g_variant_new_strv(id, 4);
}

class KGlobalAccelOnKWin : public ::testing::Test {
protected:
    void SetUp() override {
        if (desktop_.session() != "kwin") GTEST_SKIP() << "kglobalaccel runs inside KWin";
        bus_ = connect(desktop_.at("DBUS_SESSION_BUS_ADDRESS"));
        ASSERT_NE(bus_, nullptr);
        forgetShortcut();
        input_ = testing::WaylandInput::open(desktop_);
    }
    void TearDown() override {
        tap_.reset();
        if (!bus_) return;
        forgetShortcut();
        if (layoutChanged_) setLayoutOptions("");
        g_object_unref(bus_);
    }

    // The user's layout: right Alt as AltGr ("Right Alt chooses the 3rd
    // level" in System Settings), which KWin reads again when told to.
    void setLayoutOptions(const std::string& options) {
        // The layout stays "us": only its options change, which the wait for
        // the layout does not see; the test taps until KWin has them.
        testing::setKwinLayout(desktop_, "us", options);
        layoutChanged_ = true;
    }

    // What a change in System Settings does: a binding set for good.
    void chooseShortcut(const std::vector<int>& keys) {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("ai"));
        for (int key : keys) g_variant_builder_add(&list, "i", key);
        constexpr guint32 kSetPresentNoAutoloading = 2 | 4;
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel", "setShortcut",
            g_variant_new("(@asaiu)", actionId(), &list, kSetPresentNoAutoloading), G_VARIANT_TYPE("(ai)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        ASSERT_NE(reply, nullptr);
        GVariant* bound = g_variant_get_child_value(reply, 0);
        gsize count = 0;
        const gint32* first = static_cast<const gint32*>(g_variant_get_fixed_array(bound, &count, sizeof(gint32)));
        EXPECT_EQ(std::vector<int>(first, first + count), keys) << "kglobalaccel did not take the keys";
        g_variant_unref(bound);
        g_variant_unref(reply);
    }

    void forgetShortcut() {
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel", "unregister",
            g_variant_new("(ss)", KGlobalAccelEventTap::kComponent, KGlobalAccelEventTap::kAction), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }

    void startTap() {
        tap_ = KGlobalAccelEventTap::create(desktop_.at("DBUS_SESSION_BUS_ADDRESS"), 5s,
                                            [this](const TapEvent& event) -> const TapEvent& {
                                                seen_.push_back(event.flags & kRightAltKey.flagBit ? "down" : "up");
                                                return event;
                                            });
        ASSERT_NE(tap_, nullptr);
    }

    // Serves the main loop until `count` events came, or `limit` passed.
    std::vector<std::string> events(std::size_t count, std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (seen_.size() < count && std::chrono::steady_clock::now() < deadline) {
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(2000);
        }
        return seen_;
    }

    const DesktopEnv& desktop_ = testing::requireDesktop();
    GDBusConnection* bus_ = nullptr;
    std::unique_ptr<testing::WaylandInput> input_;
    std::unique_ptr<KGlobalAccelEventTap> tap_;
    std::vector<std::string> seen_;
    bool layoutChanged_ = false;
};

TEST_F(KGlobalAccelOnKWin, RightAltAsAltGrIsDownAndUpAndLeftAltIsNothing) {
    setLayoutOptions("lv3:ralt_switch");
    startTap();
    EXPECT_EQ(tap_->boundKeys(), (std::vector<int>{KGlobalAccelEventTap::kQtKeyAltGr}));
    // KWin reads the layout again a moment after it is told to: until the
    // first "down", right Alt is tapped again every half second (liveness
    // bound: 20 s).
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (seen_.empty() && std::chrono::steady_clock::now() < deadline) {
        input_->tap(KEY_RIGHTALT);
        events(2, 500ms);
    }
    ASSERT_EQ(events(2), (std::vector<std::string>{"down", "up"}));
    seen_.clear();

    input_->tap(KEY_LEFTALT);
    input_->key(KEY_RIGHTALT, true);
    EXPECT_EQ(events(1), (std::vector<std::string>{"down"}));
    input_->key(KEY_RIGHTALT, false);
    EXPECT_EQ(events(2), (std::vector<std::string>{"down", "up"}));
}

TEST_F(KGlobalAccelOnKWin, TheUsersChoiceOfKeysIsKept) {
    startTap();
    chooseShortcut({kQtKeyPause});
    tap_.reset();
    startTap();  // as when hark starts again
    EXPECT_EQ(tap_->boundKeys(), (std::vector<int>{kQtKeyPause}));
    input_->key(KEY_PAUSE, true);
    EXPECT_EQ(events(1), (std::vector<std::string>{"down"}));
    input_->key(KEY_PAUSE, false);
    EXPECT_EQ(events(2), (std::vector<std::string>{"down", "up"}));
}

TEST(KGlobalAccelElsewhere, NoKGlobalAccelNoTap) {
    const DesktopEnv& desktop = testing::requireDesktop();
    if (desktop.session() == "kwin") GTEST_SKIP() << "KWin has kglobalaccel";
    EXPECT_EQ(KGlobalAccelEventTap::create(desktop.at("DBUS_SESSION_BUS_ADDRESS"), 5s,
                                           [](const TapEvent& event) -> const TapEvent& { return event; }),
              nullptr);
}

}  // namespace
}  // namespace hark
