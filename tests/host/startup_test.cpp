/*
 * Runs the whole start-up against fakes and checks what it writes, what it asks of the system and
 * how it ends. Harness owns the fakes and feeds scripted input lines; the end of those lines
 * normally leads to exit status 0. Each test sets the fakes first, calls start(), and then reads
 * the messages and the recorded calls. The fake exit only records its status, so start() returns
 * and the results can be examined.
 */
#include "host/startup.h"

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_accessibility.h"
#include "support/fake_desktop.h"
#include "support/fake_pasteboard.h"
#include "support/fake_sound.h"
#include "support/fakes.h"

namespace hark {
namespace {

using nlohmann::json;
using namespace hark::testing;

// Converts nothing, so the delivery commands are tested with plain text only.
class NoRichText : public RichText {
public:
    std::optional<AttributedText> importHtml(std::string_view) const override { return std::nullopt; }
    std::optional<std::string> exportRtf(const AttributedText&) const override { return std::nullopt; }
};

// Records that a paste chord was requested without touching a real keyboard.
struct CountingPoster : KeystrokePoster {
    void postPasteChord() override { ++chords; }
    int chords = 0;
};

// One process worth of fakes. They are members rather than locals of start() because the reader
// thread can still use the queue after start() has returned.
struct Harness {
    explicit Harness(std::vector<std::string> input) : lineInput(std::move(input)) {}

    // Builds the platform afresh around the members and returns the status from startUp. Change
    // the fakes before this call, since the permission checks and the tap creation happen inside
    // it.
    int start(std::vector<std::string> arguments) {
        Platform platform{out, lineInput, queue, permissions, application, accessibility, desktop, sound, memory,
                          pasteboard, richText, poster};
        return startUp(arguments, platform);
    }
    // Parses each line written so far, in order. Comparing parsed values makes the tests
    // independent of key order.
    std::vector<json> messages() const {
        std::vector<json> result;
        for (const std::string& line : out.lines()) result.push_back(json::parse(line));
        return result;
    }

