// The pill on the virtual desktop (1920x1080, openbox, no compositor),
// driven through the process's "pill" command and checked on screen.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/child_process.h"
#include "support/desktop_env.h"
#include "support/pill_pixels.h"
#include "support/screenshot.h"
#include "support/x_error_trap.h"
// X11 headers define macros that clash with GoogleTest's names: last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace hark {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;
using testing::Rgb;
using testing::Screenshot;

using Place = testing::PillPlace;
using testing::isBluish;
using testing::isGreen;
using testing::isPillBackground;
using testing::isReddish;
using testing::isWhite;

// 1920x1080 at scale 1: centred, 24 above the bottom edge.
constexpr Place kBottomCentre{862, 1014, 196, 42, 1};

// Runs the real binary as a child process while the test holds its own X connection for pointer
// input, windows and screenshots. A test opens a green window first, then calls startHark, sends
// states with pill and reads pixels back. Green is the reference colour: where it shows, the pill
// is absent. The two connections are independent, so a reply does not prove that the screen has
// changed yet, and the screen helpers poll for it.
class PillOnScreen : public ::testing::Test {
protected:
    const testing::DesktopEnv& desktop = testing::requireDesktop();
    // Copied into the child when startHark runs, so a test that needs another variable must add it
    // before that call.
    std::vector<std::string> environment = testing::childEnvironment(desktop);
    Display* x = nullptr;
    std::unique_ptr<ChildProcess> hark;
    std::int64_t nextId = 1;

    void SetUp() override {
        x = XOpenDisplay(desktop.display().c_str());
        ASSERT_NE(x, nullptr);
        // The pill goes to the monitor under the pointer, so the pointer starts at a known place,
        // the middle of the screen and well away from the pill. XSync makes the server handle the
        // motion before the child starts.
        XTestFakeMotionEvent(x, -1, 960, 540, 0);
        XSync(x, False);
    }

    // Closing stdin is what asks the process to end. Both output streams must then be empty: each
    // reply was already read by pill, so leftover stdout means a message that no command asked
    // for. A test that ended the process itself resets the pointer and skips these checks.
    void TearDown() override {
        if (hark) {
            hark->closeStdin();
            EXPECT_EQ(hark->waitExit(10s), 0);
            EXPECT_EQ(hark->readAllStdout(), "");
            EXPECT_EQ(hark->readAllStderr(), "");
        }
        // Closing the connection destroys the windows the test made.
        if (x != nullptr) XCloseDisplay(x);
    }

    // Takes the ready line off stdout. If it stayed there, the first pill call would read it as
    // its reply. The assertions leave just this helper, not the test that called it.
    void startHark() {
        std::vector<std::string> arguments{HARK_BINARY, "--quiet"};
        hark = std::make_unique<ChildProcess>(arguments, environment);
        const std::optional<std::string> ready = hark->readLine(20s);
        ASSERT_TRUE(ready) << "no ready line: " << hark->readAllStderr();
        ASSERT_EQ(json::parse(*ready)["type"], "ready");
    }

    // Sends one command and waits for its one reply, so replies cannot get out of step with ids.
    // The whole object is compared, which makes an extra field or an error reply fail too.
    void pill(const json& arguments) {
        json command = arguments;
        command["id"] = nextId;
        command["cmd"] = "pill";
        // dump escapes line breaks inside strings, so a command stays on one line whatever its
        // label holds.
        ASSERT_TRUE(hark->writeStdin(command.dump() + "\n"));
        const std::optional<std::string> line = hark->readLine(10s);
        ASSERT_TRUE(line) << "no reply to " << command;
        EXPECT_EQ(json::parse(*line), json({{"type", "reply"}, {"id", nextId}, {"ok", true}}));
        ++nextId;
    }

    Window greenWindow(int left, int top, int width, int height) {
        return testing::greenWindow(x, left, top, width, height);
    }

