// The Wayland clipboard and paste chord on a real compositor (sway, KWin or
// mutter, named by HARK_TEST_SESSION; the test runs in that session's
// environment) against real clients: a GTK 3 entry and text view, wl-paste,
// foot and xfce4-terminal.
#include <gtest/gtest.h>
#include <glib.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "platform/linux/a11y/atspi_accessibility.h"
#include "platform/linux/a11y/atspi_frontmost.h"
#include "platform/linux/clipboard/data_control_pasteboard.h"
#include "platform/linux/clipboard/mutter_pasteboard.h"
#include "platform/linux/keystroke/fake_input_poster.h"
#include "platform/linux/keystroke/focused_terminal.h"
#include "platform/linux/keystroke/mutter_keystroke_poster.h"
#include "platform/linux/keystroke/sway_focus.h"
#include "platform/linux/keystroke/terminal_classes.h"
#include "platform/linux/keystroke/virtual_keyboard_poster.h"
#include "platform/linux/wayland/mutter_remote_desktop.h"
#include "platform/clipboard/pasteboard_contract.h"
#include "support/child_process.h"
#include "support/data_control_owner.h"
#include "support/desktop_env.h"
#include "support/kwin_fake_input.h"
#include "support/kwin_layout.h"
#include "support/mutter_clipboard_owner.h"
#include "support/mutter_clipboard_reader.h"
#include "support/wayland_input.h"
#include "support/wayland_keyboard.h"

extern char** environ;

namespace hark {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::DataControlOwner;
using testing::PasteboardContract;
using testing::WaylandKeyboard;

// The session of the test desktop ($HARK_DESKTOP_DIR, whose environment
// this process takes over), else of the environment the test runs in.
std::string session() {
    static const bool entered = [] {
        if (std::optional<testing::DesktopEnv> desktop = testing::currentDesktop()) {
            for (const std::string& name : desktop->unset) unsetenv(name.c_str());
            for (const auto& [name, value] : desktop->variables) setenv(name.c_str(), value.c_str(), 1);
        }
        return true;
    }();
    const char* name = entered ? std::getenv("HARK_TEST_SESSION") : nullptr;
    return name ? name : "";
}

std::vector<std::string> environment(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) result.emplace_back(*entry);
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

// Runs the main loop (the pasteboard's and poster's connections) until
// `done`; false if `limit` passed first.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// What wl-paste reads of one type, byte-exact.
std::string wlPaste(const std::string& type) {
    ChildProcess paste({"wl-paste", "--no-newline", "--type", type}, environment());
    // Serve our own content while wl-paste reads it.
    pumpUntil([&] { return paste.waitExit(0ms).has_value(); }, 20s);
    return paste.readAllStdout();
}

std::string randomBytes(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

// The GTK window pasted into, focused on its entry; `accessible`: on the
// accessibility bus, as applications are by default.
class PasteTarget {
public:
    explicit PasteTarget(bool accessible = false)
        : app_({"/usr/bin/python3", HARK_SOURCE_DIR "/tests/support/gtk_paste_target.py"},
               environment(accessible ? std::vector<std::string>{"GDK_BACKEND=wayland"}
                                      : std::vector<std::string>{"GDK_BACKEND=wayland", "NO_AT_BRIDGE=1"})) {
        ready_ = app_.readLine(15s) == std::optional<std::string>("ready");
    }
    bool ready() const { return ready_; }
    void focus(const std::string& widget) {
        app_.writeStdin("focus " + widget + "\n");
        app_.readLine(5s);
    }
    std::string text() {
        app_.writeStdin("text\n");
        const std::optional<std::string> line = app_.readLine(5s);
        if (!line || !line->starts_with("text ")) return "<no answer>";
        // The helper prints JSON; the tests paste ASCII without escapes.
        return line->substr(6, line->size() - 7);
    }
    void signal(int number) { app_.sendSignal(number); }
    void clear() {
        app_.writeStdin("clear\n");
        app_.readLine(5s);
    }
    void copy(const std::string& text) {
        app_.writeStdin("copy " + text + "\n");
        app_.readLine(5s);
    }
    // Waits until the focused widget shows `expected`.
    bool shows(const std::string& expected) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            if (text() == expected) return true;
            pumpUntil([] { return false; }, 20ms);
        }
        return false;
    }

private:
    ChildProcess app_;
    bool ready_ = false;
};

class WaylandClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        if (session() != "sway" && session() != "kwin" && session() != "mutter") {
            GTEST_SKIP() << "needs HARK_TEST_SESSION sway, kwin or mutter";
        }
        // As in the process: readers may close their pipes mid-transfer.
        std::signal(SIGPIPE, SIG_IGN);
        if (session() == "sway") {
            // The seat gains its keyboard with the first one: the user's.
            keyboard_ = std::make_unique<WaylandKeyboard>(layout());
            keyboard_->tap(KEY_LEFTSHIFT);
        }
        if (session() == "kwin") {
            testing::allowKwinFakeInput(testing::requireDesktop(), std::filesystem::read_symlink("/proc/self/exe"));
            // The user's keyboard is KWin's own, with the user's layouts;
            // the user's keys come through fake input.
            ASSERT_TRUE(useKwinLayout(layout())) << "KWin did not take the layout " << layout();
            input_ = testing::WaylandInput::open(testing::requireDesktop());
        }
        // The terminal test the process uses on each compositor.
        if (session() == "sway") {
            focusedIsTerminal_ = &swayFocusIsTerminal;
        } else {
            accessibility_ = std::make_unique<AtspiAccessibility>(
                std::make_unique<AtspiFrontmost>(AtspiAccessibility::kCallTimeoutMs));
            focusedIsTerminal_ = [this] { return frontmostIsTerminal(*accessibility_); };
        }
        if (session() == "mutter") {
            gnome_ = MutterRemoteDesktop::start();
            ASSERT_TRUE(gnome_);
            pasteboard_ = std::make_unique<MutterPasteboard>(*gnome_);
            poster_ = std::make_unique<MutterKeystrokePoster>(*gnome_, focusedIsTerminal_);
            // The seat gains its keyboard with the first key.
            gnome_->keysym(XKB_KEY_Shift_L, true);
            gnome_->keysym(XKB_KEY_Shift_L, false);
            // The user's keys: a RemoteDesktop session of their own. mutter
            // without GNOME Shell keeps the layouts it started with (the
            // system's, from localed): a layout is tested where the
            // desktop was started with it.
            input_ = testing::WaylandInput::open(testing::requireDesktop());
            startedWithLayout_ = testing::compositorKeymapNames(testing::requireDesktop(), layout());
        } else {
            auto dataControl = DataControlPasteboard::connect(HARK_BINARY);
            ASSERT_TRUE(dataControl);
            dataControl_ = dataControl.get();
            pasteboard_ = std::move(dataControl);
            if (session() == "sway") {
                poster_ = VirtualKeyboardPoster::connect(focusedIsTerminal_);
            } else {
                poster_ = FakeInputPoster::connect(focusedIsTerminal_);
            }
        }
        ASSERT_TRUE(poster_) << "no paste keystroke on " << session();
        pasteboard_->setFetchHandler([this](std::int64_t) { ++requests_; });
    }



    void TearDown() override {
        if (kwinLayout_ != "us") useKwinLayout("us");
    }

    virtual std::string layout() const { return "us"; }

    bool useKwinLayout(const std::string& layouts) {
        kwinLayout_ = layouts;
        return testing::setKwinLayout(testing::requireDesktop(), layouts);
    }

    // A key of the user's keyboard: on sway the test's own virtual keyboard,
    // on KWin fake input into KWin's keyboard.
    void userKey(std::uint32_t code, bool down) {
        if (keyboard_) {
            down ? keyboard_->press(code) : keyboard_->release(code);
        } else if (input_) {
            input_->key(code, down);
        }
    }

    // Writes the three flavours in one item, as a delivery does, and pastes
    // them; true once the application asked for the content.
    bool deliver(const std::string& text, std::chrono::milliseconds limit = 10s) {
        pasteboard_->clearContents();
        pasteboard_->writeItems({{{std::string(kPasteboardTypeHtml), "<b>" + text + "</b>"},
                                  {std::string(kPasteboardTypeRtf), "{\\rtf1 " + text + "}"},
                                  {std::string(kPasteboardTypeString), text}}});
        const std::int64_t requests = requests_;
        poster_->postPasteChord();
        return pumpUntil([&] { return requests_ > requests; }, limit);
    }

    std::unique_ptr<WaylandKeyboard> keyboard_;
    std::unique_ptr<Accessibility> accessibility_;
    TerminalTest focusedIsTerminal_;
    std::unique_ptr<testing::WaylandInput> input_;
    std::string kwinLayout_ = "us";
    bool startedWithLayout_ = true;
    std::unique_ptr<MutterRemoteDesktop> gnome_;
    std::unique_ptr<Pasteboard> pasteboard_;
    DataControlPasteboard* dataControl_ = nullptr;
    std::unique_ptr<KeystrokePoster> poster_;
    std::int64_t requests_ = 0;
};

