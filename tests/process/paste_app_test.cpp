// "paste" through the whole process into applications users paste into:
// terminals (Control+Shift+V) and a browser's textarea (Control+V).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/desktop_env.h"
// X11 headers define macros that clash with GoogleTest's names: last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace hark {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;

// Each test drives a fresh hark process against a real application on the desktop. It waits until
// the application's window is active and holds the keyboard focus, sends "paste" commands over the
// process's standard input, then polls for what the application received. Terminals deliver their
// text to a file under the scratch directory, while Chromium shows its content in the window
// title. The window queries share the one X connection opened in SetUp. A test's application is a
// local of the test body, so it goes out of scope before TearDown ends the process and deletes the
// directory.
class PasteIntoApps : public ::testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(desktop.display().c_str());
        ASSERT_NE(display, nullptr);
        // The active window may be gone by the time it is read.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        std::filesystem::create_directories(scratch);
        hark = std::make_unique<ChildProcess>(std::vector<std::string>{HARK_BINARY, "--quiet"}, environment);
        // Takes the start-up line off the stream; otherwise the first paste() would read it as its
        // reply.
        ASSERT_TRUE(hark->readLine(10s));
    }
    void TearDown() override {
        // The end of input is what makes the process exit, so it has to come before the wait.
        hark->closeStdin();
        EXPECT_EQ(hark->waitExit(10s), 0);
        EXPECT_EQ(hark->readAllStderr(), "");
        XCloseDisplay(display);
        std::filesystem::remove_all(scratch);
    }

    // The condition is checked before the clock, so it runs at least once, and a change during the
    // last sleep still counts.
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    Window activeWindow() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        Window window = None;
        if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False),
                               0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success && data) {
            // Xlib returns 32-bit property items as an array of unsigned long, 8 bytes each on
            // 64-bit systems, hence the cast.
            if (count == 1) window = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
            XFree(data);
        }
        return window;
    }

    std::string activeClass() {
        XClassHint hint{};
        const Window window = activeWindow();
        // An empty result for a missing window or class simply fails the caller's comparison, and
        // waitFor asks again.
        if (window == None || !XGetClassHint(display, window, &hint)) return {};
        std::string result = hint.res_class ? hint.res_class : "";
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return result;
    }

    // Whether the keyboard focus is on `window` or inside it.
    bool hasInputFocus(Window window) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // Toolkits may focus a child of the top-level window, so this climbs from the focus
        // towards the root. With the focus on a direct child, depth 0 compares the child and depth
        // 1 finds the window. The root's parent is None, which ends the climb.
        for (int depth = 0; depth < 16 && focus != None && focus != PointerRoot; ++depth) {
            if (focus == window) return true;
            Window root = None;
            Window parent = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, focus, &root, &parent, &children, &count)) return false;
            // Only the parent is wanted, but Xlib allocates the list of children as well.
            if (children) XFree(children);
            focus = parent;
        }
        return false;
    }

    // Gives an empty string when there is no window or no UTF-8 title, which differs from the
    // literal title "empty" that the browser pages start with.
    std::string activeTitle() {
        const Window window = activeWindow();
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::string title;
        if (window != None &&
            XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1 << 16, False,
                               XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            // The title is 8-bit data, so count is its length in bytes.
            title.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return title;
    }

    // Waits for the reply before returning, so commands do not overlap. The reply does not show
    // that the application has taken the text; callers poll for that.
    void paste(const std::string& text, std::optional<std::string> html = std::nullopt) {
        json command{{"id", ++id}, {"cmd", "paste"}, {"text", text}};
        if (html) command["html"] = *html;
        // dump() escapes line feeds inside the text, so a multi-line paste is still one command
        // line.
        EXPECT_TRUE(hark->writeStdin(command.dump() + "\n"));
        const std::optional<std::string> reply = hark->readLine(10s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(json::parse(*reply)["ok"], true);
    }

    // A file that does not exist yet reads as empty, so callers can poll it from the start.
    static std::string fileText(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A terminal running `cat` into a file, the tty raw: what it is given
    // to paste ends up there at once.
    void expectTerminalPaste(std::vector<std::string> terminal, const char* windowClass) {
        const std::filesystem::path out = scratch / "typed";
        terminal.insert(terminal.end(), {"sh", "-c", "stty raw -echo; cat > " + out.string()});
        ChildProcess app(terminal, environment);
        // The shell creates the file only after stty has finished, so its existence also shows
        // that the terminal is in raw mode.
        ASSERT_TRUE(waitFor([&] {
            return activeClass() == windowClass && hasInputFocus(activeWindow()) && std::filesystem::exists(out);
        })) << "active: " << activeClass();
        std::this_thread::sleep_for(300ms);  // a terminal just shown may not yet take keys
        // Holds UTF-8 sequences of two, three and four bytes, 21 bytes in all.
        const std::string text = "d\xC3\xA9j\xC3\xA0 vu \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
        // A terminal that is mapped and focused can still miss keys for a
        // moment on a loaded machine; a paste it missed left nothing, so
        // paste again rather than fail.
        for (int attempt = 0; attempt < 3 && fileText(out).empty(); ++attempt) {
            paste(text);
            waitFor([&] { return !fileText(out).empty(); }, 3s);
        }
        // The loop stops at the first bytes; this waits for the rest. Comparing the whole text
        // also catches a paste that arrived twice.
        EXPECT_TRUE(waitFor([&] { return fileText(out) == text; })) << fileText(out);
    }

    // Must stay above environment, whose initialiser uses it.
    const testing::DesktopEnv& desktop = testing::requireDesktop();
    std::vector<std::string> environment = testing::childEnvironment(desktop);
    std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("hark-paste-app-" + std::to_string(getpid()));
    std::unique_ptr<ChildProcess> hark;
    Display* display = nullptr;
    std::int64_t id = 0;
};

TEST_F(PasteIntoApps, XtermWithTheClipboardPasteBinding) {
    // The translation binds Control+Shift+V to the clipboard. "-e" comes last because the shell
    // command is appended after it.
    expectTerminalPaste({"xterm", "-u8", "-xrm",
                         "XTerm*VT100.translations: #override Shift Ctrl <Key>V: insert-selection(CLIPBOARD)", "-e"},
                        "XTerm");
}

TEST_F(PasteIntoApps, Xfce4Terminal) {
    // Without --disable-server, the window could be opened by a terminal process that is already
    // running.
    expectTerminalPaste({"xfce4-terminal", "--disable-server", "-x"}, "Xfce4-terminal");
}

// A page in Chromium that shows what it was given in its title.
std::unique_ptr<ChildProcess> browserWith(const std::string& body, const std::filesystem::path& profile,
                                          const std::vector<std::string>& environment) {
    // A profile of its own keeps Chromium from handing the page to a running instance. The body is
    // part of a data URL, so a "#" in it would cut the page short.
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"chromium", "--no-sandbox", "--no-first-run", "--disable-gpu",
                                 "--password-store=basic", "--user-data-dir=" + profile.string(),
                                 "--app=data:text/html,<title>empty</title>" + body},
        environment);
}