    // The area around `place`, once `ready` holds for it (or after 5 s).
    Screenshot screenWhen(const Place& place, const std::function<bool(const Screenshot&)>& ready) {
        // Polls every 20 ms and returns the last picture even when the deadline passes, so callers
        // have to check the condition again on the result. The picture has a margin of 4 pixels on
        // each side because expectPillAt reads just outside the frame.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            Screenshot shot(x, place.x - 4, place.y - 4, place.width + 8, place.height + 8);
            if (ready(shot) || std::chrono::steady_clock::now() > deadline) return shot;
            std::this_thread::sleep_for(20ms);
        }
    }

    Screenshot screenWithPill(const Place& place) { return testing::screenWithPill(x, place); }

    // Counts within the label's frame, which is 150 by 20 application pixels at offset (38, 11).
    // At kBottomCentre that is columns 900 to 1049 and rows 1025 to 1044; the scale multiplies
    // offsets and size alike.
    int whitePixelsOfLabel(const Screenshot& shot, const Place& place) {
        int count = 0;
        for (int row = place.y + 11 * place.scale; row < place.y + 31 * place.scale; ++row) {
            for (int column = place.x + 38 * place.scale; column < place.x + 188 * place.scale; ++column) {
                count += isWhite(shot.at(column, row)) ? 1 : 0;
            }
        }
        return count;
    }

    // Checks the outline of the pill at `place` over the green beneath.
    void expectPillAt(const Screenshot& shot, const Place& place) {
        // Half of the 42 pixel height is 21, so middle is row 1035 at kBottomCentre. The round
        // ends reach the full width just there, while the top and bottom edges are sampled 30
        // pixels in from the sides, past the curve.
        const int s = place.scale;
        const int middle = place.y + 21 * s;
        EXPECT_TRUE(isPillBackground(shot.at(place.x + 30 * s, place.y + 1)));
        EXPECT_TRUE(isPillBackground(shot.at(place.x + place.width - 30 * s, place.y + place.height - 2)));
        EXPECT_TRUE(isPillBackground(shot.at(place.x + 2, middle)));
        EXPECT_TRUE(isPillBackground(shot.at(place.x + place.width - 3, middle)));
        // Round ends: the corners show what lies beneath.
        EXPECT_TRUE(isGreen(shot.at(place.x + 1, place.y + 1)));
        EXPECT_TRUE(isGreen(shot.at(place.x + place.width - 2, place.y + place.height - 2)));
        // Nothing outside the pill's frame.
        EXPECT_TRUE(isGreen(shot.at(place.x - 1, middle)));
        // x + width is the first column outside: 862 + 196 = 1058. The last column inside is 1057.
        EXPECT_TRUE(isGreen(shot.at(place.x + place.width, middle)));
        EXPECT_TRUE(isGreen(shot.at(place.x + place.width / 2, place.y - 1)));
        EXPECT_TRUE(isGreen(shot.at(place.x + place.width / 2, place.y + place.height)));
    }

    // The pill at `place` with its dot and a label of a few letters.
    void expectShownPill(const Place& place, bool (*dotColor)(Rgb), const std::string& name) {
        // Gathers the checks for a visible pill: outline, dot colour and label. The label
        // threshold grows with the area, 30 white pixels at scale 1 and 120 at scale 2. The
        // picture is saved when the test has failed anywhere so far, not just in here.
        const Screenshot shot = screenWithPill(place);
        expectPillAt(shot, place);
        const Rgb dot = shot.at(place.dotX(), place.dotY());
        EXPECT_TRUE(dotColor(dot)) << dot.red << "," << dot.green << "," << dot.blue;
        EXPECT_GT(whitePixelsOfLabel(shot, place), 30 * place.scale * place.scale);
        if (HasFailure()) shot.savePpm(::testing::TempDir() + "pill_" + name + ".ppm");
    }

    // A 32-bit property of the root window, as longs.
    std::vector<long> rootProperty(const char* name, Atom type, long count) {
        // Returns an empty vector when the property is missing or has another type, since the item
        // count is then 0. Xlib hands out 32-bit items as an array of long even where long has 64
        // bits, hence the cast to long and not to a 32-bit type.
        Atom actualType = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, name, False), 0, count, False, type,
                               &actualType, &format, &items, &after, &data) == Success &&
            data != nullptr) {
            const auto* longs = reinterpret_cast<long*>(data);
            values.assign(longs, longs + items);
            XFree(data);
        }
        return values;
    }

    // The window manager publishes this on the root window. It is separate from the X input focus,
    // so the focus test checks both.
    Window activeWindow() {
        const std::vector<long> active = rootProperty("_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
        return active.empty() ? None : Window(active[0]);
    }

    // Four values are read, the x, y, width and height of the first virtual desktop's work area.
    std::vector<long> workArea() { return rootProperty("_NET_WORKAREA", XA_CARDINAL, 4); }
};

