#include "delivery/paste.h"

#include <gtest/gtest.h>

#include "host/command_line.h"
#include "support/fake_clock_queue.h"
#include "support/fake_pasteboard.h"

namespace hark {
namespace {

using namespace std::chrono_literals;
using testing::FakeClockQueue;
using testing::FakePasteboard;

class NoRichText : public RichText {
public:
    std::optional<AttributedText> importHtml(std::string_view) const override { return std::nullopt; }
    std::optional<std::string> exportRtf(const AttributedText&) const override { return std::nullopt; }
};

// Logs the chord into the same list as the pasteboard, to show the order.
class LoggingPoster : public KeystrokePoster {
public:
    explicit LoggingPoster(std::vector<std::string>& log) : log_(log) {}
    void postPasteChord() override { log_.push_back("postPasteChord"); }

private:
    std::vector<std::string>& log_;
};

struct PasteTest : ::testing::Test {
    FakePasteboard pasteboard;
    NoRichText richText;
    FakeClockQueue queue;
    LoggingPoster poster{pasteboard.calls};
    Delivery delivery{pasteboard, richText, queue, poster, nullptr};

    std::string clipboardText() {
        if (pasteboard.content.empty()) return "<empty>";
        for (const auto& [type, bytes] : pasteboard.content.front()) {
            if (type == kPasteboardTypeString || type == "UTF8_STRING") return bytes;
        }
        return "<no text>";
    }
};

TEST_F(PasteTest, SnapshotWriteKeystrokeThenOneRestoreHalfASecondLater) {
    pasteboard.copiedElsewhere("mine");
    paste(delivery, "dictated", std::nullopt, true);
    EXPECT_EQ(pasteboard.calls, (std::vector<std::string>{"items", "clearContents", "setString public.utf8-plain-text",
                                                          "postPasteChord"}));
    EXPECT_EQ(queue.pending(), 1u);
    queue.advance(499ms);
    EXPECT_EQ(clipboardText(), "dictated");
    queue.advance(1ms);
    EXPECT_EQ(clipboardText(), "mine");
    EXPECT_EQ(queue.pending(), 0u);
}

TEST_F(PasteTest, EmptyClipboardBeforeIsEmptyAfter) {
    paste(delivery, "dictated", std::nullopt, true);
    queue.advance(500ms);
    EXPECT_EQ(clipboardText(), "<empty>");
}

TEST_F(PasteTest, WithoutRestoreNoSnapshotAndNothingScheduled) {
    pasteboard.copiedElsewhere("mine");
    paste(delivery, "dictated", std::nullopt, false);
    EXPECT_EQ(pasteboard.calls,
              (std::vector<std::string>{"clearContents", "setString public.utf8-plain-text", "postPasteChord"}));
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(clipboardText(), "dictated");
}

TEST_F(PasteTest, CopyOnlyWrites) {
    pasteboard.copiedElsewhere("mine");
    copy(delivery, "copied", std::string("<b>c</b>"));
    EXPECT_EQ(pasteboard.calls, (std::vector<std::string>{"clearContents", "setString public.html",
                                                          "setString public.utf8-plain-text"}));
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(clipboardText(), "copied");
}

TEST_F(PasteTest, SecondPasteTakesOverThePendingSnapshotAndOnlyTheLatestRestoreRuns) {
    pasteboard.copiedElsewhere("mine");
    paste(delivery, "first", std::nullopt, true);
    queue.advance(200ms);
    const std::size_t snapshotsBefore = std::count(pasteboard.calls.begin(), pasteboard.calls.end(), "items");
    paste(delivery, "second", std::nullopt, true);
    EXPECT_EQ(std::count(pasteboard.calls.begin(), pasteboard.calls.end(), "items"), snapshotsBefore);
    queue.advance(300ms);  // the first paste's restore falls due
    EXPECT_EQ(clipboardText(), "second");
    queue.advance(200ms);
    EXPECT_EQ(clipboardText(), "mine");
    queue.advance(1s);
    EXPECT_EQ(clipboardText(), "mine");
}

TEST_F(PasteTest, ACopyMadeBeforeTheRestoreStays) {
    struct Case {
        const char* name;
        std::function<void(PasteTest&)> copyInBetween;
    };
    const Case cases[] = {
        {"host copy", [](PasteTest& t) { copy(t.delivery, "copied", std::nullopt); }},
        {"another application", [](PasteTest& t) { t.pasteboard.copiedElsewhere("copied"); }},
    };
    for (const Case& c : cases) {
        pasteboard.copiedElsewhere("mine");
        paste(delivery, "dictated", std::nullopt, true);
        queue.advance(100ms);
        c.copyInBetween(*this);
        queue.advance(1s);
        EXPECT_EQ(clipboardText(), "copied") << c.name;
    }
}

TEST_F(PasteTest, PasteAfterACopyDuringAPendingRestoreSnapshotsTheCopy) {
    pasteboard.copiedElsewhere("mine");
    paste(delivery, "first", std::nullopt, true);
    queue.advance(100ms);
    pasteboard.copiedElsewhere("copied");
    paste(delivery, "second", std::nullopt, true);
    queue.advance(1s);
    EXPECT_EQ(clipboardText(), "copied");
}

struct RowCase {
    const char* line;
    std::vector<std::string> calls;
    std::string text;
    std::size_t scheduled;
};

TEST_F(PasteTest, RowsReadTheirArgumentsWithDefaults) {
    const RowCase cases[] = {
        {R"({"id":1,"cmd":"paste"})", {"items", "clearContents", "setString public.utf8-plain-text", "postPasteChord"}, "", 1},
        {R"({"id":1,"cmd":"paste","text":"t","html":"","restore":false})",
         {"clearContents", "setString public.utf8-plain-text", "postPasteChord"}, "t", 0},
        {R"({"id":1,"cmd":"paste","text":5,"html":7,"restore":"no"})",
         {"items", "clearContents", "setString public.utf8-plain-text", "postPasteChord"}, "", 1},
        {R"({"id":1,"cmd":"paste","text":"t","html":"<b>t</b>","restore":false})",
         {"clearContents", "setString public.html", "setString public.utf8-plain-text", "postPasteChord"}, "t", 0},
        {R"({"id":1,"cmd":"copy","text":"c","html":"","restore":true})",
         {"clearContents", "setString public.utf8-plain-text"}, "c", 0},
        {R"({"id":1,"cmd":"copy"})", {"clearContents", "setString public.utf8-plain-text"}, "", 0},
    };
    for (const RowCase& c : cases) {
        FakePasteboard board;
        FakeClockQueue clock;
        LoggingPoster log{board.calls};
        Delivery fresh{board, richText, clock, log, nullptr};
        CommandTable table;
        addDeliveryRows(table, fresh);
        const std::optional<Command> command = decodeCommand(c.line);
        ASSERT_TRUE(command) << c.line;
        RowResult result;
        for (const CommandRow& row : table) {
            if (row.name == command->cmd) result = row.action(command->arguments);
        }
        EXPECT_TRUE(result.ok);
        EXPECT_TRUE(result.extras.empty());
        EXPECT_EQ(board.calls, c.calls) << c.line;
        EXPECT_EQ(clock.pending(), c.scheduled) << c.line;
        ASSERT_FALSE(board.content.empty());
        EXPECT_EQ(board.content.back().back().second, c.text) << c.line;
    }
}

}  // namespace
}  // namespace hark
