// Start-up wires "paste" and "copy" when the platform brings a clipboard,
// a rich-text converter and a keystroke poster.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/startup.h"
#include "support/fake_pasteboard.h"
#include "support/fakes.h"

namespace hark {
namespace {

using nlohmann::json;
using namespace hark::testing;

// Refuses every conversion, so paste and copy have to succeed with plain text alone.
class NoRichText : public RichText {
public:
    std::optional<AttributedText> importHtml(std::string_view) const override { return std::nullopt; }
    std::optional<std::string> exportRtf(const AttributedText&) const override { return std::nullopt; }
};

// Counts the paste chords instead of sending keystrokes, which lets a test tell paste from copy.
struct CountingPoster : KeystrokePoster {
    void postPasteChord() override { ++chords; }
    int chords = 0;
};

// Plays the lines through a complete start-up and returns everything written, parsed. The
// pasteboard and poster belong to the caller, so they can still be inspected afterwards; the other
// fakes live only for this call.
std::vector<json> run(const std::vector<std::string>& lines, bool withDelivery, FakePasteboard& pasteboard,
                      CountingPoster& poster) {
    FakeStandardOutput out;
    FakeLineInput input(lines);
    FakeMainQueue queue;
    FakePermissions permissions;
    FakeApplication application{queue};
    NoRichText richText;
    Platform platform{out, input, queue, permissions, application};
    // Without delivery the three members keep their defaults, which is how a platform that lacks
    // these services looks to start-up.
    if (withDelivery) {
        platform.pasteboard = &pasteboard;
        platform.richText = &richText;
        platform.keystrokePoster = &poster;
    }
    startUp({"hark"}, platform);
    std::vector<json> messages;
    // Parsing throws on a line that is not JSON, so stray output fails the test as well.
    for (const std::string& line : out.lines()) messages.push_back(json::parse(line));
    return messages;
}

TEST(StartUpDelivery, PasteAndCopyAnswerOkWithNothingElse) {
    FakePasteboard pasteboard;
    CountingPoster poster;
    const auto messages =
        run({R"({"id":1,"cmd":"paste","text":"p"})", R"({"id":2,"cmd":"copy","text":"c"})"}, true, pasteboard, poster);
    // One message from start-up itself, then one reply per command, so the replies begin at index
    // 1.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], json::parse(R"({"type":"reply","id":1,"ok":true})"));
    EXPECT_EQ(messages[2], json::parse(R"({"type":"reply","id":2,"ok":true})"));
    // Both commands fill the clipboard, but only paste presses the keys: two commands, one chord.
    EXPECT_EQ(poster.chords, 1);
    // The copy came second, so the newest clipboard content is its text and not "p".
    EXPECT_EQ(pasteboard.content.back().back().second, "c");
}

TEST(StartUpDelivery, WithoutAClipboardTheRowsAreAbsent) {
    FakePasteboard pasteboard;
    CountingPoster poster;
    const auto messages = run({R"({"id":1,"cmd":"paste","text":"p"})"}, false, pasteboard, poster);
    ASSERT_EQ(messages.size(), 2u);
    // The command is not merely refused: with no row in the table it gets the same code as a
    // misspelt name.
    EXPECT_EQ(messages[1], json::parse(R"({"type":"reply","id":1,"ok":false,"code":"unknown-command"})"));
    // The poster was never handed to the platform, so a chord here would mean that something else
    // reached it.
    EXPECT_EQ(poster.chords, 0);
}

}  // namespace
}  // namespace hark