TEST_F(PillOnScreen, RecordingShowsAtTheBottomCentreWithARedDotAndItsLabel) {
    greenWindow(0, 900, 1920, 180);
    startHark();
    pill({{"state", "recording"}, {"label", "Listening"}});
    expectShownPill(kBottomCentre, isReddish, "recording");
}

TEST_F(PillOnScreen, TranscribingShowsABlueDot) {
    greenWindow(0, 900, 1920, 180);
    startHark();
    pill({{"state", "transcribing"}, {"label", "Transcribing"}});
    expectShownPill(kBottomCentre, isBluish, "transcribing");
}

// One process goes through several labels in a row, each replacing the text of a pill that is
// already on screen. Colours and positions stay the same, so just the label's frame has to be
// examined.
TEST_F(PillOnScreen, LabelIsEmptyWithoutOneAndCutAtItsFrameWhenLong) {
    greenWindow(0, 900, 1920, 180);
    startHark();
    // A number is not a string and counts as no label. The pill itself must still appear, with no
    // white pixel in the label's frame.
    pill({{"state", "transcribing"}, {"label", 12}});
    Screenshot shot = screenWithPill(kBottomCentre);
    EXPECT_EQ(whitePixelsOfLabel(shot, kBottomCentre), 0);

    // A NUL character does not cut the label short.
    pill({{"state", "transcribing"}, {"label", std::string("\0Listening", 10)}});
    // The length of 10 covers the NUL and the nine letters; built from the literal alone, the
    // string would have been empty.
    shot = screenWhen(kBottomCentre, [&](const Screenshot& s) { return whitePixelsOfLabel(s, kBottomCentre) > 30; });
    EXPECT_GT(whitePixelsOfLabel(shot, kBottomCentre), 30);

    pill({{"state", "transcribing"}, {"label", std::string(200, 'W')}});
    // Columns are scanned from left to right, so the last one stored is the rightmost. Without any
    // white pixel the result is 0, which is below the threshold that the wait uses.
    auto rightmostWhite = [&](const Screenshot& s) {
        int rightmost = 0;
        for (int column = kBottomCentre.x + 38; column < kBottomCentre.x + 188; ++column) {
            for (int row = kBottomCentre.y + 11; row < kBottomCentre.y + 31; ++row) {
                if (isWhite(s.at(column, row))) rightmost = column;
            }
        }
        return rightmost;
    };
    // Far wider than the label's 150 pixels, where the previous text ended.
    shot = screenWhen(kBottomCentre, [&](const Screenshot& s) { return rightmostWhite(s) > kBottomCentre.x + 170; });
    const int rightmost = rightmostWhite(shot);
    // Stops here if the long text never arrived, because the ellipsis checks below take their
    // columns from this value. The threshold is column 1032, and the label's frame ends before
    // 1050.
    ASSERT_GT(rightmost, kBottomCentre.x + 170);
    // It ends in an ellipsis: the rightmost white pixels are its dots, low
    // on the line, where a cut "W" would reach up to the top of the line.
    for (int column = rightmost - 2; column <= rightmost; ++column) {
        // Only the upper half of the label's frame is read, rows 1025 to 1034.
        for (int row = kBottomCentre.y + 11; row < kBottomCentre.y + 21; ++row) {
            EXPECT_FALSE(isWhite(shot.at(column, row))) << column << "," << row;
        }
    }
    // Between the label's frame and the round end only the background shows.
    for (int row = kBottomCentre.y + 11; row < kBottomCentre.y + 31; ++row) {
        for (int column = kBottomCentre.x + 188; column < kBottomCentre.x + 194; ++column) {
            EXPECT_TRUE(isPillBackground(shot.at(column, row))) << column << "," << row;
        }
    }

    // Right-to-left text renders too.
    pill({{"state", "transcribing"}, {"label", "שלום עולם"}});
    shot = screenWhen(kBottomCentre, [&](const Screenshot& s) { return whitePixelsOfLabel(s, kBottomCentre) > 30; });
    EXPECT_GT(whitePixelsOfLabel(shot, kBottomCentre), 30);

    // And emoji, in their own colours.
    auto colourfulPixelsOfLabel = [&](const Screenshot& s) {
        int count = 0;
        for (int row = kBottomCentre.y + 11; row < kBottomCentre.y + 31; ++row) {
            for (int column = kBottomCentre.x + 38; column < kBottomCentre.x + 188; ++column) {
                const Rgb pixel = s.at(column, row);
                // The spread between the strongest and weakest channel tells colour from grey.
                // White text gives 255 - 255 = 0 and does not count, while a yellow of (250, 200,
                // 40) gives 210 and does.
                const int high = std::max({pixel.red, pixel.green, pixel.blue});
                const int low = std::min({pixel.red, pixel.green, pixel.blue});
                count += high - low > 80 ? 1 : 0;
            }
        }
        return count;
    };
    pill({{"state", "transcribing"}, {"label", "😀🎉"}});
    shot = screenWhen(kBottomCentre, [&](const Screenshot& s) { return colourfulPixelsOfLabel(s) > 30; });
    EXPECT_GT(colourfulPixelsOfLabel(shot), 30);
    if (HasFailure()) shot.savePpm(::testing::TempDir() + "pill_label.ppm");
}

