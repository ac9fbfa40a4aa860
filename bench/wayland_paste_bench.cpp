// A delivery pasted into a GTK 3 entry in a Wayland session, until the
// entry shows it: this process's clipboard and paste chord for the session's
// compositor (its terminal test included), beside wl-copy and a Control+V
// from a separate virtual keyboard client (sway) in the same run; and the
// terminal test alone. Needs the session's environment:
// $HARK_DESKTOP_DIR from scripts/desktop-up --session sway|kwin|mutter.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/linux/a11y/atspi_accessibility.h"
#include "platform/linux/a11y/atspi_frontmost.h"
#include "platform/linux/clipboard/data_control_pasteboard.h"
#include "platform/linux/clipboard/mutter_pasteboard.h"
#include "platform/linux/keystroke/fake_input_poster.h"
#include "platform/linux/keystroke/focused_terminal.h"
#include "platform/linux/keystroke/mutter_keystroke_poster.h"
#include "platform/linux/keystroke/virtual_keyboard_poster.h"
#include "platform/linux/wayland/mutter_remote_desktop.h"
#include "support/child_process.h"
#include "support/desktop_env.h"
#include "support/wayland_keyboard.h"

extern char** environ;

namespace hark {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

std::vector<std::string> environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::string session() {
    static const bool entered = [] {
        if (std::optional<testing::DesktopEnv> desktop = testing::currentDesktop()) {
            for (const std::string& name : desktop->unset) unsetenv(name.c_str());
            for (const auto& [name, value] : desktop->variables) setenv(name.c_str(), value.c_str(), 1);
        }
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    const char* name = entered ? std::getenv("HARK_TEST_SESSION") : nullptr;
    return name ? name : "";
}

void serveMainLoop() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// The GTK entry pasted into (tests/support/gtk_paste_target.py), on the
// accessibility bus as applications are by default.
class Entry {
public:
    Entry() : app_({"/usr/bin/python3", HARK_SOURCE_DIR "/tests/support/gtk_paste_target.py"}, withGtk()) {
        ready_ = app_.readLine(15s) == std::optional<std::string>("ready");
    }
    bool ready() const { return ready_; }
    void clear() {
        app_.writeStdin("clear\n");
        app_.readLine(5s);
    }
    // Asks until the entry shows `text`, serving the main loop meanwhile.
    bool waitFor(const std::string& text) {
        const std::string wanted = "text \"" + text + "\"";
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            serveMainLoop();
            app_.writeStdin("text\n");
            if (app_.readLine(5s) == std::optional<std::string>(wanted)) return true;
        }
        return false;
    }

private:
    static std::vector<std::string> withGtk() {
        std::vector<std::string> entries = environment();
        std::erase_if(entries, [](const std::string& entry) { return entry.starts_with("NO_AT_BRIDGE="); });
        entries.push_back("GDK_BACKEND=wayland");
        return entries;
    }
    ChildProcess app_;
    bool ready_ = false;
};

// KWin offers fake input only to executables named in a .desktop file.
void allowFakeInput() {
    const char* home = std::getenv("HOME");
    if (!home) return;
    const std::filesystem::path folder = std::filesystem::path(home) / ".local/share/applications";
    std::filesystem::create_directories(folder);
    // One file per executable: KWin does not read a rewritten one again.
    const std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
    std::ofstream(folder / ("hark-wayland-bench-" + std::to_string(std::hash<std::string>{}(executable)) + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=hark Wayland bench\nNoDisplay=true\nExec="
        << executable << "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
}

// The process's terminal test on this compositor: sway's IPC, else the
// accessibility tree (its connection kept in `accessibility`).
TerminalTest terminalTestFor(const std::string& name, std::unique_ptr<Accessibility>& accessibility) {
    if (name == "sway") return &swayFocusIsTerminal;
    accessibility =
        std::make_unique<AtspiAccessibility>(std::make_unique<AtspiFrontmost>(AtspiAccessibility::kCallTimeoutMs));
    return [&accessibility] { return frontmostIsTerminal(*accessibility); };
}

void BM_PasteVisibleInEntry(benchmark::State& state) {
    const std::string name = session();
    std::unique_ptr<Accessibility> accessibility;
    const TerminalTest focusedIsTerminal = terminalTestFor(name, accessibility);
    std::unique_ptr<testing::WaylandKeyboard> userKeyboard;
    std::unique_ptr<MutterRemoteDesktop> gnome;
    std::unique_ptr<Pasteboard> pasteboard;
    std::unique_ptr<KeystrokePoster> poster;
    if (name == "mutter") {
        gnome = MutterRemoteDesktop::start();
        if (gnome) {
            pasteboard = std::make_unique<MutterPasteboard>(*gnome);
            poster = std::make_unique<MutterKeystrokePoster>(*gnome, focusedIsTerminal);
            gnome->keysym(XKB_KEY_Shift_L, true);
            gnome->keysym(XKB_KEY_Shift_L, false);
        }
    } else {
        if (name == "sway") userKeyboard = std::make_unique<testing::WaylandKeyboard>();
        if (name == "kwin") allowFakeInput();
        pasteboard = DataControlPasteboard::connect();
        poster = name == "sway" ? std::unique_ptr<KeystrokePoster>(VirtualKeyboardPoster::connect(focusedIsTerminal))
                                : std::unique_ptr<KeystrokePoster>(FakeInputPoster::connect(focusedIsTerminal));
    }
    if (!pasteboard || !poster) {
        state.SkipWithError("no Wayland clipboard and keystroke here (HARK_DESKTOP_DIR of a Wayland session?)");
        return;
    }
    Entry entry;
    if (!entry.ready()) {
        state.SkipWithError("the GTK entry did not come up");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        entry.clear();
        const std::string text = "dictated" + std::to_string(round++);
        state.ResumeTiming();
        pasteboard->clearContents();
        pasteboard->writeItems({{{std::string(kPasteboardTypeString), text},
                                 {std::string(kPasteboardTypeHtml), "<b>" + text + "</b>"},
                                 {std::string(kPasteboardTypeRtf), "{\\rtf1 " + text + "}"}}});
        poster->postPasteChord();
        if (!entry.waitFor(text)) {
            state.SkipWithError("the entry never showed the paste");
            return;
        }
    }
    state.SetLabel(name);
}
BENCHMARK(BM_PasteVisibleInEntry)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// One terminal test, as each paste asks it, with the GTK entry focused.
void BM_TerminalTest(benchmark::State& state) {
    const std::string name = session();
    if (name != "sway" && name != "kwin" && name != "mutter") {
        state.SkipWithError("needs HARK_DESKTOP_DIR of a sway, KWin or mutter session");
        return;
    }
    std::unique_ptr<Accessibility> accessibility;
    const TerminalTest focusedIsTerminal = terminalTestFor(name, accessibility);
    Entry entry;
    if (!entry.ready()) {
        state.SkipWithError("the GTK entry did not come up");
        return;
    }
    if (accessibility) {
        // The entry's frame is active once the compositor has focused it.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!accessibility->frontmostApplication() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
    }
    for (auto _ : state) {
        if (focusedIsTerminal()) {
            state.SkipWithError("the GTK entry was taken for a terminal");
            return;
        }
    }
    state.SetLabel(name);
}
BENCHMARK(BM_TerminalTest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

// The peer on sway: wl-copy (one type) and Control+V from a virtual
// keyboard kept for the whole run.
void BM_WlCopyAndVirtualKeyboardOnSway(benchmark::State& state) {
    if (session() != "sway") {
        state.SkipWithError("the peer runs on sway");
        return;
    }
    testing::WaylandKeyboard keyboard;
    keyboard.tap(KEY_LEFTSHIFT);
    Entry entry;
    if (!entry.ready()) {
        state.SkipWithError("the GTK entry did not come up");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        entry.clear();
        const std::string text = "dictated" + std::to_string(round++);
        state.ResumeTiming();
        ChildProcess copy({"wl-copy", text}, environment());
        copy.closeStdin();
        copy.waitExit(10s);
        keyboard.press(KEY_LEFTCTRL);
        keyboard.tap(KEY_V);
        keyboard.release(KEY_LEFTCTRL);
        if (!entry.waitFor(text)) {
            state.SkipWithError("the entry never showed the paste");
            return;
        }
    }
}
BENCHMARK(BM_WlCopyAndVirtualKeyboardOnSway)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
}  // namespace hark

BENCHMARK_MAIN();