TEST_F(PasteIntoApps, ChromiumTextarea) {
    auto browser = browserWith("<textarea autofocus oninput=\"document.title='got:'+this.value\"></textarea>",
                               scratch / "profile", environment);
    // The title "empty" shows that the page has loaded; a first start with a new profile can be
    // slow, hence the longer limit.
    ASSERT_TRUE(waitFor([&] { return activeTitle() == "empty" && hasInputFocus(activeWindow()); }, 60s))
        << "active: " << activeTitle();
    std::this_thread::sleep_for(300ms);  // the textarea takes the focus after the title shows
    const std::string text = "na\xC3\xAFve \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\x89";
    paste(text);
    EXPECT_TRUE(waitFor([&] { return activeTitle() == "got:" + text; })) << activeTitle();
}

// Rich text: a contenteditable takes the HTML flavour, bold and list kept.
TEST_F(PasteIntoApps, ChromiumContentEditableKeepsBoldAndTheList) {
    auto browser = browserWith(
        "<div contenteditable autofocus id=e oninput=\"document.title='got:'+e.innerHTML\"></div>"
        "<script>e.focus()</script>",
        scratch / "profile", environment);
    ASSERT_TRUE(waitFor([&] { return activeTitle() == "empty" && hasInputFocus(activeWindow()); }, 60s))
        << "active: " << activeTitle();
    std::this_thread::sleep_for(300ms);
    // The plain text has no markup, so finding the tags in the title shows that the HTML was
    // pasted.
    paste("bold\none", "<b>bold</b><ul><li>one</li></ul>");
    EXPECT_TRUE(waitFor([&] {
        const std::string title = activeTitle();
        return title.find("<b>bold</b>") != std::string::npos && title.find("<li>one</li>") != std::string::npos;
    })) << activeTitle();
}

}  // namespace
}  // namespace hark