TEST_F(PillOnScreen, HideTakesItOffTheScreen) {
    greenWindow(0, 900, 1920, 180);
    startHark();
    pill({{"state", "idle"}});  // hidden before it was ever shown
    pill({{"state", "recording"}});
    // Waits until the pill is really visible. Otherwise the green that the next wait looks for
    // would be found before the pill had been drawn at all.
    screenWithPill(kBottomCentre);
    // States are matched with their case, so the capital letter makes this an unknown state, which
    // hides.
    pill({{"state", "Recording"}});
    const Screenshot shot = screenWhen(kBottomCentre, [](const Screenshot& s) {
        return isGreen(s.at(kBottomCentre.dotX(), kBottomCentre.dotY()));
    });
    // Samples the row through the dot over the full width: 196 / 7 gives 28 columns, from 862 to
    // 1051.
    for (int column = kBottomCentre.x; column < kBottomCentre.x + kBottomCentre.width; column += 7) {
        EXPECT_TRUE(isGreen(shot.at(column, kBottomCentre.dotY()))) << column;
    }
}

TEST_F(PillOnScreen, TheDotPulsesWhileRecordingAndIsSteadyWhileTranscribing) {
    greenWindow(0, 900, 1920, 180);
    startHark();
    const Place dot{kBottomCentre.dotX(), kBottomCentre.dotY(), 1, 1, 1};
    // Collects the red channel of one pixel about every 40 ms for the given time. Each sample is a
    // fresh capture of a single pixel, which keeps the rate up.
    auto dotReds = [&](std::chrono::milliseconds span) {
        std::vector<int> reds;
        for (const auto end = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < end;) {
            reds.push_back(Screenshot(x, dot.x, dot.y, 1, 1).at(dot.x, dot.y).red);
            std::this_thread::sleep_for(40ms);
        }
        return reds;
    };

    pill({{"state", "recording"}});
    screenWithPill(kBottomCentre);
    // 1300 ms is longer than two runs of the 0.6 s pulse, so the bright and the dim end both fall
    // within it wherever sampling starts.
    const std::vector<int> pulsing = dotReds(1300ms);
    const auto [low, high] = std::minmax_element(pulsing.begin(), pulsing.end());
    EXPECT_GT(*high - *low, 80) << "the dot's opacity did not change";

    pill({{"state", "transcribing"}});
    // Sampling must not begin before the dot is blue, or a last red value would count as a change.
    // The comparison below is exact: a pulse still running would alter the red channel within the
    // 700 ms.
    screenWhen(kBottomCentre, [&](const Screenshot& s) { return isBluish(s.at(dot.x, dot.y)); });
    const std::vector<int> steady = dotReds(700ms);
    EXPECT_EQ(*std::min_element(steady.begin(), steady.end()), *std::max_element(steady.begin(), steady.end()));
}