// The user's clipboard is another client's: on sway and KWin a data-control
// owner, read back with wl-paste; on GNOME, where an unfocused client can
// neither own nor read the clipboard, a remote-desktop session of its own.
TEST_F(WaylandClipboard, SnapshotDeliverPasteRestoreByteExact) {
    PasteTarget target;
    ASSERT_TRUE(target.ready());
    const std::vector<DataControlOwner::Type> userTypes{
        {"text/plain;charset=utf-8", "the user's note \xc3\xa9"},
        {"text/html", "<i>the user's note</i>"},
        {"text/rtf", "{\\rtf1 the user's note}"},
        {"application/x-hark-binary", randomBytes(3 << 20)},
    };
    std::unique_ptr<DataControlOwner> owner;
    std::unique_ptr<testing::MutterClipboardOwner> gnomeOwner;
    std::function<std::string(const std::string&)> paste = wlPaste;
    if (gnome_) {
        gnomeOwner = std::make_unique<testing::MutterClipboardOwner>(userTypes, environment());
        // Our session hears of the new owner on its own time.
        ASSERT_TRUE(pumpUntil([&] { return gnome_->ownerTypes().size() == userTypes.size(); }));
        paste = [&](const std::string& type) { return gnomeOwner->read(type).value_or("<refused>"); };
    } else {
        owner = std::make_unique<DataControlOwner>(userTypes);
    }
    std::vector<PasteboardItem> snapshot = pasteboard_->items();
    ASSERT_EQ(snapshot.size(), 1u);
    ASSERT_EQ(snapshot[0].types.size(), userTypes.size());
    for (std::size_t i = 0; i < userTypes.size(); ++i) {
        EXPECT_EQ(snapshot[0].types[i].first, userTypes[i].mimeType);
        EXPECT_TRUE(snapshot[0].types[i].second == userTypes[i].bytes) << userTypes[i].mimeType;
    }

    ASSERT_TRUE(deliver("dictated words"));
    EXPECT_TRUE(target.shows("dictated words"));
    EXPECT_TRUE(owner ? owner->replaced() : pumpUntil([&] { return gnomeOwner->replaced(); }));
    for (const auto& [type, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"text/plain;charset=utf-8", "dictated words"},
             {"UTF8_STRING", "dictated words"},
             {"text/html", "<b>dictated words</b>"},
             {"text/rtf", "{\\rtf1 dictated words}"},
             {"application/rtf", "{\\rtf1 dictated words}"}}) {
        EXPECT_EQ(paste(type), bytes) << type;
    }
    // The user's application goes (on GNOME its process stays to read with).
    owner.reset();

    PasteboardItemData restore;
    for (auto& [type, bytes] : snapshot[0].types) restore.emplace_back(type, *bytes);
    pasteboard_->writeItems({restore});
    for (const DataControlOwner::Type& type : userTypes) {
        const std::string pasted = paste(type.mimeType);
        EXPECT_EQ(pasted.size(), type.bytes.size()) << type.mimeType;
        EXPECT_TRUE(pasted == type.bytes) << type.mimeType;
    }
    if (!dataControl_) return;

    // Served until another client copies; then that is the clipboard.
    const std::int64_t before = pasteboard_->changeCount();
    ChildProcess copy({"wl-copy", "--foreground", "copied later"}, environment());
    EXPECT_TRUE(pumpUntil([&] { return pasteboard_->changeCount() != before; }));
    EXPECT_FALSE(dataControl_->ownsSelection());
    EXPECT_EQ(wlPaste("text/plain;charset=utf-8"), "copied later");
}

