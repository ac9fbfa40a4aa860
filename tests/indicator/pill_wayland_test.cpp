// The pill in a Wayland session: a layer-shell overlay on sway and KWin, an
// override-redirect window through Xwayland on mutter. Wherever it shows,
// the window beneath keeps the focus and the keys, and clicks pass through.
#include <linux/input-event-codes.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/gtk_on_desktop.h"
#include "support/wayland_input.h"

namespace hark {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;

// The first monitor is 1920x1080 at the origin, with no panel: the pill's
// top-left corner goes to (960 - 98, 1080 - 24 - 42).
constexpr int kPillX = 862;
constexpr int kPillY = 1014;

// Channel values run from 0 to 255, as read from a PPM with one byte a channel.
struct Pixel {
    int red, green, blue;
};

// A region of the screen, by grim (wlroots' screencopy) as PPM.
std::vector<Pixel> grab(const std::vector<std::string>& environment, int x, int y, int width, int height) {
    // For the pill's own area the argument reads "862,1014 196x42": the corner in screen
    // coordinates, then the size.
    ChildProcess grim({"grim", "-g", std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) +
                                         "x" + std::to_string(height),
                       "-t", "ppm", "-"},
                      environment);
    EXPECT_EQ(grim.waitExit(10s), 0) << grim.readAllStderr();
    const std::string ppm = grim.readAllStdout();
    std::istringstream header(ppm);
    std::string magic;
    int w = 0, h = 0, maximum = 0;
    header >> magic >> w >> h >> maximum;
    // Takes the single whitespace byte that ends a PPM header, so that tellg() below points at the
    // first pixel byte.
    header.get();
    std::vector<Pixel> pixels;
    // Callers index by row * width + column, so an image of another size gives an empty vector,
    // which they test for before indexing.
    if (magic != "P6" || w != width || h != height) return pixels;
    // Plain char may be signed: a channel of 200 would otherwise read as -56 and pass for dark.
    const auto* bytes = reinterpret_cast<const unsigned char*>(ppm.data() + header.tellg());
    for (int i = 0; i < width * height; ++i) pixels.push_back({bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]});
    return pixels;
}

bool isPillBackground(Pixel p) { return p.red < 45 && p.green < 45 && p.blue < 45; }
// Red has to lead both other channels by more than 40: (200, 60, 60) passes, a dark (45, 10, 10)
// does not.
bool isReddish(Pixel p) { return p.red > p.green + 40 && p.red > p.blue + 40; }

// Runs the hark binary as a child for each test and talks to it in lines of JSON, one reply read
// for each command. Derived fixtures check the session before calling this SetUp, so a skipped
// test starts no process.
class WaylandPill : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.wayland()) << "HARK_DESKTOP_DIR names an X11 desktop";
        hark = std::make_unique<ChildProcess>(std::vector<std::string>{HARK_BINARY}, environment);
        // The ready line has to be read here, or the first pill() would take it for its reply.
        const std::optional<std::string> ready = hark->readLine(10s);
        ASSERT_TRUE(ready && json::parse(*ready)["type"] == "ready");
    }
    void TearDown() override {
        // gtest runs TearDown even after SetUp skipped or failed, and then there may be no
        // process.
        if (!hark) return;
        // The end of its input is what tells the process to quit; it must then exit with 0 and
        // have written nothing to stderr.
        hark->closeStdin();
        EXPECT_EQ(hark->waitExit(10s), 0);
        EXPECT_EQ(hark->readAllStderr(), "");
    }

    // Sends one command and waits for its reply, so commands never overlap. The state goes into
    // the JSON unescaped and must be a plain word. A failed ASSERT leaves only this helper: the
    // test itself goes on.
    void pill(const std::string& state) {
        ASSERT_TRUE(hark->writeStdin(R"({"id":)" + std::to_string(++id) + R"(,"cmd":"pill","state":")" + state +
                                     R"(","label":"Listening"})" "\n"));
        const std::optional<std::string> reply = hark->readLine(10s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(json::parse(*reply)["ok"], true);
    }

    const testing::DesktopEnv& desktop = testing::requireDesktop();
    // Initialised from `desktop`, so it has to stay declared after it.
    std::vector<std::string> environment = testing::childEnvironment(desktop);
    std::unique_ptr<ChildProcess> hark;
    int id = 0;
};