TEST_F(PillOnScreen, ClicksReachTheWindowBeneathAndTheFocusStays) {
    const Window beneath = greenWindow(0, 900, 1920, 180);

    // A managed window that has the focus.
    const Window focused = XCreateSimpleWindow(x, DefaultRootWindow(x), 100, 100, 300, 200, 0, 0, 0xffffff);
    XMapWindow(x, focused);
    XSync(x, False);
    {
        // Focusing a window that is not viewable yet raises BadMatch, and Xlib's default handler
        // would end the test process. The window manager maps the window in its own time, so the
        // request is repeated until the window is active.
        testing::XErrorTrap notViewableYet(x);
        for (auto deadline = std::chrono::steady_clock::now() + 5s;
             activeWindow() != focused && std::chrono::steady_clock::now() < deadline;) {
            XSetInputFocus(x, focused, RevertToParent, CurrentTime);
            XSync(x, False);
            std::this_thread::sleep_for(50ms);
        }
    }
    ASSERT_EQ(activeWindow(), focused);
    Window focusBefore = None;
    int revert = 0;
    // Keeps the input focus as the server sees it, to be compared after the pill has been shown.
    XGetInputFocus(x, &focusBefore, &revert);

    startHark();
    pill({{"state", "recording"}, {"label", "Listening"}});
    screenWithPill(kBottomCentre);
    // The second show meets a panel that is already visible, so raising it again must leave the
    // focus alone as well.
    pill({{"state", "transcribing"}, {"label", "Listening"}});
    screenWithPill(kBottomCentre);

    Window focusAfter = None;
    XGetInputFocus(x, &focusAfter, &revert);
    EXPECT_EQ(focusAfter, focusBefore);
    EXPECT_EQ(activeWindow(), focused);

    // Aims 40 pixels to the right of the dot, on the pill itself. The release follows the press so
    // that no button stays held down for later tests.
    XTestFakeMotionEvent(x, -1, kBottomCentre.dotX() + 40, kBottomCentre.dotY(), 0);
    XTestFakeButtonEvent(x, 1, True, 0);
    XTestFakeButtonEvent(x, 1, False, 0);
    XSync(x, False);
    XEvent event{};
    bool clicked = false;
    for (auto deadline = std::chrono::steady_clock::now() + 5s; !clicked && std::chrono::steady_clock::now() < deadline;) {
        // Returns at once when no press is queued, so the loop can honour its deadline;
        // XWindowEvent would block.
        clicked = XCheckWindowEvent(x, beneath, ButtonPressMask, &event);
        if (!clicked) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(clicked) << "the click did not reach the window beneath";
    // The root coordinates show that the press received is the one sent above.
    EXPECT_EQ(event.xbutton.x_root, kBottomCentre.dotX() + 40);
    EXPECT_EQ(event.xbutton.y_root, kBottomCentre.dotY());
}

TEST_F(PillOnScreen, DoubleScaleDoublesThePillInDevicePixels) {
    environment.push_back("GDK_SCALE=2");
    greenWindow(0, 800, 1920, 280);
    startHark();
    pill({{"state", "recording"}, {"label", "Listening"}});
    // 960x540 application pixels: (382, 474) of 196x42, twice that on screen.
    const Place doubled{764, 948, 392, 84, 2};
    expectShownPill(doubled, isReddish, "scale2");
}

// The label is 14 application pixels high whatever the font DPI setting.
TEST_F(PillOnScreen, TheLabelsSizeDoesNotFollowTheFontDpi) {
    greenWindow(0, 900, 1920, 180);
    std::vector<int> whitePixels;
    // Each setting needs its own process, since the environment is fixed at start. The first
    // process must have exited before the second draws at the same place, and pop_back restores
    // the environment for the next round.
    for (const char* dpiScale : {"1", "2"}) {
        environment.push_back(std::string("GDK_DPI_SCALE=") + dpiScale);
        startHark();
        pill({{"state", "transcribing"}, {"label", "Listening"}});
        const Screenshot shot = screenWhen(
            kBottomCentre, [&](const Screenshot& s) { return whitePixelsOfLabel(s, kBottomCentre) > 30; });
        whitePixels.push_back(whitePixelsOfLabel(shot, kBottomCentre));
        hark->closeStdin();
        ASSERT_EQ(hark->waitExit(10s), 0);
        // Already ended and checked, so TearDown must not find it again.
        hark.reset();
        environment.pop_back();
    }
    EXPECT_GT(whitePixels[0], 30);
    EXPECT_EQ(whitePixels[1], whitePixels[0]);
}

TEST_F(PillOnScreen, SitsAboveABottomPanelThatReservesAStrut) {
    greenWindow(0, 700, 1920, 380);
    // A dock along the bottom edge, 100 pixels high.
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x0000ff;
    const Window dock = XCreateWindow(x, DefaultRootWindow(x), 0, 980, 1920, 100, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWBackPixel, &attributes);
    const Atom dockType = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(x, dock, XInternAtom(x, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dockType), 1);
    // The order is left, right, top, bottom, then a start and end pair for each side. Index 3
    // reserves 100 pixels at the bottom, and the last pair spreads them over columns 0 to 1919.
    // Xlib expects long for 32-bit items here too.
    const long strut[12] = {0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 1919};
    XChangeProperty(x, dock, XInternAtom(x, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 12);
    // Mapped only after both properties are set, so the window manager already finds a dock with a
    // strut when it takes the window over.
    XMapWindow(x, dock);
    XSync(x, False);
    // The reservation takes effect once the window manager has worked it out: 1080 - 100 = 980
    // rows remain. Starting earlier could place the pill by the old area.
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         workArea() != std::vector<long>{0, 0, 1920, 980} && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(workArea(), (std::vector<long>{0, 0, 1920, 980}));

    startHark();
    pill({{"state", "recording"}});
    // 980 - 24 - 42 = 914, exactly 100 higher than without the dock.
    const Place abovePanel{862, 914, 196, 42, 1};
    const Screenshot shot = screenWithPill(abovePanel);
    expectPillAt(shot, abovePanel);
}

TEST_F(PillOnScreen, WithACompositorTheBackgroundIsTranslucent) {
    greenWindow(0, 900, 1920, 180);
    ChildProcess compositor({"xcompmgr"}, environment);
    // By convention a compositing manager for screen 0 owns this selection, so an owner means that
    // translucency is available. The process is started after that, and its first show is already
    // composited.
    const Atom manager = XInternAtom(x, "_NET_WM_CM_S0", False);
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         XGetSelectionOwner(x, manager) == None && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(XGetSelectionOwner(x, manager), None) << "xcompmgr did not start";

    startHark();
    pill({{"state", "transcribing"}, {"label", "Transcribing"}});
    // The dark background lets some of the green through.
    auto blended = [](Rgb pixel) { return pixel.green > pixel.red + 20 && pixel.green < 150 && pixel.red < 60; };
    // The sample lies 30 pixels in and 3 down, past the round end and above the label. An opaque
    // dark background has about as much red as green and fails the first comparison; the bare
    // green window is too bright for the limit of 150.
    const Screenshot shot = screenWhen(kBottomCentre, [&](const Screenshot& s) {
        return blended(s.at(kBottomCentre.x + 30, kBottomCentre.y + 3));
    });
    const Rgb background = shot.at(kBottomCentre.x + 30, kBottomCentre.y + 3);
    EXPECT_TRUE(blended(background)) << background.red << "," << background.green << "," << background.blue;
    EXPECT_TRUE(isGreen(shot.at(kBottomCentre.x + 1, kBottomCentre.y + 1)));
    EXPECT_TRUE(isBluish(shot.at(kBottomCentre.dotX(), kBottomCentre.dotY())));
    EXPECT_GT(whitePixelsOfLabel(shot, kBottomCentre), 30);
    if (HasFailure()) shot.savePpm(::testing::TempDir() + "pill_composited.ppm");

    // Without the compositor the pill turns opaque again, round ends kept.
    compositor.sendSignal(SIGTERM);
    // With its exit the compositor's X connection closes and the selection loses its owner, so the
    // pictures that follow are uncomposited.
    ASSERT_TRUE(compositor.waitExit(5s));
    expectPillAt(screenWithPill(kBottomCentre), kBottomCentre);
}

}  // namespace
}  // namespace hark
