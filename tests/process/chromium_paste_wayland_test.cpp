// Dictations through the whole process into Chromium running as a native
// Wayland client: a textarea takes the plain text, a contenteditable the
// HTML, and the clipboard the browser itself set before is back afterwards.
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "delivery/paste.h"
#include "support/child_process.h"
#include "support/chromium_window.h"
#include "support/desktop_env.h"
#include "support/kwin_fake_input.h"
#include "support/wayland_input.h"

namespace hark {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;
using testing::ChromiumWindow;

const char* const kPage = R"(<!doctype html><html><body>
<div id="source"><i>user</i> text</div>
<textarea id="plain" rows="4" cols="40"></textarea>
<div id="rich" contenteditable="true" style="min-height:4em;border:1px solid"></div>
<script>window.keysSeen = 0; addEventListener('keydown', () => ++keysSeen);</script>
</body></html>)";

// Selects the text the user copies, with its markup.
const char* const kSelectUsersText = R"(getSelection().selectAllChildren(document.getElementById('source')),
  getSelection().toString())";

// Every type on the clipboard with its text, as the page reads it; a read
// that the clipboard changed under (an owner handing over) says so instead.
const char* const kReadClipboard = R"((async () => {
  const found = {};
  try {
    for (const item of await navigator.clipboard.read())
      for (const type of item.types) found[type] = await (await item.getType(type)).text();
  } catch (error) {
    return {unread: error.message};
  }
  return found;
})())";

struct ScratchDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("hark-chromium-wayland-" + std::to_string(::getpid()));
    ~ScratchDir() { std::filesystem::remove_all(path); }
};

// What `expression` gives once it gives `expected`, or at the end of a
// 10 s liveness bound. The reads are further apart than the time a paste
// takes to settle: a read of the delivery still on the clipboard is a fetch
// like the paste's, and reads closer together would hold the restore off
// until the ceiling.
json waitFor(ChromiumWindow& chromium, const std::string& expression, const json& expected) {
    json now;
    for (const auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        now = chromium.evaluate(expression);
        if (now == expected) break;
        std::this_thread::sleep_for(2 * kSettleTime);
    }
    return now;
}

struct Target {
    const char* id;
    const char* readBack;  // what arrived, as JSON
    json expected;
};

TEST(ChromiumOnWayland, PasteWithHtmlArrivesAsEachTargetTakesItAndTheClipboardIsBack) {
    const testing::DesktopEnv& desktop = testing::requireDesktop();
    ASSERT_TRUE(desktop.wayland()) << "HARK_DESKTOP_DIR names an X11 desktop";
    const std::vector<std::string> environment = testing::childEnvironment(desktop);
    if (desktop.session() == "kwin") testing::allowKwinFakeInput(desktop, HARK_BINARY);
    // The user's keyboard, made before the browser starts: on sway, once the
    // seat's last used keyboard has gone (a virtual one: hark's at its exit,
    // or wtype's), a Chromium started next dies of SIGSEGV as it takes the
    // focus (every time here); with a live keyboard on the seat it does not.
    const std::unique_ptr<testing::WaylandInput> keyboard = testing::WaylandInput::open(desktop);
    const ScratchDir dir;
    ChromiumWindow chromium(dir.path, kPage, environment, ChromiumWindow::Display::wayland);
    chromium.allowClipboard();

    // The new window gets the compositor's keyboard focus (liveness bound:
    // the browser's start on this machine takes a few seconds).
    bool focused = false;
    for (const auto giveUp = std::chrono::steady_clock::now() + 60s;
         !focused && std::chrono::steady_clock::now() < giveUp;) {
        focused = chromium.evaluate("document.hasFocus()") == true;
        if (!focused) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(focused) << "the Chromium window never got the keyboard focus";
    // The first keys after the window takes the focus may be lost: tap
    // Shift until the page sees one.
    bool keysArrive = false;
    for (const auto giveUp = std::chrono::steady_clock::now() + 10s;
         !keysArrive && std::chrono::steady_clock::now() < giveUp;) {
        keyboard->tap(KEY_LEFTSHIFT);
        std::this_thread::sleep_for(200ms);
        keysArrive = chromium.evaluate("keysSeen > 0") == true;
    }
    ASSERT_TRUE(keysArrive) << "no key reached the page";

    const Target targets[] = {
        {"plain", "document.getElementById('plain').value", "dictated words"},
        {"rich",
         "(e => [e.textContent, e.querySelector('b') && e.querySelector('b').textContent])"
         "(document.getElementById('rich'))",
         json::array({"dictated words", "dictated"})},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.id);
        const std::string element = std::string("document.getElementById('") + target.id + "')";
        // The user copies in the page, as a user does (a clipboard write
        // from script alone sets no Wayland selection: it has no input
        // event's serial).
        ASSERT_EQ(chromium.evaluate(kSelectUsersText), "user text");
        keyboard->chord({KEY_LEFTCTRL, KEY_C});
        json usersClip;
        for (const auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            usersClip = chromium.evaluate(kReadClipboard);
            if (usersClip.value("text/plain", "") == "user text") break;
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_EQ(usersClip.value("text/plain", ""), "user text") << usersClip.dump();
        ASSERT_TRUE(usersClip.contains("text/html")) << usersClip.dump();
        ASSERT_EQ(chromium.evaluate(element + ".focus(), document.activeElement.id"), target.id);

        ChildProcess hark({HARK_BINARY}, environment);
        const std::optional<std::string> ready = hark.readLine(10s);
        ASSERT_TRUE(ready && json::parse(*ready)["type"] == "ready") << ready.value_or("<nothing>");
        ASSERT_TRUE(hark.writeStdin(R"({"id":1,"cmd":"paste","text":"dictated words","html":"<b>dictated</b> words"})"
                                    "\n"));
        const std::optional<std::string> reply = hark.readLine(15s);
        ASSERT_TRUE(reply) << "no reply to the paste";
        const json answer = json::parse(*reply);
        EXPECT_EQ(answer["type"], "reply");
        EXPECT_EQ(answer["id"], 1);
        EXPECT_EQ(answer["ok"], true) << *reply;

        // Liveness bounds: the page takes the paste, and the process puts
        // the user's copy back, a moment after the reply.
        EXPECT_EQ(waitFor(chromium, target.readBack, target.expected), target.expected);
        EXPECT_EQ(waitFor(chromium, kReadClipboard, usersClip), usersClip);

        hark.closeStdin();
        EXPECT_EQ(hark.waitExit(15s), 0);
        EXPECT_EQ(hark.readAllStderr(), "");
        // After the process: its keeper serves every type on sway and KWin;
        // mutter keeps its own copy of the plain text only.
        const json afterExit = desktop.session() == "mutter" ? json{{"text/plain", "user text"}} : usersClip;
        EXPECT_EQ(waitFor(chromium, kReadClipboard, afterExit), afterExit);
    }
}

}  // namespace
}  // namespace hark