// Screenshots (grim) need wlroots' screencopy, and only sway tells a client
// the focused output: these run on sway alone.
class WaylandPillOnSway : public WaylandPill {
protected:
    void SetUp() override {
        if (desktop.session() != "sway") GTEST_SKIP() << "screenshots need wlroots' screencopy";
        WaylandPill::SetUp();
    }
};

// mutter has no layer-shell: the pill is an X window through Xwayland that
// the window manager leaves alone (override-redirect).
class WaylandPillOnMutter : public WaylandPill {
protected:
    void SetUp() override {
        if (desktop.session() != "mutter") GTEST_SKIP() << "sway and KWin have layer-shell";
        WaylandPill::SetUp();
    }
};

TEST_F(WaylandPillOnSway, ShowsAtTheBottomCentreOfTheFirstMonitor) {
    pill("recording");
    std::vector<Pixel> shot;
    // The reply to the command does not prove that the pill is on screen yet, so the test looks up
    // to 50 times, 100 ms apart.
    for (int attempt = 0; attempt < 50; ++attempt) {
        shot = grab(environment, kPillX, kPillY, 196, 42);
        // Row 21, column 100 of the 196x42 shot, about its middle: index 4216, screen position
        // (962, 1035).
        if (!shot.empty() && isPillBackground(shot[21 * 196 + 100])) break;
        std::this_thread::sleep_for(100ms);
    }
    // Stops the test before the indexing below if the last grab came back empty.
    ASSERT_EQ(shot.size(), 196u * 42u);
    EXPECT_TRUE(isPillBackground(shot[21 * 196 + 100])) << "no pill background in the middle";
    bool red = false;
    // Looks down column 22 from row 18 to row 24; one reddish pixel is enough, so the dot need not
    // sit on an exact row.
    for (int dy = -3; dy <= 3; ++dy) red = red || isReddish(shot[(21 + dy) * 196 + 22]);
    EXPECT_TRUE(red) << "no red dot";
    pill("hidden");
    bool gone = false;
    for (int attempt = 0; attempt < 50 && !gone; ++attempt) {
        shot = grab(environment, kPillX, kPillY, 196, 42);
        // An empty shot is a failed grab, not a hidden pill, and leads to another try.
        gone = !shot.empty() && !isPillBackground(shot[21 * 196 + 100]);
        if (!gone) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(gone) << "the pill stayed on screen";
}

// sway tells which output holds the focused window: the pill goes there.
TEST_F(WaylandPillOnSway, TheMonitorOfTheFocusedWindow) {
    auto swaymsg = [&](const std::string& command) {
        ChildProcess message({"swaymsg", command}, environment);
        EXPECT_EQ(message.waitExit(10s), 0) << message.readAllStderr();
    };
    // The output has to be focused before the pill is asked for, since the focus decides where it
    // shows.
    swaymsg("focus output HEADLESS-2");
    pill("recording");
    bool shown = false;
    for (int attempt = 0; attempt < 50 && !shown; ++attempt) {
        // The second monitor begins where the first ends, at x = 1920, so the pill's left edge is
        // expected at 2782.
        const std::vector<Pixel> shot = grab(environment, 1920 + kPillX, kPillY, 196, 42);
        shown = !shot.empty() && isPillBackground(shot[21 * 196 + 100]);
        if (!shown) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(shown) << "no pill at the bottom centre of the second monitor";
    pill("hidden");
    // Gives the focus back, so that a later test on the same sway finds the pill on the first
    // monitor.
    swaymsg("focus output HEADLESS-1");
}

TEST_F(WaylandPillOnSway, TheDotPulses) {
    pill("recording");
    std::set<int> reds;
    for (int attempt = 0; attempt < 30; ++attempt) {
        const std::vector<Pixel> dot = grab(environment, kPillX + 22, kPillY + 21, 1, 1);
        // Steps of 16 keep tiny differences from counting: 200 and 207 both fall in step 12, 208
        // in step 13.
        if (!dot.empty()) reds.insert(dot[0].red / 16);
        std::this_thread::sleep_for(60ms);
    }
    EXPECT_GE(reds.size(), 3u) << "the dot kept one brightness";
}

// A window of this process beneath the pill: keys typed after the pill
// shows reach its entry, and a click on the pill reaches its button.
TEST_F(WaylandPill, TheWindowBeneathKeepsTheFocusAndTheClicks) {
    ASSERT_TRUE(testing::startGtkOnDesktop(desktop));
    auto input = testing::WaylandInput::open(desktop);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* entry = gtk_entry_new();
    GtkWidget* button = gtk_button_new_with_label("beneath");
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
    // The button expands to fill the maximised window below the entry, which puts it under the
    // pill at the bottom centre.
    gtk_box_pack_start(GTK_BOX(box), button, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    // The window must hold the focus before the pill shows, or the check that it kept it would
    // mean nothing.
    ASSERT_TRUE(testing::pumpGtkUntil([&] { return gtk_window_is_active(GTK_WINDOW(window)); }, 10s));
    gtk_widget_grab_focus(entry);
    int clicks = 0;
    // The swapped connection passes &clicks as the handler's first argument; the unary plus turns
    // the lambda into the plain function pointer that G_CALLBACK can cast.
    g_signal_connect_swapped(button, "clicked", G_CALLBACK(+[](int* n) { ++*n; }), &clicks);

    pill("recording");
    // The condition is never true, so this runs the GTK loop for the whole second.
    testing::pumpGtkUntil([] { return false; }, 1s);  // the pill maps meanwhile
    EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(window))) << "the pill took the focus";
    for (unsigned code : {KEY_O, KEY_K}) input->tap(code);
    EXPECT_TRUE(testing::pumpGtkUntil([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "ok"; }))
        << "the entry holds \"" << gtk_entry_get_text(GTK_ENTRY(entry)) << "\"";

    if (desktop.session() != "mutter") {  // on mutter the pill follows Xwayland's idea of the pointer
        input->moveTo(kPillX + 100, kPillY + 21);
        testing::pumpGtkUntil([] { return false; }, 200ms);
        input->button(true);
        input->button(false);
        EXPECT_TRUE(testing::pumpGtkUntil([&] { return clicks == 1; })) << "the click stopped at the pill";
    }
    pill("hidden");
    gtk_widget_destroy(window);
}

TEST_F(WaylandPillOnMutter, AnOverrideRedirectXwaylandWindow) {
    pill("recording");
    std::string info;
    for (int attempt = 0; attempt < 50; ++attempt) {
        ChildProcess tree({"xwininfo", "-root", "-tree"}, environment);
        tree.waitExit(10s);
        const std::string text = tree.readAllStdout();
        const auto at = text.find("\"hark\"");
        if (at != std::string::npos) {
            // Cuts the window's line from its start to the space after its id, as in "
            // 0x400003"; the substr from "0x" below then drops the indent.
            const std::string id = text.substr(text.rfind('\n', at) + 1, text.find(' ', text.find("0x", text.rfind('\n', at))) - text.rfind('\n', at) - 1);
            ChildProcess all({"xwininfo", "-all", "-id", id.substr(id.find("0x"))}, environment);
            all.waitExit(10s);
            info = all.readAllStdout();
            // A window can be in the tree before it is mapped, so the search goes on until it is
            // viewable. `info` keeps the last answer for the checks and their messages.
            if (info.find("IsViewable") != std::string::npos) break;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(info.find("Override Redirect State: yes"), std::string::npos) << info;
    EXPECT_NE(info.find("Width: 196"), std::string::npos) << info;
    EXPECT_NE(info.find("IsViewable"), std::string::npos) << info;
}

}  // namespace
}  // namespace hark
