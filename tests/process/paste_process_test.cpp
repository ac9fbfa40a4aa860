// "paste" and "copy" through the whole process on the virtual desktop: the
// text lands in a GTK entry of this test, typed by no one, whatever the
// layout and whatever modifier the user still holds, and the user's own
// clipboard comes back byte for byte.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/linux/clipboard/x_selection_reader.h"
#include "support/child_process.h"
#include "support/clipboard_keepers.h"
#include "support/desktop_env.h"
#include "support/fake_keyboard.h"
#include "support/gtk_on_desktop.h"
#include "support/selection_owner.h"

// The entry's first layout loads fontconfig's cache, which fontconfig keeps
// for the life of the process by design.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace hark {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;
using testing::SelectionOwner;

using testing::pumpGtk;
using testing::pumpGtkUntil;

class PasteIntoGtk : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(testing::startGtkOnDesktop(testing::requireDesktop()));
    }

    void SetUp() override {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        entry = gtk_entry_new();
        gtk_container_add(GTK_CONTAINER(window), entry);
        gtk_widget_show_all(window);
        gtk_window_present(GTK_WINDOW(window));
        ASSERT_TRUE(pumpGtkUntil([&] { return gtk_window_is_active(GTK_WINDOW(window)) && gtk_widget_has_focus(entry); }))
            << "the entry never got the focus";
    }

    void TearDown() override {
        if (hark) {
            hark->closeStdin();
            EXPECT_TRUE(pumpGtkUntil([&] { return hark->waitExit(1ms).has_value(); }));
            EXPECT_EQ(hark->readAllStderr(), "");
        }
        gtk_widget_destroy(window);
        pumpGtk();
        run({"setxkbmap", "us"});
    }

    void startHark() {
        hark = std::make_unique<ChildProcess>(std::vector<std::string>{HARK_BINARY, "--quiet"}, environment);
        const std::optional<std::string> ready = hark->readLine(10s);
        ASSERT_TRUE(ready);
        ASSERT_EQ(json::parse(*ready)["type"], "ready");
    }

    // Sends the command; its reply, read while GTK's loop runs. Key lines
    // of held keys before it are skipped.
    json command(json message) {
        message["id"] = ++lastId;
        EXPECT_TRUE(hark->writeStdin(message.dump() + "\n"));
        json reply = json::object();
        pumpGtkUntil([&] {
            const std::optional<std::string> line = hark->readLine(1ms);
            if (!line) return false;
            reply = json::parse(*line);
            if (reply.value("type", "") == "key") keys.push_back(reply.value("key", ""));
            return reply.value("type", "") == "reply";
        });
        EXPECT_EQ(reply.value("id", 0), lastId) << reply;
        return reply;
    }

    // Sends the commands at once; then their replies' ids, in the order
    // read while GTK's loop runs.
    std::vector<std::int64_t> commands(std::vector<json> messages) {
        std::string lines;
        for (json& message : messages) {
            message["id"] = ++lastId;
            lines += message.dump() + "\n";
        }
        EXPECT_TRUE(hark->writeStdin(lines));
        std::vector<std::int64_t> ids;
        pumpGtkUntil([&] {
            const std::optional<std::string> line = hark->readLine(1ms);
            if (line && json::parse(*line).value("type", "") == "reply") ids.push_back(json::parse(*line)["id"]);
            return ids.size() == messages.size();
        }, 30s);
        return ids;
    }

    // Another client's copy ends the keeper the exit left.
    void endKeeper() {
        run({"sh", "-c", "echo -n later | xclip -selection clipboard -i"});
        EXPECT_TRUE(pumpGtkUntil(
            [&] { return testing::clipboardKeepers(testing::requireDesktop().display()).empty(); }, 10s));
    }

    void run(const std::vector<std::string>& argv) {
        ChildProcess child(argv, environment);
        EXPECT_EQ(child.waitExit(10s), 0) << argv[0] << child.readAllStderr();
    }

    std::string xclipOut(const std::string& target) {
        ChildProcess child({"xclip", "-selection", "clipboard", "-o", "-t", target}, environment);
        child.closeStdin();
        pumpGtkUntil([&] { return child.waitExit(1ms).has_value(); });
        return child.readAllStdout();
    }

    std::string entryText() const { return gtk_entry_get_text(GTK_ENTRY(entry)); }

    // The user's own clipboard: text, HTML and an image, from another client.
    std::vector<SelectionOwner::Target> usersClipboard() {
        std::string png = "\x89PNG\r\n\x1a\n";
        for (int i = 0; i < 4000; ++i) png.push_back(static_cast<char>(i * 7));
        return {{"UTF8_STRING", "UTF8_STRING", 8, "the user's text"},
                {"text/html", "text/html", 8, "<p>the user's <b>html</b></p>"},
                {"image/png", "image/png", 8, png}};
    }

    void expectClipboard(const std::vector<SelectionOwner::Target>& flavours) {
        for (const SelectionOwner::Target& flavour : flavours) {
            EXPECT_EQ(xclipOut(flavour.name), flavour.bytes) << flavour.name;
        }
    }

    std::vector<std::string> environment = testing::childEnvironment(testing::requireDesktop());
    std::unique_ptr<ChildProcess> hark;
    GtkWidget* window = nullptr;
    GtkWidget* entry = nullptr;
    std::int64_t lastId = 0;
    std::vector<std::string> keys;  // key lines read so far
};

