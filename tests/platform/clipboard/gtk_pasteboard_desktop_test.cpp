// The clipboard on the virtual desktop, against real clients: xclip reads
// what this process serves and owns what it snapshots.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <stdexcept>
#include <thread>

#include "delivery/clipboard.h"
#include "platform/linux/clipboard/gtk_pasteboard.h"
#include "platform/linux/richtext/linux_rich_text.h"
#include "platform/clipboard/pasteboard_contract.h"
#include "support/child_process.h"
#include "support/desktop_env.h"
#include "support/gtk_on_desktop.h"
#include "support/selection_owner.h"
// X11 headers define macros that clash with GoogleTest's names: last.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace hark {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::PasteboardContract;
using testing::SelectionOwner;

// Each test gets a new pasteboard and rich text converter, while GTK is started once for the
// suite. This process is itself the clipboard's server, so whenever a client reads what a test has
// put there, the main loop has to be turning. run() does that for xclip, and tests that read in
// other ways pump by hand.
class GtkPasteboardOnDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(testing::startGtkOnDesktop(testing::requireDesktop()));
    }

    // Clears while the pasteboard member still exists, then turns the loop so that the events this
    // causes are handled here and not in the next test.
    void TearDown() override {
        pasteboard.clearContents();
        testing::pumpGtk();
    }

    // Serves GTK's main loop until the client exits; gives its output.
    std::string run(const std::vector<std::string>& argv) {
        // A plain blocking wait would deadlock: the client waits for data that only this process's
        // main loop can send. So the loop is pumped, with a 1 ms look at the child in between.
        // After 20 s the failure is recorded and an empty string returned, and the test goes on.
        ChildProcess child(argv, testing::childEnvironment(testing::requireDesktop()));
        child.closeStdin();
        if (!testing::pumpGtkUntil([&] { return child.waitExit(1ms).has_value(); }, 20s)) {
            ADD_FAILURE() << argv[0] << " did not finish";
            return {};
        }
        return child.readAllStdout();
    }

    // The exit status is not passed on, so a target xclip can't get shows only as output that
    // differs from what the test expects.
    std::string xclipOut(const std::string& target) {
        return run({"xclip", "-selection", "clipboard", "-o", "-t", target});
    }

    // xclip prints one target a line. The list includes TARGETS, MULTIPLE and TIMESTAMP beside the
    // flavours themselves.
    std::vector<std::string> xclipTargets() {
        std::vector<std::string> targets;
        std::istringstream lines(xclipOut("TARGETS"));
        for (std::string line; std::getline(lines, line);) targets.push_back(line);
        return targets;
    }

    // Starts xclip owning CLIPBOARD with `bytes` as `target`, serving until
    // it loses the selection.
    std::unique_ptr<ChildProcess> xclipOwn(const std::string& target, const std::string& bytes) {
        // A new name per call, in-0, in-1 and so on, keeps a second xclip from overwriting the
        // input of one still in use.
        const std::filesystem::path file = scratch / ("in-" + std::to_string(files++));
        // The stream is a temporary, closed at the end of this statement, so the bytes are written
        // out before xclip opens the file.
        std::ofstream(file, std::ios::binary) << bytes;
        // With -quiet xclip stays in the foreground, so the child held here is the selection's
        // owner itself and not a parent that has already forked and left.
        auto child = std::make_unique<ChildProcess>(
            std::vector<std::string>{"xclip", "-selection", "clipboard", "-quiet", "-t", target, "-i", file},
            testing::childEnvironment(testing::requireDesktop()));
        child->closeStdin();
        XSelectionReader watcher(500ms, 500ms);
        const unsigned long before = watcher.owner();
        // The wait is bounded: after 10 s the child is returned all the same, and the caller's own
        // checks have to notice. GTK's loop isn't pumped here, so a test that needs the pasteboard
        // to learn of the new owner pumps afterwards.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (watcher.owner() == before && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
        return child;
    }

    GtkPasteboard pasteboard;
    LinuxRichText richText;
    // The process id keeps test processes running side by side apart. Tests within one process
    // share the directory, which create_directories accepts, and since the file counter starts
    // again at 0 they overwrite each other's old inputs.
    std::filesystem::path scratch = [] {
        std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("hark-clipboard-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        return dir;
    }();
    int files = 0;
};