    FakeStandardOutput out;
    FakeLineInput lineInput;
    FakeMainQueue queue;
    FakePermissions permissions;
    // Takes a reference to queue, so queue has to be declared above it: members are initialised in
    // declaration order.
    FakeApplication application{queue};
    FakeAccessibility accessibility;
    FakeDesktop desktop;
    FakeSound sound;
    FakeMemory memory;
    FakePasteboard pasteboard;
    NoRichText richText;
    CountingPoster poster;
};

// Without --quiet the accessibility check may prompt, and listen access is requested only if the
// first preflight says no. The second preflight runs in both cases. With --quiet there is one
// silent check of each kind. Near misses such as "--Quiet" or "--quiet=1" do not count as the
// option.
TEST(StartUp, AsksForPermissionsUnlessQuiet) {
    struct Case {
        std::vector<std::string> arguments;
        bool listenAccess;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {{"hark"}, false,
         {"accessibilityTrustedWithPrompt", "preflightListenEventAccess", "requestListenEventAccess",
          "preflightListenEventAccess"}},
        {{"hark"}, true, {"accessibilityTrustedWithPrompt", "preflightListenEventAccess", "preflightListenEventAccess"}},
        {{"hark", "--quiet"}, false, {"accessibilityTrusted", "preflightListenEventAccess"}},
        {{"--quiet"}, true, {"accessibilityTrusted", "preflightListenEventAccess"}},  // the program path counts
        {{"hark", "--Quiet", "--quiet=1", "-q"}, true,
         {"accessibilityTrustedWithPrompt", "preflightListenEventAccess", "preflightListenEventAccess"}},
    };
    for (const Case& c : cases) {
        // No input lines, so each run goes straight from start-up to the end of input.
        Harness harness({});
        harness.permissions.listenAccess = c.listenAccess;
        EXPECT_EQ(harness.start(c.arguments), 0);
        // Compares the exact sequence, so an extra prompt or a changed order fails too.
        EXPECT_EQ(harness.permissions.calls, c.calls) << c.arguments.back();
    }
}

// Four lines go in but only two replies come out: "garbage" and the empty line are passed over
// silently and do not stop the lines after them.
TEST(StartUp, ReadyComesFirstThenRepliesInOrderThenExitZero) {
    Harness harness({R"({"id":1,"cmd":"nope"})", "garbage", "", R"({"id":2,"cmd":"x"})"});
    harness.permissions.trusted = false;
    EXPECT_EQ(harness.start({"hark"}), 0);

    EXPECT_EQ(harness.messages(), (std::vector<json>{
                                      json::parse(R"({"type":"ready","accessibility":false,"inputMonitoring":true})"),
                                      json::parse(R"({"type":"reply","id":1,"ok":false,"code":"unknown-command"})"),
                                      json::parse(R"({"type":"reply","id":2,"ok":false,"code":"unknown-command"})"),
                                  }));
    // The tap is created before the process becomes an accessory and before the main loop runs.
    EXPECT_EQ(harness.application.calls,
              (std::vector<std::string>{"createEventTap", "becomeAccessory", "run", "exit 0"}));
    EXPECT_EQ(harness.application.exitStatus, 0);
    EXPECT_TRUE(harness.application.tapCreated);
    // Enabled once at start-up; the key event test below counts upwards from this.
    EXPECT_EQ(harness.application.tapEnableCalls, 1);
}

// "focus" is a row of the table; its arguments are ignored.
TEST(StartUp, FocusCommandAnswersWithTheReport) {
    Harness harness({R"({"id":5,"cmd":"focus","app":1})"});
    // The report's "app" comes from this name, not from the "app":1 in the request.
    harness.accessibility.frontmost = FrontmostApplication{9, std::nullopt, "XTerm"};
    // The lookup goes in two steps: the application gives its focused element "box", and that
    // element gives its role. AXTextArea is then reported as "editable".
    harness.accessibility.answer("app", "AXFocusedUIElement", {{0, harness.accessibility.element("box")}});
    harness.accessibility.answer("box", "AXRole", {{0, std::string("AXTextArea")}});
    EXPECT_EQ(harness.start({"hark", "--quiet"}), 0);
    ASSERT_EQ(harness.messages().size(), 2u);
    EXPECT_EQ(harness.messages()[1],
              json::parse(R"({"type":"reply","id":5,"ok":true,"focus":"editable","role":"AXTextArea","app":"XTerm"})"));
}

// The main loop is not meant to end; if it does, start-up still ends the
// process instead of returning into teardown.
TEST(StartUp, MainLoopReturningStillEndsTheProcess) {
    Harness harness({});
    harness.application.runReturnsAtOnce = true;
    EXPECT_EQ(harness.start({"hark"}), 0);
    // The same calls as after a normal end, although here no task asked for the exit.
    EXPECT_EQ(harness.application.calls,
              (std::vector<std::string>{"createEventTap", "becomeAccessory", "run", "exit 0"}));
    // The reader thread still hands over the end of input: the queue must
    // outlive the hand-over. The task itself never runs, as after a real exit.
    while (harness.queue.pending() == 0) std::this_thread::yield();
}

// A command with a state shows the pill, and one without a state hides it. Both are answered with
// a bare ok, and a single panel serves both.
TEST(StartUp, ThePillRowShowsAndHidesThePill) {
    Harness harness({R"({"id":1,"cmd":"pill","state":"recording","label":"On"})", R"({"id":2,"cmd":"pill"})"});
    EXPECT_EQ(harness.start({"hark"}), 0);

    const std::vector<json> messages = harness.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], json::parse(R"({"type":"reply","id":1,"ok":true})"));
    EXPECT_EQ(messages[2], json::parse(R"({"type":"reply","id":2,"ok":true})"));
    EXPECT_EQ(harness.desktop.panelsCreated, 1);
    ASSERT_FALSE(harness.desktop.calls.empty());
    EXPECT_EQ(harness.desktop.calls[1], "setLabel On");
    // Hiding must be the last thing done to the panel.
    EXPECT_EQ(harness.desktop.calls.back(), "orderOut");
}

