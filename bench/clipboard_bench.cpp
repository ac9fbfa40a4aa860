// Clipboard snapshot and restore on the X server, beside xclip reading the
// same content in the same run. Needs a desktop: DISPLAY and the rest from
// the environment, or $HARK_DESKTOP_DIR (scripts/bench runs it in a private
// one).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "delivery/clipboard.h"
#include "platform/linux/clipboard/gtk_pasteboard.h"
#include "platform/linux/clipboard/x_selection_reader.h"
#include "platform/linux/richtext/linux_rich_text.h"
#include "support/child_process.h"
#include "support/desktop_env.h"
#include "support/gtk_on_desktop.h"
#include "support/selection_owner.h"

// Times three things on a small text set and on a 20 MB blob offered as a PNG: saving the
// clipboard through a GtkPasteboard, putting a saved copy back, and reading it with an xclip
// child. The content comes from a SelectionOwner or a background xclip, which has to stay alive
// while it is read. Reading clients run as child processes while this process pumps GTK, since in
// one benchmark it is itself the owner they read from. GTK must be started before a benchmark
// runs, and the image file is shared until main removes it.
extern char** environ;

namespace hark {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::SelectionOwner;

std::vector<std::string> environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

// Runs a client to its end while GTK's loop serves what this process owns.
void runServing(const std::vector<std::string>& argv) {
    ChildProcess child(argv, environment());
    child.closeStdin();
    // A zero wait only polls, so control keeps coming back to GTK. Blocking here would hang a
    // client that asks this very process for the selection.
    while (!child.waitExit(0ms)) {
        testing::pumpGtk();
        std::this_thread::sleep_for(50us);
    }
    benchmark::DoNotOptimize(child.readAllStdout());
}

// `before` has to be read ahead of starting the client; otherwise a quick client is already the
// owner and the wait runs its full 10 s. Running out of time is not reported to the caller.
void waitForNewOwner(unsigned long before) {
    XSelectionReader watcher(500ms, 500ms);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (watcher.owner() == before && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
}

std::string randomBytes(std::size_t size) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    bytes.resize(size);
    // The fixed seed gives the same bytes in every run. Filling starts at 8 to keep the signature,
    // and goes by whole words, so a size that is not a multiple of 4 ends in up to three zero
    // bytes.
    std::mt19937 generator(7);
    for (std::size_t i = 8; i + 4 <= size; i += 4) {
        const std::uint32_t word = generator();
        std::memcpy(bytes.data() + i, &word, 4);
    }
    return bytes;
}

const std::string& typicalHtml() {
    static const std::string html = [] {
        std::string fragment;
        for (int i = 0; i < 20; ++i) fragment += "<p>Paragraph <b>bold</b> and <i>italic</i> text number " +
                                                 std::to_string(i) + ".</p>";
        return fragment;
    }();
    return html;
}

// A typical clipboard: text, HTML and RTF of a few KB, owned by another client.
std::unique_ptr<SelectionOwner> typicalOwner() {
    const std::string rtf = "{\\rtf1\\ansi " + std::string(3000, 'r') + "}";
    return std::make_unique<SelectionOwner>(
        std::getenv("DISPLAY"),
        std::vector<SelectionOwner::Target>{{"UTF8_STRING", "UTF8_STRING", 8, std::string(1500, 't')},
                                            {"text/html", "text/html", 8, typicalHtml()},
                                            {"text/rtf", "text/rtf", 8, rtf}});
}

std::unique_ptr<ChildProcess> imageOwner(const std::filesystem::path& file) {
    XSelectionReader watcher(500ms, 500ms);
    const unsigned long before = watcher.owner();
    // With -quiet xclip stays in the foreground. By default it goes to the background, and this
    // ChildProcess would then stand for a process that has already ended.
    auto xclip = std::make_unique<ChildProcess>(
        std::vector<std::string>{"xclip", "-selection", "clipboard", "-quiet", "-t", "image/png", "-i", file},
        environment());
    xclip->closeStdin();
    waitForNewOwner(before);
    return xclip;
}

std::filesystem::path imageFile() {
    // Written on the first call only; later calls return the same path. The temporary stream
    // closes at the end of its statement, so the 20,971,520 bytes are in the file before an xclip
    // opens it.
    static const std::filesystem::path file = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("hark-bench-" + std::to_string(getpid()) + ".png");
        std::ofstream(path, std::ios::binary) << randomBytes(20 << 20);
        return path;
    }();
    return file;
}