TEST_F(PasteIntoGtk, TextLandsAndTheUsersClipboardComesBack) {
    const std::vector<SelectionOwner::Target> mine = usersClipboard();
    auto owner = std::make_unique<SelectionOwner>(testing::requireDesktop().display(), mine);
    startHark();
    const std::string texts[] = {"plain ascii", "acc\xC3\xA9nts \xC3\xBC\xC3\x9F", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                 "emoji \xF0\x9F\x98\x80\xF0\x9F\x91\x8D", std::string(10000, 'x')};
    for (const std::string& text : texts) {
        gtk_entry_set_text(GTK_ENTRY(entry), "");
        EXPECT_EQ(command({{"cmd", "paste"}, {"text", text}})["ok"], true);
        EXPECT_TRUE(pumpGtkUntil([&] { return entryText() == text; })) << text.substr(0, 40) << " got " << entryText();
        // The restore comes 0.5 s after the keystroke; wait for it.
        EXPECT_TRUE(pumpGtkUntil([&] { return xclipOut("UTF8_STRING") == "the user's text"; }));
        expectClipboard(mine);
    }
}

TEST_F(PasteIntoGtk, WhileRightAltIsHeldUnderSeveralLayouts) {
    startHark();
    testing::FakeKeyboard keyboard(testing::requireDesktop().display());
    struct Layout {
        std::vector<std::string> setxkbmap;
        const char* held;
    } layouts[] = {
        {{"setxkbmap", "us"}, "RALT"},
        {{"setxkbmap", "de"}, "RALT"},  // AltGr
        {{"setxkbmap", "us", "-variant", "dvorak"}, "RALT"},
        {{"setxkbmap", "ru,us"}, "RALT"},  // Russian active, V only in the second group
        {{"setxkbmap", "ru"}, "RALT"},     // no v at all: a spare key is lent to it
        {{"setxkbmap", "us"}, "LFSH"},
    };
    for (const Layout& layout : layouts) {
        run(layout.setxkbmap);
        gtk_entry_set_text(GTK_ENTRY(entry), "");
        keyboard.press(layout.held);
        const std::string text = "held " + std::string(layout.held) + " " + layout.setxkbmap[1];
        EXPECT_EQ(command({{"cmd", "paste"}, {"text", text}, {"restore", false}})["ok"], true);
        EXPECT_TRUE(pumpGtkUntil([&] { return entryText() == text; })) << text << " got " << entryText();
        char down[32];
        XQueryKeymap(gdk_x11_get_default_xdisplay(), down);
        const int held = keyboard.keycode(layout.held);
        EXPECT_TRUE((down[held / 8] >> (held % 8)) & 1) << layout.held << " pressed again after the chord";
        keyboard.release(layout.held);
        if (layout.setxkbmap == std::vector<std::string>{"setxkbmap", "ru"}) {
            // The lent key goes back to having no symbol.
            const auto noV = [] {
                Display* fresh = XOpenDisplay(nullptr);
                const bool none = XKeysymToKeycode(fresh, XK_v) == 0;
                XCloseDisplay(fresh);
                return none;
            };
            EXPECT_TRUE(pumpGtkUntil(noV, 3s));
        }
    }
    // Only the user's own presses count: the chord and the modifiers released
    // and pressed again around it are this process's and never reported.
    command({{"cmd", "sync"}});
    EXPECT_EQ(keys,
              (std::vector<std::string>{"down", "up", "down", "up", "down", "up", "down", "up", "down", "up"}));
}

