#pragma once

// What the delivery (src/delivery/clipboard.cpp, src/delivery/paste.cpp)
// relies on of every Pasteboard, through the calls it makes, checked against
// another application on the implementation's own desktop. Each test program
// instantiates the suite for the implementations its desktop has.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "delivery/clipboard.h"
#include "platform/pasteboard.h"
#include "support/child_process.h"
#include "support/gtk_on_desktop.h"

namespace hark::testing {

// One implementation on its desktop, and another application beside it.
class PasteboardOnDesktop {
public:
    virtual ~PasteboardOnDesktop() = default;

    virtual Pasteboard& pasteboard() = 0;
    // The name another application asks for to get a type this process wrote.
    virtual std::string nameElsewhere(std::string_view written) const = 0;
    // The types another application is offered now, the ones about the
    // content (TARGETS and the like) left out; none when nobody owns the
    // clipboard.
    virtual std::vector<std::string> typesElsewhere() = 0;
    // What another application reads of `name`; nullopt when it gets nothing.
    virtual std::optional<std::string> readElsewhere(const std::string& name) = 0;
    // Another application copies `text` as UTF-8 plain text and serves it
    // while this object lives; returns once it owns the clipboard.
    virtual void copyElsewhere(const std::string& text) = 0;
};

struct PasteboardImplementation {
    const char* name;
    std::function<std::unique_ptr<PasteboardOnDesktop>()> start;
};

inline std::ostream& operator<<(std::ostream& out, const PasteboardImplementation& implementation) {
    return out << implementation.name;
}

// The suite's parameter for the implementation `Desktop` sets up.
template <class Desktop>
auto implementation(const char* name) {
    return ::testing::Values(PasteboardImplementation{name, [] { return std::make_unique<Desktop>(); }});
}

inline std::string implementationName(const ::testing::TestParamInfo<PasteboardImplementation>& info) {
    return info.param.name;
}

// The name other applications know a delivery flavour by on X11 and Wayland
// desktops; any other type is read by the name it was written under.
inline std::string desktopName(std::string_view written) {
    if (written == kPasteboardTypeString) return "text/plain;charset=utf-8";
    if (written == kPasteboardTypeHtml) return "text/html";
    if (written == kPasteboardTypeRtf) return "text/rtf";
    return std::string(written);
}

// Runs the main loop (GLib's, which serves every implementation) until
// `done` holds after a turn; false if it did not within 20 s.
inline bool runUntil(const std::function<bool()>& done) {
    pumpGtk();
    return done() || pumpGtkUntil(done, std::chrono::seconds(20));
}

// Runs what the main loop has ready.
inline void turnMainLoop() {
    runUntil([] { return true; });
}

// What another application's command printed, and how it ended (-1: it did
// not end within 20 s).
struct ClientRun {
    int status = -1;
    std::string out;
    std::string error;
};

// Runs a command while the main loop serves this process's clipboard.
inline ClientRun runClient(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    ChildProcess client(argv, environment);
    client.closeStdin();
    std::optional<int> status;
    runUntil([&] { return (status = client.waitExit(std::chrono::milliseconds(1))).has_value(); });
    if (!status) return {};
    return {*status, client.readAllStdout(), client.readAllStderr()};
}

// The types a clipboard client listed one a line, `meta` ones left out;
// none when it failed with exactly `nothingCopied`, its word for an empty
// clipboard. Any other failure fails the test.
inline std::vector<std::string> listedTypes(const ClientRun& run, std::string_view nothingCopied,
                                            const std::vector<std::string>& meta = {}) {
    if (run.status == 1 && run.error == nothingCopied) return {};
    EXPECT_EQ(run.status, 0) << run.error;
    std::vector<std::string> types;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (std::find(meta.begin(), meta.end(), line) == meta.end()) types.push_back(line);
    }
    return types;
}

class PasteboardContract : public ::testing::TestWithParam<PasteboardImplementation> {
protected:
    void SetUp() override {
        desktop = GetParam().start();
        ASSERT_TRUE(desktop);
    }

    Pasteboard& pasteboard() { return desktop->pasteboard(); }

    // As putOnClipboard and restoreClipboard write.
    void write(PasteboardItemData item) {
        pasteboard().clearContents();
        pasteboard().writeItems({std::move(item)});
    }

    bool seenElsewhere(std::string_view written) {
        const std::string name = desktop->nameElsewhere(written);
        for (const std::string& type : desktop->typesElsewhere()) {
            if (type == name) return true;
        }
        return false;
    }

    std::optional<std::string> readElsewhere(std::string_view written) {
        return desktop->readElsewhere(desktop->nameElsewhere(written));
    }