// Any compositor: the owner is a focused GTK application (on GNOME the
// only kind of client that may own the clipboard).
TEST_F(WaylandClipboard, ApplicationsClipboardComesBackAfterThePaste) {
    PasteTarget target;
    ASSERT_TRUE(target.ready());
    target.copy("user text");
    // The compositor tells of the new owner on its own time; until then the
    // owner may be an earlier one with the same text, but not with all of
    // GTK's types (mutter's own copy has one).
    const auto snapshotOf = [this] {
        std::vector<PasteboardItem> items = pasteboard_->items();
        if (items.empty()) return std::map<std::string, std::optional<std::string>>();
        return std::map<std::string, std::optional<std::string>>(items[0].types.begin(), items[0].types.end());
    };
    pumpUntil([&] { return snapshotOf()["UTF8_STRING"] == "user text"; });
    // Every snapshot has every text type the application offers, each read
    // whole (mutter serves one read at a time: reads at once lose some).
    std::vector<PasteboardItem> snapshot;
    for (int round = 0; round < 3; ++round) {
        snapshot = pasteboard_->items();
        ASSERT_FALSE(snapshot.empty());
        std::map<std::string, std::optional<std::string>> read(snapshot[0].types.begin(), snapshot[0].types.end());
        for (const char* type : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING", "TEXT"}) {
            EXPECT_EQ(read[type], "user text") << type;
        }
    }

    ASSERT_TRUE(deliver("dictated"));
    EXPECT_TRUE(target.shows("dictated"));
    PasteboardItemData restore;
    for (auto& [type, bytes] : snapshot[0].types) {
        if (bytes) restore.emplace_back(type, *bytes);
    }
    pasteboard_->writeItems({restore});
    target.clear();
    const std::int64_t requests = requests_;
    poster_->postPasteChord();
    EXPECT_TRUE(pumpUntil([&] { return requests_ > requests; }));
    EXPECT_TRUE(target.shows("user text"));
}

// Only an application asking for the content counts as the paste taken:
// not mutter's own copy of each new owner's text.
TEST_F(WaylandClipboard, WritingAloneIsNoFetch) {
    pasteboard_->clearContents();
    pasteboard_->writeItems({{{std::string(kPasteboardTypeString), "written"}}});
    pumpUntil([] { return false; }, 500ms);
    EXPECT_EQ(requests_, 0);
}

// Other clients owning and reading the clipboard beside ours: data-control
// (sway and KWin; on mutter an unfocused client can do neither).
class WaylandDataControl : public WaylandClipboard {
protected:
    void SetUp() override {
        WaylandClipboard::SetUp();
        if (!HasFatalFailure() && !dataControl_) {
            GTEST_SKIP() << "other clients owning or reading the clipboard need data-control";
        }
    }
};