TEST_F(PasteIntoGtk, QuickPastesAndACopyInBetween) {
    const std::vector<SelectionOwner::Target> mine = usersClipboard();
    auto owner = std::make_unique<SelectionOwner>(testing::requireDesktop().display(), mine);
    startHark();
    // Two pastes well within 0.5 s (each once the entry has read the one
    // before): the user's clipboard is back after the last.
    EXPECT_EQ(command({{"cmd", "paste"}, {"text", "one "}})["ok"], true);
    EXPECT_TRUE(pumpGtkUntil([&] { return entryText() == "one "; })) << entryText();
    EXPECT_EQ(command({{"cmd", "paste"}, {"text", "two"}})["ok"], true);
    EXPECT_TRUE(pumpGtkUntil([&] { return entryText() == "one two"; })) << entryText();
    EXPECT_TRUE(pumpGtkUntil([&] { return xclipOut("UTF8_STRING") == "the user's text"; }));
    g_usleep(700'000);  // no later restore brings a paste back
    expectClipboard(mine);

    // A copy after a paste and before its restore stays.
    EXPECT_EQ(command({{"cmd", "paste"}, {"text", "three"}})["ok"], true);
    EXPECT_TRUE(pumpGtkUntil([&] { return entryText() == "one twothree"; })) << entryText();
    EXPECT_EQ(command({{"cmd", "copy"}, {"text", "copied"}})["ok"], true);
    g_usleep(700'000);
    EXPECT_EQ(xclipOut("UTF8_STRING"), "copied");
}

TEST_F(PasteIntoGtk, CopyOnlyWritesAndPostsNothing) {
    startHark();
    gtk_entry_set_text(GTK_ENTRY(entry), "kept");
    EXPECT_EQ(command({{"cmd", "copy"}, {"text", "copied"}, {"html", "<b>copied</b>"}})["ok"], true);
    EXPECT_EQ(xclipOut("UTF8_STRING"), "copied");
    EXPECT_EQ(xclipOut("text/html"), "<meta charset=\"utf-8\"><b>copied</b>");
    g_usleep(700'000);
    pumpGtk();
    EXPECT_EQ(entryText(), "kept");
    EXPECT_EQ(xclipOut("UTF8_STRING"), "copied");
}

TEST_F(PasteIntoGtk, PastesAndACopySentTogetherArriveEachInOrder) {
    const std::vector<SelectionOwner::Target> mine = usersClipboard();
    auto owner = std::make_unique<SelectionOwner>(testing::requireDesktop().display(), mine);
    startHark();
    const std::vector<std::int64_t> ids =
        commands({{{"cmd", "paste"}, {"text", "[0]"}}, {{"cmd", "paste"}, {"text", "[1]"}},
                  {{"cmd", "paste"}, {"text", "[2]"}}, {{"cmd", "copy"}, {"text", "copied"}},
                  {{"cmd", "paste"}, {"text", "[3]"}}, {{"cmd", "paste"}, {"text", "[4]"}}});
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(pumpGtkUntil([&] { return entryText() == "[0][1][2][3][4]"; })) << entryText();
    // The copy replaced the user's clipboard for good; the pastes after it
    // bring the copy back.
    EXPECT_TRUE(pumpGtkUntil([&] { return xclipOut("UTF8_STRING") == "copied"; }));
    g_usleep(700'000);
    EXPECT_EQ(xclipOut("UTF8_STRING"), "copied");
    EXPECT_EQ(entryText(), "[0][1][2][3][4]");
}

TEST_F(PasteIntoGtk, AnApplicationStoppedAfterTheKeystrokeStillPastesTheDictation) {
    const std::vector<SelectionOwner::Target> mine = usersClipboard();
    auto owner = std::make_unique<SelectionOwner>(testing::requireDesktop().display(), mine);
    startHark();
    ASSERT_TRUE(hark->writeStdin(json{{"id", 1}, {"cmd", "paste"}, {"text", "dictated"}}.dump() + "\n"));
    const std::optional<std::string> reply = hark->readLine(10s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(json::parse(*reply)["ok"], true);
    g_usleep(1'500'000);  // the entry's main loop does not run: it is busy
    EXPECT_TRUE(pumpGtkUntil([&] { return entryText() == "dictated"; })) << entryText();
    EXPECT_TRUE(pumpGtkUntil([&] { return xclipOut("UTF8_STRING") == "the user's text"; }));
    expectClipboard(mine);
}

TEST_F(PasteIntoGtk, EndOfInputRightAfterAPasteDeliversItRestoresThenExits) {
    const std::vector<SelectionOwner::Target> mine = usersClipboard();
    auto owner = std::make_unique<SelectionOwner>(testing::requireDesktop().display(), mine);
    startHark();
    ASSERT_TRUE(hark->writeStdin(json{{"id", 1}, {"cmd", "paste"}, {"text", "last words"}}.dump() + "\n"));
    hark->closeStdin();
    const std::optional<std::string> reply = hark->readLine(10s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(json::parse(*reply)["ok"], true);
    owner.reset();  // the user's application quits: only this process has the clipboard
    std::optional<int> status;
    EXPECT_TRUE(pumpGtkUntil([&] { return (status = hark->waitExit(1ms)).has_value(); }, 20s));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(hark->readAllStderr(), "");
    hark.reset();
    EXPECT_TRUE(pumpGtkUntil([&] { return entryText() == "last words"; })) << entryText();
    expectClipboard(mine);
    endKeeper();
}

TEST_F(PasteIntoGtk, ASignalDropsAQueuedPasteAndStillRestores) {
    const std::vector<SelectionOwner::Target> mine = usersClipboard();
    auto owner = std::make_unique<SelectionOwner>(testing::requireDesktop().display(), mine);
    startHark();
    // The entry does not run yet, so the first paste is not taken and the
    // second waits behind it.
    ASSERT_TRUE(hark->writeStdin(json{{"id", 1}, {"cmd", "paste"}, {"text", "[0]"}}.dump() + "\n" +
                                 json{{"id", 2}, {"cmd", "paste"}, {"text", "[1]"}}.dump() + "\n"));
    ASSERT_TRUE(hark->readLine(10s));
    g_usleep(200'000);
    hark->sendSignal(SIGTERM);
    hark->closeStdin();
    owner.reset();
    std::optional<int> status;
    EXPECT_TRUE(pumpGtkUntil([&] { return (status = hark->waitExit(1ms)).has_value(); }, 20s));
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(hark->readAllStderr(), "");
    hark.reset();
    EXPECT_TRUE(pumpGtkUntil([&] { return entryText() == "[0]"; })) << entryText();
    g_usleep(700'000);
    pumpGtk();
    EXPECT_EQ(entryText(), "[0]");
    expectClipboard(mine);
    endKeeper();
}

}  // namespace
}  // namespace hark