// The size is the seed, so equal sizes give equal bytes on every run and a failure can be
// repeated. The head counts towards the size: 300,000 with the 8-byte PNG head leaves 299,992
// generated bytes. A head longer than the size comes back whole.
std::string randomBytes(std::size_t size, std::string_view head = {}) {
    std::string bytes(head);
    std::mt19937_64 generator(size);
    while (bytes.size() < size) bytes.push_back(static_cast<char>(generator()));
    return bytes;
}

TEST_F(GtkPasteboardOnDesktop, DeliveryTargetsReadBackByteExact) {
    // Holds UTF-8 sequences of two, three and four bytes, so a conversion that handles only the
    // shorter ones is caught.
    const std::string text = "h\xC3\xA9llo \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
    putOnClipboard(pasteboard, richText, text, std::string("<b>bold</b> x"));
    // The HTML served is the fragment with a charset declaration in front, so that a reader
    // doesn't have to guess the encoding of the bytes.
    const std::string html = "<meta charset=\"utf-8\"><b>bold</b> x";
    struct Case {
        const char* target;
        std::string bytes;
    } cases[] = {{"UTF8_STRING", text}, {"text/plain;charset=utf-8", text}, {"text/plain", text},
                 {"TEXT", text},        {"text/html", html}};
    for (const Case& c : cases) EXPECT_EQ(xclipOut(c.target), c.bytes) << c.target;
    const std::string rtf = xclipOut("text/rtf");
    EXPECT_TRUE(rtf.starts_with("{\\rtf1")) << rtf;
    EXPECT_NE(rtf.find("\\b"), std::string::npos) << rtf;
    EXPECT_EQ(xclipOut("application/rtf"), rtf);
    // Text outside Latin-1 has no STRING form.
    const std::vector<std::string> targets = xclipTargets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "STRING"), 0);
    // Counting, instead of just finding, also catches a target that is listed twice.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "UTF8_STRING"), 1);
}

TEST_F(GtkPasteboardOnDesktop, StringIsLatin1WhenTheTextFitsIt) {
    putOnClipboard(pasteboard, richText, "caf\xC3\xA9", std::nullopt);
    // The same letter in two encodings: U+00E9 is the single byte E9 in Latin-1 and the pair C3 A9
    // in UTF-8.
    EXPECT_EQ(xclipOut("STRING"), "caf\xE9");
    EXPECT_EQ(xclipOut("UTF8_STRING"), "caf\xC3\xA9");
    const std::vector<std::string> targets = xclipTargets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "text/html"), 0);
}