void Snapshot_Typical(benchmark::State& state) {
    GtkPasteboard pasteboard;
    auto owner = typicalOwner();
    for (auto _ : state) benchmark::DoNotOptimize(savedClipboard(pasteboard));
}

void XclipOut_Typical(benchmark::State& state) {
    auto owner = typicalOwner();
    for (auto _ : state) {
        // One iteration is three xclip runs, process starts included, to fetch the targets that a
        // single savedClipboard call is timed against.
        for (const char* target : {"UTF8_STRING", "text/html", "text/rtf"}) {
            runServing({"xclip", "-selection", "clipboard", "-o", "-t", target});
        }
    }
}

// The restore announces the content; the snapshot is copied outside the
// timing, since a restore consumes it.
void timeRestores(benchmark::State& state, const ClipboardSnapshot& snapshot) {
    GtkPasteboard pasteboard;
    for (auto _ : state) {
        state.PauseTiming();
        ClipboardSnapshot copy = snapshot;
        state.ResumeTiming();
        restoreClipboard(pasteboard, std::move(copy));
    }
    pasteboard.clearContents();
}

ClipboardSnapshot typicalSnapshot() {
    GtkPasteboard pasteboard;
    auto owner = typicalOwner();
    // The return value is built before the locals are destroyed, so the owner still exists while
    // its content is read.
    return savedClipboard(pasteboard);
}

ClipboardSnapshot imageSnapshot() {
    GtkPasteboard pasteboard;
    auto xclip = imageOwner(imageFile());
    return savedClipboard(pasteboard);
}

// The snapshot is taken as an argument, before timeRestores enters its loop, so its cost is not in
// the figure.
void Restore_Typical(benchmark::State& state) { timeRestores(state, typicalSnapshot()); }

void Snapshot_Image20MB(benchmark::State& state) {
    GtkPasteboard pasteboard;
    // The library may call this function several times while it settles the iteration count. Each
    // call starts its own xclip, outside the timed loop.
    auto xclip = imageOwner(imageFile());
    for (auto _ : state) benchmark::DoNotOptimize(savedClipboard(pasteboard));
}

void XclipOut_Image20MB(benchmark::State& state) {
    auto xclip = imageOwner(imageFile());
    for (auto _ : state) runServing({"xclip", "-selection", "clipboard", "-o", "-t", "image/png"});
}

void Restore_Image20MB(benchmark::State& state) { timeRestores(state, imageSnapshot()); }

// What serving the restored 20 MB to another client costs.
void RestoredImageReadByXclip(benchmark::State& state) {
    GtkPasteboard pasteboard;
    restoreClipboard(pasteboard, imageSnapshot());
    // This process owns the image here, so the pumping in runServing is part of the work being
    // timed.
    for (auto _ : state) runServing({"xclip", "-selection", "clipboard", "-o", "-t", "image/png"});
    pasteboard.clearContents();
}

// Real time, because much of the work happens in other processes, which this thread's CPU time
// would miss.
BENCHMARK(Snapshot_Typical)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(XclipOut_Typical)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Restore_Typical)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Snapshot_Image20MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(XclipOut_Image20MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Restore_Image20MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RestoredImageReadByXclip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace hark

int main(int argc, char** argv) {
    const std::optional<hark::testing::DesktopEnv> desktop = hark::testing::currentDesktop();
    if (!hark::testing::startGtkOnDesktop(desktop.value_or(hark::testing::DesktopEnv{}))) {
        std::fputs("clipboard_bench: no display: run it through scripts/with-desktop\n", stderr);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // If a filter left out the image benchmarks, this call first writes the file and then removes
    // it.
    std::filesystem::remove(hark::imageFile());
    return 0;
}
