// "paste" → text visible in a GTK entry, beside xclip + xdotool key ctrl+v
// and beside xdotool type, for 100 and 10 000 characters; ten quick pastes
// end to end beside ten xclip + xdotool rounds; the restore's delay after
// the entry took the paste. Needs a desktop (scripts/bench runs it in a
// private one).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "platform/linux/clipboard/x_selection_reader.h"
#include "support/child_process.h"
#include "support/desktop_env.h"
#include "support/gtk_on_desktop.h"
#include "support/selection_owner.h"
// X11 headers define macros that clash with other names: last.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

// Each benchmark types or pastes known text into one GTK entry owned by this process and takes its
// time by hand, from the sending step until a pumped GTK loop sees the exact text there. The
// window, the entry and one long-lived hark child are built on first use and shared by all
// benchmarks, so each round clears the entry first. As the receiving entry lives here, waits after
// a key or paste must pump GTK, or the text could never arrive. GTK has to be started before the
// first benchmark runs.
extern char** environ;

namespace hark {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ChildProcess;
using testing::pumpGtkUntil;

// Copied afresh at each call, so a child sees the variables as they are when it starts. The array
// ends with a null pointer.
std::vector<std::string> environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

struct Target {
    GtkWidget* window = nullptr;
    GtkWidget* entry = nullptr;
    std::unique_ptr<ChildProcess> hark;
    // Last command id sent. It is raised before use and shared by all benchmarks, so the first
    // command carries 1 and no id repeats on the one hark process.
    std::int64_t id = 0;
};

// Built once, at the first call, outside any timed stretch; later calls return the same window and
// process.
Target& target() {
    static Target t = [] {
        Target made;
        made.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        made.entry = gtk_entry_new();
        gtk_container_add(GTK_CONTAINER(made.window), made.entry);
        gtk_widget_show_all(made.window);
        gtk_window_present(GTK_WINDOW(made.window));
        // Both conditions matter: synthetic keys go to the active window, and within it to the
        // widget with the focus.
        if (!pumpGtkUntil([&] { return gtk_widget_has_focus(made.entry) && gtk_window_is_active(GTK_WINDOW(made.window)); })) {
            throw std::runtime_error("the entry never got the focus");
        }
        made.hark = std::make_unique<ChildProcess>(std::vector<std::string>{HARK_BINARY, "--quiet"}, environment());
        // Taking the ready line here keeps hark's start-up out of the timings.
        if (!made.hark->readLine(10s)) throw std::runtime_error("hark gave no ready line");
        return made;
    }();
    return t;
}

// Repeats a 20-character phrase and cuts it to length: 100 takes 5 rounds and 10000 takes 500,
// both without a cut. The text is plain ASCII, so bytes equal characters.
std::string textOf(std::int64_t length) {
    std::string text;
    while (static_cast<std::int64_t>(text.size()) < length) text += "the quick brown fox ";
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Times one delivery: from `deliver` to the text shown in the entry.
template <typename Deliver>
void timeDeliveries(benchmark::State& state, Deliver deliver) {
    Target& t = target();
    const std::string text = textOf(state.range(0));
    for (auto _ : state) {
        // Without clearing, the text of the round before would satisfy the check at once or be
        // added to.
        gtk_entry_set_text(GTK_ENTRY(t.entry), "");
        testing::pumpGtk();
        const auto start = Clock::now();
        // Holds whatever the delivery returned until the end of the round, so a child process
        // still serving or typing outlives the wait and is torn down after the time was taken.
        [[maybe_unused]] auto keepAlive = deliver(t, text);
        if (!pumpGtkUntil([&] { return text == gtk_entry_get_text(GTK_ENTRY(t.entry)); }, 120s)) {
            state.SkipWithError("the text never arrived");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void PasteCommand(benchmark::State& state) {
    timeDeliveries(state, [](Target& t, const std::string& text) {
        t.hark->writeStdin(nlohmann::json{{"id", ++t.id}, {"cmd", "paste"}, {"text", text}}.dump() + "\n");
        // Nothing to keep alive, but the caller stores the result, so it can't be void.
        return 0;
    });
}

void XclipAndXdotoolKey(benchmark::State& state) {
    timeDeliveries(state, [](Target&, const std::string& text) {
        XSelectionReader watcher(500ms, 500ms);
        // Taken before xclip starts: the change from this owner is the sign that xclip holds the
        // clipboard. Sending ctrl+v earlier could paste the old content.
        const unsigned long before = watcher.owner();
        auto xclip = std::make_unique<ChildProcess>(
            std::vector<std::string>{"xclip", "-selection", "clipboard", "-quiet", "-i"}, environment());
        xclip->writeStdin(text);
        // xclip reads its input to the end before it claims the selection, so the wait below
        // depends on this close.
        xclip->closeStdin();
        while (watcher.owner() == before) std::this_thread::sleep_for(100us);
        ChildProcess key({"xdotool", "key", "ctrl+v"}, environment());
        // Polls for the exit with a zero wait, so that GTK can handle the key press and ask for
        // the clipboard meanwhile.
        pumpGtkUntil([&] { return key.waitExit(0ms).has_value(); }, 10s);
        return xclip;  // serves until the entry has read it
    });
}

void XdotoolType(benchmark::State& state) {
    timeDeliveries(state, [](Target&, const std::string& text) {
        // Returns without waiting for xdotool, so the caller's loop shows the characters while
        // they are still being typed.
        return std::make_unique<ChildProcess>(std::vector<std::string>{"xdotool", "type", "--delay", "0", text},
                                              environment());
    });
}

// Ten pastes sent at once; until all ten show, in order.
void TenQuickPastes(benchmark::State& state) {
    Target& t = target();
    for (auto _ : state) {
        gtk_entry_set_text(GTK_ENTRY(t.entry), "");
        testing::pumpGtk();
        std::string lines;
        std::string expected;
        // All lines are built before the clock starts and go out in one write. The expected text
        // is "[0][1]" up to "[9]", 30 characters, so a lost, doubled or swapped paste fails the
        // comparison.
        for (int i = 0; i < 10; ++i) {
            lines += nlohmann::json{{"id", ++t.id}, {"cmd", "paste"}, {"text", "[" + std::to_string(i) + "]"}}.dump() + "\n";
            expected += "[" + std::to_string(i) + "]";
        }
        const auto start = Clock::now();
        t.hark->writeStdin(lines);
        if (!pumpGtkUntil([&] { return expected == gtk_entry_get_text(GTK_ENTRY(t.entry)); }, 60s)) {
            state.SkipWithError("the ten texts never all arrived");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Takes the replies already waiting, without blocking and after the time was set, so they
        // don't pile up in the pipe.
        while (t.hark->readLine(0ms)) {
        }
    }
}

// The same ten texts, each through xclip + xdotool key once the one before
// has shown.
void TenXclipAndXdotoolKeyRounds(benchmark::State& state) {
    Target& t = target();
    for (auto _ : state) {
        gtk_entry_set_text(GTK_ENTRY(t.entry), "");
        testing::pumpGtk();
        // One clock for all ten rounds: starting the 20 child processes is part of the measured
        // cost.
        const auto start = Clock::now();
        std::string expected;
        for (int i = 0; i < 10; ++i) {
            const std::string text = "[" + std::to_string(i) + "]";
            expected += text;
            XSelectionReader watcher(500ms, 500ms);
            const unsigned long before = watcher.owner();
            ChildProcess xclip({"xclip", "-selection", "clipboard", "-quiet", "-i"}, environment());
            xclip.writeStdin(text);
            xclip.closeStdin();
            while (watcher.owner() == before) std::this_thread::sleep_for(100us);
            ChildProcess key({"xdotool", "key", "ctrl+v"}, environment());
            pumpGtkUntil([&] { return key.waitExit(0ms).has_value(); }, 10s);
            // The entry isn't cleared between rounds, so the expected text grows: after the third
            // it is "[0][1][2]". The wait also keeps this round's xclip alive until its text was
            // read, since it ends with the loop body.
            if (!pumpGtkUntil([&] { return expected == gtk_entry_get_text(GTK_ENTRY(t.entry)); }, 20s)) {
                // Static, so the characters handed to the message outlive this return.
                static std::string got;
                got = std::string("got ") + gtk_entry_get_text(GTK_ENTRY(t.entry));
                state.SkipWithError(got.c_str());
                return;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// From the entry showing the paste (it has taken it) to the clipboard's
// next change of owner: the user's clipboard coming back.
void RestoreAfterTaken(benchmark::State& state) {
    Target& t = target();
    // A connection of its own, so reading its events takes none from GTK.
    Display* display = XOpenDisplay(nullptr);
    int eventBase = 0;
    int errorBase = 0;
    if (!display || !XFixesQueryExtension(display, &eventBase, &errorBase)) {
        state.SkipWithError("no XFIXES");
        return;
    }
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), XInternAtom(display, "CLIPBOARD", False),
                               XFixesSetSelectionOwnerNotifyMask);
    // Empties the whole queue rather than stopping at the first match, so an older notice can't be
    // counted by a later call. Extension events are numbered from the base the server gave.
    const auto ownerChanged = [&] {
        bool changed = false;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            changed |= event.type == eventBase + XFixesSelectionNotify;
        }
        return changed;
    };
    for (auto _ : state) {
        // Puts a known owner with content on the clipboard before each paste, so there is
        // something to bring back.
        auto mine = std::make_unique<testing::SelectionOwner>(
            DisplayString(display), std::vector<testing::SelectionOwner::Target>{{"UTF8_STRING", "UTF8_STRING", 8, "mine"}});
        gtk_entry_set_text(GTK_ENTRY(t.entry), "");
        testing::pumpGtk();
        // The round trip brings in notices the server had already sent, and the next call discards
        // them.
        XSync(display, False);
        ownerChanged();
        t.hark->writeStdin(nlohmann::json{{"id", ++t.id}, {"cmd", "paste"}, {"text", "restored after"}}.dump() + "\n");
        if (!pumpGtkUntil([&] { return std::string("restored after") == gtk_entry_get_text(GTK_ENTRY(t.entry)); }, 20s)) {
            state.SkipWithError("the text never arrived");
            return;
        }
        // Read before the sync below, so that round trip counts towards the delay.
        const auto shown = Clock::now();
        // Without this the notice of the paste's own claim might still be under way and be taken
        // for the restore.
        XSync(display, False);
        ownerChanged();  // the paste's own write
        if (!pumpGtkUntil([&] { return ownerChanged(); }, 20s)) {
            state.SkipWithError("no restore");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - shown).count());
        while (t.hark->readLine(0ms)) {
        }
    }
    XCloseDisplay(display);
}

// One iteration per repetition makes each paste round a separate sample, and the aggregates are
// taken over those samples. Manual time leaves clearing and draining out.
BENCHMARK(TenQuickPastes)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TenXclipAndXdotoolKeyRounds)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RestoreAfterTaken)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PasteCommand)->Arg(100)->Arg(10000)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(XclipAndXdotoolKey)->Arg(100)->Arg(10000)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(XdotoolType)->Arg(100)->Arg(10000)->Iterations(1)->Repetitions(1)->ReportAggregatesOnly(true)
    ->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hark

int main(int argc, char** argv) {
    const std::optional<hark::testing::DesktopEnv> desktop = hark::testing::currentDesktop();
    // Runs before any benchmark since the shared window needs a working GTK. With no desktop
    // found, an empty description is tried, and only a failed start ends the program.
    if (!hark::testing::startGtkOnDesktop(desktop.value_or(hark::testing::DesktopEnv{}))) {
        std::fputs("paste_bench: no display: run it through scripts/with-desktop\n", stderr);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