TEST_F(GtkPasteboardOnDesktop, AnotherOwnersFlavoursSurviveSnapshotOverwriteRestore) {
    const std::string png = randomBytes(300'000, "\x89PNG\r\n\x1a\n");
    // The length is given because the second byte is zero: without it the string would end after
    // one byte.
    const std::string wide("\x01\x00\xff\xff", 4);
    // Predefined atoms and one that is not: GDK numbers only the former
    // as X does.
    Display* display = XOpenDisplay(testing::requireDesktop().display().c_str());
    ASSERT_NE(display, nullptr);
    // False has the server create the atom if it doesn't exist. Its number stays valid after this
    // connection closes, since atoms last until the server resets, and GTK's connection keeps that
    // from happening.
    const auto own = static_cast<std::uint32_t>(XInternAtom(display, "HARK_TEST_ATOM", False));
    XCloseDisplay(display);
    // Format 32 data, 4 bytes a value and low byte first. The explicit 8 keeps the zero bytes, and
    // the appended atom makes it 12 bytes, or three values.
    std::string atoms("\x04\x00\x00\x00\x1f\x00\x00\x00", 8);
    atoms.append(reinterpret_cast<const char*>(&own), 4);
    // Each entry is target, type, format and bytes. TEXT has a type that differs from its name,
    // and the last two have formats other than 8, so a snapshot that kept only names and bytes
    // could not restore them.
    std::vector<SelectionOwner::Target> offered{
        {"image/png", "image/png", 8, png},
        {"text/html", "text/html", 8, "<p>mine</p>"},
        {"UTF8_STRING", "UTF8_STRING", 8, "mine"},
        {"TEXT", "COMPOUND_TEXT", 8, "mine"},
        {"application/x-wide", "application/x-wide", 16, wide},
        {"application/x-atoms", "ATOM", 32, atoms},
    };
    ClipboardSnapshot snapshot;
    {
        // The owner is gone at the end of this block. What is restored later can therefore come
        // only from bytes the snapshot holds itself.
        SelectionOwner owner(testing::requireDesktop().display(), offered);
        snapshot = savedClipboard(pasteboard);
    }
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot[0].size(), offered.size());

    putOnClipboard(pasteboard, richText, "dictated", std::string("<i>dictated</i>"));
    EXPECT_EQ(xclipOut("UTF8_STRING"), "dictated");
    restoreClipboard(pasteboard, snapshot);

    EXPECT_EQ(xclipOut("image/png"), png);
    EXPECT_EQ(xclipOut("text/html"), "<p>mine</p>");
    EXPECT_EQ(xclipOut("UTF8_STRING"), "mine");
    // Six flavours and three protocol targets make nine, so nothing of the dictated content, such
    // as its RTF, may still be listed.
    EXPECT_EQ(xclipTargets().size(), offered.size() + 3) << "TARGETS, MULTIPLE and TIMESTAMP besides";

    // Types and formats come back as the owner gave them: a reader on a
    // thread and connection of its own sees what any client would.
    auto reading = std::async(std::launch::async, [] { return XSelectionReader(1s, 5s).readAll(); });
    while (reading.wait_for(1ms) != std::future_status::ready) testing::pumpGtk();
    std::map<std::string, SelectionFlavour> served;
    for (auto& [target, flavour] : reading.get()) {
        ASSERT_TRUE(flavour) << target;
        served[target] = *flavour;
    }
    // A target that wasn't served gets an empty flavour from the map's operator[], which then
    // fails the comparison.
    for (const SelectionOwner::Target& target : offered) {
        EXPECT_EQ(served[target.name], (SelectionFlavour{target.name, target.type, target.format, target.bytes}))
            << target.name;
    }
}

// Large flavours come through INCR. The 20 MB image goes both ways (xclip
// reads the restore back); the 100 MB one only has to be kept. The read may
// take longer than the process's limit (a sanitizer build on a busy machine
// moves 100 MB in more than 5 s): what is checked here is that INCR brings
// every byte, not how fast.
TEST_F(GtkPasteboardOnDesktop, LargeFlavoursThroughIncr) {
    GtkPasteboard patient(std::chrono::minutes(2));
    struct Case {
        std::string target;
        std::string bytes;
        bool readBack;
    } cases[] = {{"image/png", randomBytes(20 << 20, "\x89PNG\r\n\x1a\n"), true},
                 {"application/octet-stream", std::string(100 << 20, '\x5a'), false}};
    for (Case& c : cases) {
        ClipboardSnapshot snapshot;
        {
            auto xclip = xclipOwn(c.target, c.bytes);
            snapshot = savedClipboard(patient);
        }
        ASSERT_EQ(snapshot.size(), 1u);
        ASSERT_EQ(snapshot[0].count(c.target), 1u);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on failure, here
        // up to 100 MB each.
        EXPECT_TRUE(snapshot[0].at(c.target) == c.bytes) << c.target;
        if (!c.readBack) continue;
        putOnClipboard(patient, richText, "dictated", std::nullopt);
        restoreClipboard(patient, std::move(snapshot));
        EXPECT_TRUE(xclipOut(c.target) == c.bytes) << c.target;
    }
}