TEST_F(WaylandDataControl, SilentAndStalledTypesLoseOnlyThemselves) {
    DataControlOwner owner({{"text/plain;charset=utf-8", "kept"},
                            {"text/html", "<p>late</p>", 1500ms},
                            {"application/x-stalled", "", 0ms, true},
                            {"TARGETS", "meta"},
                            {"text/rtf", "{\\rtf1 kept}"}});
    const std::vector<PasteboardItem> first = pasteboard_->items();
    ASSERT_EQ(first.size(), 1u);
    std::map<std::string, std::optional<std::string>> read(first[0].types.begin(), first[0].types.end());
    EXPECT_EQ(read.count("TARGETS"), 0u);
    EXPECT_EQ(read["text/plain;charset=utf-8"], "kept");
    EXPECT_EQ(read["text/rtf"], "{\\rtf1 kept}");
    EXPECT_EQ(read["text/html"], std::nullopt);
    EXPECT_EQ(read["application/x-stalled"], std::nullopt);

    // Nothing of that read reaches the next one.
    DataControlOwner next({{"text/plain;charset=utf-8", "next"}, {"text/html", "<p>next</p>"}});
    const std::vector<PasteboardItem> second = pasteboard_->items();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].types,
              (std::vector<std::pair<std::string, std::optional<std::string>>>{
                  {"text/plain;charset=utf-8", "next"}, {"text/html", "<p>next</p>"}}));
}

TEST_F(WaylandDataControl, ClearGivesUpOnlyItsOwnSelection) {
    pasteboard_->writeItems({{{std::string(kPasteboardTypeString), "ours"}}});
    DataControlOwner other(std::vector<DataControlOwner::Type>{{"text/plain;charset=utf-8", "theirs"}});
    pasteboard_->clearContents();
    EXPECT_EQ(wlPaste("text/plain;charset=utf-8"), "theirs");
}

TEST_F(WaylandDataControl, EveryRequestIsAFetchOfTheContentItWasWrittenUnder) {
    std::vector<std::int64_t> fetched;
    pasteboard_->setFetchHandler([&](std::int64_t changeCount) { fetched.push_back(changeCount); });
    pasteboard_->writeItems({{{std::string(kPasteboardTypeString), "first"}}});
    const std::int64_t written = pasteboard_->changeCount();
    EXPECT_EQ(wlPaste("text/plain"), "first");
    EXPECT_EQ(wlPaste("UTF8_STRING"), "first");
    EXPECT_EQ(fetched, (std::vector<std::int64_t>{written, written}));
    pasteboard_->setFetchHandler({});
    EXPECT_EQ(wlPaste("text/plain"), "first");
    EXPECT_EQ(fetched.size(), 2u);
}

TEST_F(WaylandClipboard, QuickPastesEachTakenInOrder) {
    PasteTarget target;
    ASSERT_TRUE(target.ready());
    target.focus("textview");
    std::string expected;
    for (int i = 0; i < 5; ++i) {
        const std::string text = "[" + std::to_string(i) + "]";
        ASSERT_TRUE(deliver(text)) << text;
        // The delivery's settle after the request: GTK 3 drops a read still
        // in flight when the offer is replaced (80 ms lost one of five
        // pastes in one of five runs here).
        pumpUntil([] { return false; }, 250ms);
        expected += text;
    }
    EXPECT_TRUE(target.shows(expected)) << target.text();
}