    // Waits until other applications are offered no type at all.
    ::testing::AssertionResult emptyElsewhere() {
        std::vector<std::string> types;
        if (runUntil([&] {
                types = desktop->typesElsewhere();
                return types.empty();
            })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "still offered: " << ::testing::PrintToString(types);
    }

    std::unique_ptr<PasteboardOnDesktop> desktop;
};

// Each flavour a delivery writes, and a type as a snapshot restore writes it
// back: non-ASCII UTF-8, and binary bytes with a NUL.
inline const PasteboardItemData kEveryFlavour{
    {std::string(kPasteboardTypeHtml), "<meta charset=\"utf-8\"><b>gr\xC3\xBC\xC3\x9F</b> \xE6\x97\xA5"},
    {std::string(kPasteboardTypeRtf), "{\\rtf1\\ansi\\uc0 {\\b gr\\u252\\u223}}"},
    {std::string(kPasteboardTypeString), "gr\xC3\xBC\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
    {"application/x-hark-binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18)},
};

TEST_P(PasteboardContract, EveryFlavourReadsBackWholeAndSoDoesItsSnapshotRestored) {
    write(kEveryFlavour);
    for (const auto& [type, bytes] : kEveryFlavour) EXPECT_EQ(readElsewhere(type), bytes) << type;

    // A paste while this process's own content is on the clipboard: the
    // snapshot comes from the pasteboard and is written back after it.
    ClipboardSnapshot snapshot = savedClipboard(pasteboard());
    write({{std::string(kPasteboardTypeString), "dictated"}});
    EXPECT_EQ(readElsewhere(kPasteboardTypeString), std::optional<std::string>("dictated"));
    restoreClipboard(pasteboard(), std::move(snapshot));
    for (const auto& [type, bytes] : kEveryFlavour) EXPECT_EQ(readElsewhere(type), bytes) << type;
}

TEST_P(PasteboardContract, AnEmptySnapshotRestoresAnEmptyClipboard) {
    write({{std::string(kPasteboardTypeString), "dictated"}});
    ASSERT_TRUE(seenElsewhere(kPasteboardTypeString));
    restoreClipboard(pasteboard(), {});
    const std::int64_t restored = pasteboard().changeCount();
    EXPECT_TRUE(emptyElsewhere());
    EXPECT_TRUE(pasteboard().items().empty());
    // Giving its own content up is no other application taking it.
    EXPECT_EQ(pasteboard().changeCount(), restored);
}

// The exit work keeps the clipboard right after the paste's restore.
TEST_P(PasteboardContract, AnEmptySnapshotRestoredAtExitLeavesNothingToKeep) {
    write({{std::string(kPasteboardTypeString), "dictated"}});
    ASSERT_TRUE(seenElsewhere(kPasteboardTypeString));
    restoreClipboard(pasteboard(), {});
    pasteboard().keepAfterExit();
    EXPECT_TRUE(emptyElsewhere());
}

TEST_P(PasteboardContract, ClearGivesUpOnlyItsOwnSelection) {
    write({{std::string(kPasteboardTypeString), "ours"}});
    const std::int64_t ours = pasteboard().changeCount();
    desktop->copyElsewhere("theirs");
    EXPECT_TRUE(runUntil([&] { return pasteboard().changeCount() != ours; }));
    pasteboard().clearContents();
    turnMainLoop();
    EXPECT_TRUE(seenElsewhere(kPasteboardTypeString));
    EXPECT_EQ(readElsewhere(kPasteboardTypeString), std::optional<std::string>("theirs"));
}

TEST_P(PasteboardContract, AReadOfAFlavourIsAFetchOfItsContentAndAListOfTypesIsNot) {
    std::vector<std::int64_t> fetches;
    const std::thread::id mainThread = std::this_thread::get_id();
    bool offMainThread = false;
    pasteboard().setFetchHandler([&](std::int64_t changeCount) {
        offMainThread |= std::this_thread::get_id() != mainThread;
        fetches.push_back(changeCount);
    });
    write({{std::string(kPasteboardTypeHtml), "<i>taken</i>"}, {std::string(kPasteboardTypeString), "taken"}});
    const std::int64_t written = pasteboard().changeCount();
    EXPECT_TRUE(seenElsewhere(kPasteboardTypeHtml));
    EXPECT_TRUE(fetches.empty());
    EXPECT_EQ(readElsewhere(kPasteboardTypeString), std::optional<std::string>("taken"));
    EXPECT_FALSE(fetches.empty());
    for (std::int64_t fetch : fetches) EXPECT_EQ(fetch, written);
    EXPECT_FALSE(offMainThread);
    pasteboard().setFetchHandler({});
}

}  // namespace hark::testing