TEST_F(GtkPasteboardOnDesktop, SilentAndDyingOwnersLoseOnlyTheirFlavour) {
    {
        // The silent flavour stands between two good ones: the snapshot has to give up on it and
        // still go on to the HTML after it.
        SelectionOwner owner(testing::requireDesktop().display(),
                             {{"UTF8_STRING", "UTF8_STRING", 8, "kept"},
                              {"image/png", "image/png", 8, "never sent", SelectionOwner::Behaviour::Silent},
                              {"text/html", "text/html", 8, "<p>kept</p>"}});
        const ClipboardSnapshot snapshot = savedClipboard(pasteboard);
        ASSERT_EQ(snapshot.size(), 1u);
        // Comparing the whole map shows that the lost flavour is absent, not present with empty
        // bytes.
        EXPECT_EQ(snapshot[0], (std::map<std::string, std::string>{{"UTF8_STRING", "kept"},
                                                                   {"text/html", "<p>kept</p>"}}));
    }
    {
        // Here the owner goes away partway through the transfer. The part of the image that did
        // arrive must not be kept as if it were whole.
        SelectionOwner owner(testing::requireDesktop().display(),
                             {{"UTF8_STRING", "UTF8_STRING", 8, "kept"},
                              {"image/png", "image/png", 8, randomBytes(1 << 20), SelectionOwner::Behaviour::DieMidIncr}});
        const ClipboardSnapshot snapshot = savedClipboard(pasteboard);
        ASSERT_EQ(snapshot.size(), 1u);
        EXPECT_EQ(snapshot[0], (std::map<std::string, std::string>{{"UTF8_STRING", "kept"}}));
    }
}

TEST_F(GtkPasteboardOnDesktop, SnapshotOfItsOwnContentComesFromMemory) {
    putOnClipboard(pasteboard, richText, "own", std::string("<b>own</b>"));
    const ClipboardSnapshot snapshot = savedClipboard(pasteboard);
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot[0].at("UTF8_STRING"), "own");
    EXPECT_EQ(snapshot[0].at("text/html"), "<meta charset=\"utf-8\"><b>own</b>");
    // A flavour whose type differs from its target has a key of target, type and format joined by
    // 0x1f, while the two above go by the bare target. The literal is split before the 8 because a
    // hex escape would otherwise take it in as a further digit.
    EXPECT_EQ(snapshot[0].at("TEXT\x1fUTF8_STRING\x1f" "8"), "own");
}

TEST_F(GtkPasteboardOnDesktop, EmptyRestoreGivesUpOnlyItsOwnSelection) {
    XSelectionReader watcher(500ms, 500ms);
    putOnClipboard(pasteboard, richText, "own", std::nullopt);
    const std::int64_t ours = pasteboard.changeCount();
    restoreClipboard(pasteboard, {});
    testing::pumpGtk();
    // 0 is X's None: nobody owns the selection.
    EXPECT_EQ(watcher.owner(), 0u);
    EXPECT_TRUE(savedClipboard(pasteboard).empty());
    EXPECT_NE(pasteboard.changeCount(), ours);

    putOnClipboard(pasteboard, richText, "own", std::nullopt);
    const std::int64_t beforeCopy = pasteboard.changeCount();
    // Another application copies after our write. The empty restore below must now leave the
    // selection alone, as it is no longer ours to give up.
    auto xclip = xclipOwn("UTF8_STRING", "copied since");
    testing::pumpGtk();
    EXPECT_NE(pasteboard.changeCount(), beforeCopy);
    restoreClipboard(pasteboard, {});
    EXPECT_EQ(xclipOut("UTF8_STRING"), "copied since");
}

TEST_F(GtkPasteboardOnDesktop, EachDeliveryChangesTheOwnerOnce) {
    // A connection of its own, so GTK's loop can't take the notifications this test counts.
    Display* display = XOpenDisplay(testing::requireDesktop().display().c_str());
    ASSERT_NE(display, nullptr);
    int eventBase = 0;
    int errorBase = 0;
    ASSERT_TRUE(XFixesQueryExtension(display, &eventBase, &errorBase));
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), XInternAtom(display, "CLIPBOARD", False),
                               XFixesSetSelectionOwnerNotifyMask);
    // Waits until the server has handled the subscription, so that the first delivery can't come
    // before it.
    XSync(display, False);
    // Pumping lets GTK finish its part, and the XSync round trip brings in the notifications sent
    // so far. The queue is drained, so each call counts only changes since the one before. Event
    // numbers of an extension start at the base the server gave.
    const auto changes = [&] {
        testing::pumpGtk();
        XSync(display, False);
        int count = 0;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == eventBase + XFixesSelectionNotify) ++count;
        }
        return count;
    };
    putOnClipboard(pasteboard, richText, "first", std::string("<b>first</b>"));
    EXPECT_EQ(changes(), 1);
    putOnClipboard(pasteboard, richText, "second", std::string("<b>second</b>"));
    EXPECT_EQ(changes(), 1);
    // Two flavours restored in one go still count as one change: an owner change per flavour would
    // give 2.
    restoreClipboard(pasteboard, {{{"UTF8_STRING", "restored"}, {"text/html", "<i>restored</i>"}}});
    EXPECT_EQ(changes(), 1);
    EXPECT_EQ(xclipOut("UTF8_STRING"), "restored");
    XCloseDisplay(display);
}