TEST_F(WaylandDataControl, ContentOutlivesTheProcessUntilAnotherCopy) {
    pasteboard_->writeItems({{{std::string(kPasteboardTypeString), "kept after exit"},
                              {std::string(kPasteboardTypeHtml), "<b>kept</b>"}}});
    const pid_t keeper = dataControl_->startKeeper();
    ASSERT_GT(keeper, 0);
    dataControl_ = nullptr;
    pasteboard_.reset();
    EXPECT_EQ(wlPaste("text/plain;charset=utf-8"), "kept after exit");
    EXPECT_EQ(wlPaste("text/html"), "<b>kept</b>");
    // It ends once another client copies.
    ChildProcess copy({"wl-copy", "--foreground", "newer"}, environment());
    int status = 0;
    EXPECT_TRUE(pumpUntil([&] { return waitpid(keeper, &status, WNOHANG) == keeper; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(wlPaste("text/plain;charset=utf-8"), "newer");
}

TEST_F(WaylandDataControl, NoKeeperWhenAnotherClientOwns) {
    pasteboard_->writeItems({{{std::string(kPasteboardTypeString), "ours"}}});
    DataControlOwner other(std::vector<DataControlOwner::Type>{{"text/plain;charset=utf-8", "theirs"}});
    EXPECT_EQ(dataControl_->startKeeper(), 0);
}

// A terminal, and the compositors where the process tells it apart: sway by
// the focused window's app id, the others through the accessibility tree
// (foot has no accessibility there, and gets Control+V).
struct Terminal {
    const char* name;
    std::vector<std::string> sessions;
    // The command line running `shell` in the terminal, natively on Wayland.
    std::vector<std::string> (*command)(const std::string& shell);
};

std::ostream& operator<<(std::ostream& out, const Terminal& terminal) { return out << terminal.name; }

const Terminal kTerminals[] = {
    {"foot", {"sway"},
     [](const std::string& shell) { return std::vector<std::string>{"foot", "--app-id", "foot", "sh", "-c", shell}; }},
    // A VTE terminal of its own (no server shared with other tests).
    {"xfce4_terminal", {"sway", "kwin", "mutter"},
     [](const std::string& shell) {
         return std::vector<std::string>{"xfce4-terminal", "--disable-server", "-x", "sh", "-c", shell};
     }},
};

// A terminal, alone or beside a stopped application on the accessibility
// bus (asked before the terminal, it costs its timeout, not the paste).
class WaylandTerminals : public WaylandClipboard,
                         public ::testing::WithParamInterface<std::tuple<Terminal, bool>> {};

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The terminal's shell writes every byte the keys produce to a file: the
// paste's text for Control+Shift+V, a control character (0x16) or nothing
// for Control+V.
TEST_P(WaylandTerminals, TerminalGetsControlShiftV) {
    const auto& [terminal, besideStopped] = GetParam();
    if (std::find(terminal.sessions.begin(), terminal.sessions.end(), session()) == terminal.sessions.end()) {
        GTEST_SKIP() << terminal.name << " is not told apart on " << session();
    }
    if (besideStopped && !accessibility_) GTEST_SKIP() << "the accessibility tree is not asked on " << session();
    std::optional<PasteTarget> stopped;
    if (besideStopped) {
        stopped.emplace(true);
        ASSERT_TRUE(stopped->ready());
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("hark-terminal-" + std::to_string(getpid()) + "-" + terminal.name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path ready = dir / "ready";
    const std::filesystem::path out = dir / "out";
    // NO_AT_BRIDGE unset: the terminal is on the accessibility bus.
    std::vector<std::string> env;
    for (const std::string& entry : environment()) {
        if (!entry.starts_with("NO_AT_BRIDGE=")) env.push_back(entry);
    }
    env.push_back("GDK_BACKEND=wayland");
    ChildProcess app(terminal.command("stty raw -echo; : > " + ready.string() + "; exec cat > " + out.string()),
                     env);
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(ready); }, 20s)) << "the terminal did not start";
    EXPECT_TRUE(pumpUntil(focusedIsTerminal_, 10s)) << terminal.name << " not seen as the focused terminal";
    if (stopped) stopped->signal(SIGSTOP);

    const std::string text = "terminal-paste";
    const bool fetched = deliver(text);
    pumpUntil([&] { return contentsOf(out).size() >= text.size(); }, fetched ? 10s : 1s);
    EXPECT_TRUE(fetched) << "the terminal did not ask for the clipboard";
    EXPECT_EQ(contentsOf(out), text);
    if (stopped) stopped->signal(SIGCONT);
    std::filesystem::remove_all(dir);
}

// foot has no accessibility: nothing to stop beside it.
INSTANTIATE_TEST_SUITE_P(Terminals, WaylandTerminals,
                         ::testing::Values(std::tuple(kTerminals[0], false), std::tuple(kTerminals[1], false),
                                           std::tuple(kTerminals[1], true)),
                         [](const ::testing::TestParamInfo<std::tuple<Terminal, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_besideAStoppedApplication" : "");
                         });

// An application on the accessibility bus that is not a terminal still gets
// Control+V (a GTK 3 entry does not paste on Control+Shift+V).
TEST_F(WaylandClipboard, AccessibleEntryGetsControlV) {
    PasteTarget target(true);
    ASSERT_TRUE(target.ready());
    if (accessibility_) {
        EXPECT_TRUE(pumpUntil([&] { return accessibility_->frontmostApplication().has_value(); }))
            << "the entry's application not seen in the accessibility tree";
    }
    EXPECT_FALSE(focusedIsTerminal_());
    ASSERT_TRUE(deliver("entry text"));
    EXPECT_TRUE(target.shows("entry text"));
}

// The user's layouts, and what right Alt held with q types in each (empty
// where right Alt is Alt, which types nothing).
struct UsersLayout {
    const char* layouts;
    const char* rightAltQ;
};

class WaylandLayouts : public WaylandClipboard, public ::testing::WithParamInterface<UsersLayout> {
    std::string layout() const override { return GetParam().layouts; }
};

// Control and v found in the user's keymap: under "de" a us keycode for v
// would still be v, under "ru,us" the Russian group is the one in use.
TEST_P(WaylandLayouts, PastesUnderTheUsersLayout) {
    ASSERT_TRUE(keyboard_ || input_) << "no keyboard of the user's on " << session();
    if (!startedWithLayout_) GTEST_SKIP() << "mutter was not started with the layouts " << GetParam().layouts;
    PasteTarget target;
    ASSERT_TRUE(target.ready());
    userKey(KEY_LEFTSHIFT, true);  // the user's keyboard, last used
    userKey(KEY_LEFTSHIFT, false);
    ASSERT_TRUE(deliver("layout text"));
    EXPECT_TRUE(target.shows("layout text")) << target.text();
}

// The chord is Control+v alone while the user holds right Alt (the push-to-
// talk key, AltGr in "de").
TEST_P(WaylandLayouts, PastesWhileRightAltIsHeld) {
    ASSERT_TRUE(keyboard_ || input_) << "no keyboard of the user's on " << session();
    if (!startedWithLayout_) GTEST_SKIP() << "mutter was not started with the layouts " << GetParam().layouts;
    PasteTarget target;
    ASSERT_TRUE(target.ready());
    const std::string altQ = GetParam().rightAltQ;
    const auto typeQ = [&] {
        userKey(KEY_Q, true);
        userKey(KEY_Q, false);
    };
    userKey(KEY_RIGHTALT, true);
    if (!altQ.empty()) {
        typeQ();
        ASSERT_TRUE(target.shows(altQ)) << target.text();
        target.clear();
    }
    if (session() == "mutter") {
        // mutter keeps one keyboard state for the seat, shared by every
        // remote-desktop session: the chord cannot take the user's right
        // Alt away, the application gets Control+Alt+V (Control+AltGr+V
        // under "de") and does not paste. The user's AltGr stays as it was.
        EXPECT_FALSE(deliver("held alt", 2s));
        if (!altQ.empty()) {
            typeQ();
            EXPECT_TRUE(target.shows(altQ)) << target.text();
        }
        // Right Alt released, the chord pastes.
        userKey(KEY_RIGHTALT, false);
        ASSERT_TRUE(deliver("held alt"));
        EXPECT_TRUE(target.shows(altQ + "held alt")) << target.text();
        return;
    }
    ASSERT_TRUE(deliver("held alt"));
    EXPECT_TRUE(target.shows("held alt")) << target.text();
    if (!altQ.empty()) {
        // The user's next key, right Alt still down. On sway the user's
        // keyboard keeps its own state. KWin's fake input shares KWin's
        // keyboard state with the user's keys: the chord's release of right
        // Alt ends the user's AltGr until right Alt is pressed again.
        typeQ();
        EXPECT_TRUE(target.shows("held alt" + (session() == "kwin" ? std::string("q") : altQ))) << target.text();
    }
    userKey(KEY_RIGHTALT, false);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WaylandLayouts,
                         ::testing::Values(UsersLayout{"us", ""}, UsersLayout{"de", "@"}, UsersLayout{"ru,us", ""}),
                         [](const ::testing::TestParamInfo<UsersLayout>& info) {
                             std::string name = info.param.layouts;
                             for (char& c : name) {
                                 if (c == ',') c = '_';
                             }
                             return name;
                         });

// The contract on sway and KWin, with wl-paste and wl-copy as the other
// application (on KWin the types listed by a data-control client of the
// test's own).
class DataControlOnWayland final : public testing::PasteboardOnDesktop {
public:
    DataControlOnWayland() {
        if (session() != "sway" && session() != "kwin") throw std::runtime_error("needs sway or KWin");
        std::signal(SIGPIPE, SIG_IGN);
        // Not this test program, should a keeper start.
        pasteboard_ = DataControlPasteboard::connect(HARK_BINARY);
        if (!pasteboard_) throw std::runtime_error("no data-control on " + session());
    }

    Pasteboard& pasteboard() override { return *pasteboard_; }
    std::string nameElsewhere(std::string_view written) const override { return testing::desktopName(written); }
    std::vector<std::string> typesElsewhere() override {
        // wl-paste waits for good on KWin when nothing is copied.
        if (session() == "kwin") return testing::dataControlSelectionTypes();
        return testing::listedTypes(testing::runClient({"wl-paste", "--list-types"}, environment()),
                                    "No selection\n");
    }
    std::optional<std::string> readElsewhere(const std::string& name) override {
        testing::ClientRun read = testing::runClient({"wl-paste", "--no-newline", "--type", name}, environment());
        if (read.status != 0) return std::nullopt;
        return std::move(read.out);
    }
    void copyElsewhere(const std::string& text) override {
        copier_ = std::make_unique<ChildProcess>(std::vector<std::string>{"wl-copy", "--foreground", text},
                                                 environment());
        if (!testing::runUntil([&] { return readElsewhere(nameElsewhere(kPasteboardTypeString)) == text; })) {
            ADD_FAILURE() << "wl-copy did not take the clipboard";
        }
    }

private:
    std::unique_ptr<DataControlPasteboard> pasteboard_;
    std::unique_ptr<ChildProcess> copier_;
};

// The contract on GNOME, where the other application is a remote-desktop
// session too (an unfocused client can neither own nor read the clipboard).
class MutterOnWayland final : public testing::PasteboardOnDesktop {
public:
    MutterOnWayland() {
        if (session() != "mutter") throw std::runtime_error("needs mutter");
        gnome_ = MutterRemoteDesktop::start(5s);
        if (!gnome_) throw std::runtime_error("no remote-desktop session");
        pasteboard_ = std::make_unique<MutterPasteboard>(*gnome_);
        reader_ = std::make_unique<testing::MutterClipboardReader>();
    }

    Pasteboard& pasteboard() override { return *pasteboard_; }
    std::string nameElsewhere(std::string_view written) const override { return testing::desktopName(written); }
    std::vector<std::string> typesElsewhere() override { return testing::MutterClipboardReader::types(); }
    std::optional<std::string> readElsewhere(const std::string& name) override { return reader_->read(name); }
    void copyElsewhere(const std::string& text) override {
        owner_ = std::make_unique<testing::MutterClipboardOwner>(
            std::vector<DataControlOwner::Type>{{nameElsewhere(kPasteboardTypeString), text}}, environment());
    }

private:
    std::unique_ptr<MutterRemoteDesktop> gnome_;
    std::unique_ptr<MutterPasteboard> pasteboard_;
    std::unique_ptr<testing::MutterClipboardReader> reader_;
    std::unique_ptr<testing::MutterClipboardOwner> owner_;
};

// tests/CMakeLists.txt registers each on the compositors that have it.
INSTANTIATE_TEST_SUITE_P(DataControlPasteboard, PasteboardContract,
                         testing::implementation<DataControlOnWayland>("data_control"), testing::implementationName);
INSTANTIATE_TEST_SUITE_P(MutterPasteboard, PasteboardContract,
                         testing::implementation<MutterOnWayland>("remote_desktop"), testing::implementationName);

}  // namespace
}  // namespace hark
