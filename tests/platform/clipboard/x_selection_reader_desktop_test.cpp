// Snapshots of odd and slow owners on the virtual desktop: every target is
// read at once on a property of its own, within time and memory bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <future>
#include <string>

#include "platform/linux/clipboard/x_selection_reader.h"
#include "support/desktop_env.h"
#include "support/selection_owner.h"

namespace hark {
namespace {

using namespace std::chrono_literals;
using testing::SelectionOwner;
using Behaviour = SelectionOwner::Behaviour;

std::map<std::string, std::optional<std::string>> bytesOf(
    std::vector<std::pair<std::string, std::optional<SelectionFlavour>>> read) {
    std::map<std::string, std::optional<std::string>> result;
    for (auto& [target, flavour] : read) {
        result[target] = flavour ? std::optional<std::string>(std::move(flavour->bytes)) : std::nullopt;
    }
    return result;
}

std::string pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + static_cast<char>(i % 53));
    return bytes;
}

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return 0;
}

class XSelectionReaderOnDesktop : public ::testing::Test {
protected:
    // The reader connects to $DISPLAY, as in the process.
    void SetUp() override { setenv("DISPLAY", display.c_str(), 1); }

    const std::string& display = testing::requireDesktop().display();
    XSelectionReader reader{500ms, 5000ms};
};

TEST_F(XSelectionReaderOnDesktop, ALateTargetsAnswerCostsOnlyThatRead) {
    // Wide limits: on a loaded machine a prompt owner's thread may wait
    // half a second for the processor.
    XSelectionReader patient{1500ms, 5000ms};
    {
        SelectionOwner late(display, {{"UTF8_STRING", "UTF8_STRING", 8, "late"}}, 1800ms);
        EXPECT_TRUE(patient.readAll().empty());
        std::this_thread::sleep_for(600ms);  // its answer arrives after the read gave up
    }
    for (int round = 0; round < 3; ++round) {
        SelectionOwner prompt(display, {{"UTF8_STRING", "UTF8_STRING", 8, "prompt " + std::to_string(round)}});
        EXPECT_EQ(bytesOf(patient.readAll()),
                  (std::map<std::string, std::optional<std::string>>{{"UTF8_STRING", "prompt " + std::to_string(round)}}))
            << "round " << round;
    }
}

TEST_F(XSelectionReaderOnDesktop, TwentySlowTargetsAreReadTogether) {
    std::vector<SelectionOwner::Target> targets;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "application/x-slow-" + std::to_string(i);
        targets.push_back({name, name, 8, "bytes " + std::to_string(i), Behaviour::Answer, 400ms});
    }
    SelectionOwner owner(display, targets);
    auto reading = std::async(std::launch::async, [this] { return reader.readAll(); });
    // One after another they would take 8 s; together about one answer.
    ASSERT_EQ(reading.wait_for(3s), std::future_status::ready);
    const auto read = bytesOf(reading.get());
    ASSERT_EQ(read.size(), targets.size());
    for (const SelectionOwner::Target& target : targets) EXPECT_EQ(read.at(target.name), target.bytes) << target.name;
}

TEST_F(XSelectionReaderOnDesktop, AStalledIncrementalTargetNeverFeedsAnother) {
    const std::string stalled = pattern(300'000, 'a');
    const std::string next = pattern(300'000, 'A');
    {
        // The stall is well past the 0.5 s limit, and the other target of
        // this read is answered whole at once: a reader slowed down (as under
        // a sanitizer) by a large transfer beside it could take the stalled
        // target's first chunk late, and still be inside the limit when the
        // rest comes.
        const std::string small = pattern(1000, 'A');
        SelectionOwner owner(display, {{"image/png", "image/png", 8, stalled, Behaviour::StallMidIncr, 1200ms},
                                       {"image/bmp", "image/bmp", 8, small}});
        EXPECT_TRUE(bytesOf(reader.readAll()) ==
                    (std::map<std::string, std::optional<std::string>>{{"image/png", std::nullopt}, {"image/bmp", small}}));
        std::this_thread::sleep_for(1300ms);  // its late chunks come while no read asks for them
    }
    SelectionOwner owner(display, {{"image/bmp", "image/bmp", 8, next}, {"UTF8_STRING", "UTF8_STRING", 8, "text"}});
    EXPECT_TRUE(bytesOf(reader.readAll()) ==
                (std::map<std::string, std::optional<std::string>>{{"image/bmp", next}, {"UTF8_STRING", "text"}}));
}

TEST_F(XSelectionReaderOnDesktop, AnEndlessIncrementalTargetIsLeftOutWithinTheMemoryBound) {
    XSelectionReader patient(2s, 60s);
    SelectionOwner owner(display, {{"image/png", "image/png", 8, "", Behaviour::EndlessIncr},
                                   {"UTF8_STRING", "UTF8_STRING", 8, "kept"}});
    const long before = peakKilobytes();
    EXPECT_EQ(bytesOf(patient.readAll()),
              (std::map<std::string, std::optional<std::string>>{{"image/png", std::nullopt}, {"UTF8_STRING", "kept"}}));
    // A target stops at 256 MB; Xlib's copy of one chunk comes on top. Under
    // AddressSanitizer freed memory waits in its quarantine, so the peak
    // says nothing there.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(peakKilobytes() - before, 400L << 10);
#else
    (void)before;
#endif
}

}  // namespace
}  // namespace hark