// The input ends while the recording is still running. Start-up must shut the sound down before
// exiting, and must not send a message that nobody asked for.
TEST(StartUp, EndOfInputEndsARecordingAndWritesNothingForIt) {
    Harness harness({R"({"id":1,"cmd":"record-start"})"});
    EXPECT_EQ(harness.start({"hark"}), 0);
    EXPECT_EQ(harness.messages().size(), 2u) << "ready and the reply to record-start only";
    EXPECT_EQ(harness.messages().back(), json::parse(R"({"type":"reply","id":1,"ok":true})"));
    const std::vector<std::string>& calls = harness.sound.log.calls;
    ASSERT_GE(calls.size(), 2u);
    // Only the last two calls matter here: the tap is removed first, then the engine stops.
    // Earlier calls belong to starting the recording.
    EXPECT_EQ((std::vector<std::string>(calls.end() - 2, calls.end())), (std::vector<std::string>{"removeTap 0", "stop"}));
    EXPECT_EQ(harness.application.exitStatus, 0);
}

TEST(StartUp, KeyEventsFromTheTapReachStandardOutput) {
    Harness harness({});
    // Queued before start(), but run from the main queue once start-up has created the tap, since
    // the callback belongs to the tap.
    harness.queue.async([&] {
        harness.application.callback({kEventFlagsChanged, 61, 0x40});
        harness.application.callback({kEventKeyDown, 0x100, 0x40});
        harness.application.callback({kEventTapDisabledByTimeout, 0, 0});
    });
    harness.start({"hark"});
    const auto messages = harness.messages();
    // Three events but only two key messages after "ready": the disabled notice writes nothing and
    // shows only as the second enable call.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], json::parse(R"({"type":"key","key":"down"})"));
    EXPECT_EQ(messages[2], json::parse(R"({"type":"key","key":"other"})"));
    EXPECT_EQ(harness.application.tapEnableCalls, 2);
}

// Without a tap the program is useless, so it neither announces "ready" nor enters the main loop.
// Listen access decides the code: missing access gives "input-monitoring", while access that is
// granted but still yields no tap gives "restart-needed".
TEST(StartUp, FailedTapWritesOnlyTheErrorAndExitsThree) {
    for (const bool listenAccess : {false, true}) {
        Harness harness({R"({"id":1,"cmd":"x"})"});
        harness.permissions.listenAccess = listenAccess;
        harness.application.tapCreatable = false;
        EXPECT_EQ(harness.start({"hark", "--quiet"}), 3);
        const char* code = listenAccess ? "restart-needed" : "input-monitoring";
        // nlohmann reads a list of pairs that each start with a string as an object, so this is
        // one message with two keys.
        EXPECT_EQ(harness.messages(), std::vector<json>{json({{"type", "error"}, {"code", code}})});
        EXPECT_EQ(harness.application.calls, (std::vector<std::string>{"createEventTap", "exit 3"}));
        EXPECT_EQ(harness.queue.pending(), 0u);  // standard input never read
    }
}

// The same exchange as in the delivery tests, but with every service present on the platform, so
// the rows must work alongside all the others.
TEST(StartUp, PasteAndCopyAnswerOkWithNothingElse) {
    Harness harness({R"({"id":1,"cmd":"paste","text":"p"})", R"({"id":2,"cmd":"copy","text":"c"})"});
    EXPECT_EQ(harness.start({"hark"}), 0);
    const std::vector<json> messages = harness.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], json::parse(R"({"type":"reply","id":1,"ok":true})"));
    EXPECT_EQ(messages[2], json::parse(R"({"type":"reply","id":2,"ok":true})"));
    EXPECT_EQ(harness.poster.chords, 1);
    EXPECT_EQ(harness.pasteboard.content.back().back().second, "c");
}

}  // namespace
}  // namespace hark
