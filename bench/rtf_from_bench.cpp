// rtfFrom on HTML fragments of 1 KB, 100 KB and 1 MB: time per call and per
// input byte, and the fitted growth (it must be linear). Where pandoc is
// installed, its HTML to RTF conversion of the same input runs beside it.
// Both rows are wall time, so their ratio compares like with like.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "delivery/rtf_from.h"
#include "platform/linux/richtext/linux_rich_text.h"

namespace {

// Dictated text as the host formats it: paragraphs with emphasis and links,
// numbered and bulleted lists, some text outside Latin script.
constexpr std::string_view kUnit =
    "<p>Please send the <b>quarterly report</b> to <a href=\"mailto:ana@example.org\">Ana</a> "
    "by <i>Friday</i>, and copy the team.</p>"
    "<ol><li>Check the figures</li><li>Update the <u>summary</u></li></ol>"
    "<ul><li>Coffee &amp; tea</li><li>Caf\u00E9 \u65E5\u672C \U0001F600</li></ul>";

std::string fragmentOf(size_t bytes) {
    std::string html;
    while (html.size() + kUnit.size() <= bytes) html += kUnit;
    return html;
}

constexpr size_t kSizes[] = {1 << 10, 100 << 10, 1 << 20};

void setPerByte(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["per_byte"] = benchmark::Counter(
        static_cast<double>(bytes),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetComplexityN(static_cast<int64_t>(bytes));
}

void BM_RtfFrom(benchmark::State& state) {
    const std::string html = fragmentOf(static_cast<size_t>(state.range(0)));
    const hark::LinuxRichText richText;
    for (auto _ : state) {
        std::optional<std::string> rtf = hark::rtfFrom(html, richText);
        if (!rtf) state.SkipWithError("rtfFrom gave nothing");
        benchmark::DoNotOptimize(rtf);
    }
    setPerByte(state, html.size());
}
BENCHMARK(BM_RtfFrom)
    ->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

// pandoc reads the same fragment from a file and writes standalone RTF.
void BM_Pandoc(benchmark::State& state) {
    const std::string html = fragmentOf(static_cast<size_t>(state.range(0)));
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() /
                         ("hark-pandoc-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "in.html", std::ios::binary) << html;
    const std::string command = "pandoc -f html -t rtf -s " + (dir / "in.html").string() +
                                " -o " + (dir / "out.rtf").string();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("pandoc failed");
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    setPerByte(state, html.size());
}

const bool pandocRegistered = [] {
    if (std::system("command -v pandoc >/dev/null 2>&1") != 0) return false;
    // The work happens in the child: wall time, not this process's CPU time.
    benchmark::RegisterBenchmark("BM_Pandoc", BM_Pandoc)
        ->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Complexity(benchmark::oN);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