TEST_F(GtkPasteboardOnDesktop, AFetchOfAFlavourIsToldWithItsContentAndAListOfTypesIsNot) {
    std::vector<std::int64_t> fetches;
    pasteboard.setFetchHandler([&fetches](std::int64_t changeCount) { fetches.push_back(changeCount); });
    putOnClipboard(pasteboard, richText, "taken", std::nullopt);
    const std::int64_t written = pasteboard.changeCount();
    xclipTargets();
    EXPECT_TRUE(fetches.empty());
    EXPECT_EQ(xclipOut("UTF8_STRING"), "taken");
    EXPECT_EQ(fetches, (std::vector<std::int64_t>{written}));
    // The handler refers to a local vector, and the pasteboard outlives it until TearDown, so it
    // is removed before the vector goes.
    pasteboard.setFetchHandler({});
}

// The contract, with xclip as the other application.
class GtkPasteboardOnX11 final : public testing::PasteboardOnDesktop {
public:
    GtkPasteboardOnX11() {
        // Throws because GoogleTest's ASSERT macros return from the function and so can't be used
        // in a constructor.
        if (!testing::startGtkOnDesktop(testing::requireDesktop())) throw std::runtime_error("GTK did not start");
    }
    ~GtkPasteboardOnX11() override {
        // The clearing is carried through while the pasteboard still exists, as members are
        // destroyed only after this body.
        pasteboard_.clearContents();
        testing::turnMainLoop();
    }

    Pasteboard& pasteboard() override { return pasteboard_; }
    std::string nameElsewhere(std::string_view written) const override { return testing::desktopName(written); }

    std::vector<std::string> typesElsewhere() override {
        return testing::listedTypes(xclipOut("TARGETS"), "Error: target TARGETS not available\n",
                                    {"TARGETS", "MULTIPLE", "TIMESTAMP"});
    }

    std::optional<std::string> readElsewhere(const std::string& name) override {
        testing::ClientRun read = xclipOut(name);
        // A failed read gives nullopt, which keeps a missing type apart from one that is there
        // with empty content.
        if (read.status != 0) return std::nullopt;
        return std::move(read.out);
    }

    void copyElsewhere(const std::string& text) override {
        const std::string type = nameElsewhere(kPasteboardTypeString);
        // Given no file, xclip reads its input from stdin up to the end, so closing stdin below is
        // what lets it go on to take the selection. The new child is started before the assignment
        // lets go of an earlier one.
        copier_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"xclip", "-selection", "clipboard", "-quiet", "-t", type, "-i"},
            testing::childEnvironment(testing::requireDesktop()));
        copier_->writeStdin(text);
        copier_->closeStdin();
        // xclip takes the selection some time after its input ends, so this waits until the text
        // can be read back. Without it the caller could still see the old content.
        if (!testing::runUntil([&] { return readElsewhere(type) == text; })) {
            ADD_FAILURE() << "xclip did not take the clipboard";
        }
    }

private:
    static testing::ClientRun xclipOut(const std::string& target) {
        return testing::runClient({"xclip", "-selection", "clipboard", "-o", "-t", target},
                                  testing::childEnvironment(testing::requireDesktop()));
    }

    GtkPasteboard pasteboard_;
    std::unique_ptr<ChildProcess> copier_;
};

INSTANTIATE_TEST_SUITE_P(GtkPasteboard, PasteboardContract,
                         testing::implementation<GtkPasteboardOnX11>("x11"), testing::implementationName);

}  // namespace
}  // namespace hark
