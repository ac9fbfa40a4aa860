/*
 * Follows a Delivery through whole pastes and copies under a clock the tests move by hand. A paste
 * with restore saves the clipboard, writes the text, posts the keystroke, and then waits until the
 * content has been fetched and the fetches have settled, or until a ceiling; after that the saved
 * clipboard comes back or the next waiting delivery goes out. Pasteboard and keystroke log into
 * one list, so the order of steps can be compared. finish ends the sequence within a limit,
 * running or dropping what waits. The last tests reach a Delivery through command rows.
 */
#include "delivery/paste.h"

#include <gtest/gtest.h>

#include "host/command_line.h"
#include "support/fake_clock_queue.h"
#include "support/fake_pasteboard.h"
#include "support/fake_sound.h"

namespace hark {
namespace {

using namespace std::chrono_literals;
using testing::FakeClockQueue;
using testing::FakeMemory;
using testing::FakePasteboard;

// Refuses both directions, so no RTF flavour is written and the text stands alone or directly
// behind the HTML.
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
    // A reference, so the list must outlive the poster; in the fixture it belongs to the
    // pasteboard, which is declared first.
    std::vector<std::string>& log_;
};

struct PasteTest : ::testing::Test {
    FakePasteboard pasteboard;
    NoRichText richText;
    FakeClockQueue queue;
    LoggingPoster poster{pasteboard.calls};
    FakeMemory memory;
    // Members are built in the order they are declared, so the delivery comes after the fakes it
    // is given and is destroyed before them.
    Delivery delivery{pasteboard, richText, queue, poster, memory};

    // Looks at the first item only and takes whichever of the two text types comes first in it.
    // The bracketed answers keep a clipboard without items apart from an item without text.
    std::string clipboardText() {
        if (pasteboard.content.empty()) return "<empty>";
        for (const auto& [type, bytes] : pasteboard.content.front()) {
            if (type == kPasteboardTypeString || type == "UTF8_STRING") return bytes;
        }
        return "<no text>";
    }
    long chords() const { return std::count(pasteboard.calls.begin(), pasteboard.calls.end(), "postPasteChord"); }
    // Saving the clipboard logs "items", so this tells how many times the user's content was
    // saved.
    long snapshots() const { return std::count(pasteboard.calls.begin(), pasteboard.calls.end(), "items"); }
};


// In time since the keystroke: fetched at 50 ms, still the dictated text at 499, the user's at
// 500. The fetch has settled by then, so it is the minimum delay that holds the restore back.
// Nothing may be left on the queue afterwards, or a late timer could still touch the clipboard.
TEST_F(PasteTest, SnapshotWriteKeystrokeThenRestoreOnceTakenAndNeverBeforeHalfASecond) {
    pasteboard.copiedElsewhere("mine");
    delivery.paste("dictated", std::nullopt, true);
    EXPECT_EQ(pasteboard.calls,
              (std::vector<std::string>{"items", "clearContents", "writeItems 1", "postPasteChord"}));
    queue.advance(50ms);
    pasteboard.fetched();
    queue.advance(449ms);
    EXPECT_EQ(clipboardText(), "dictated");
    queue.advance(1ms);
    EXPECT_EQ(clipboardText(), "mine");
    queue.advance(5s);
    EXPECT_EQ(clipboardText(), "mine");
    EXPECT_EQ(queue.pending(), 0u);
}

TEST_F(PasteTest, RestoreWaitsUntilTheFetchesSettleOrTheCeiling) {
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> fetches;  // after the keystroke
        // Counted from the keystroke, like the fetches, and exact: one millisecond earlier the
        // dictated text must still be there.
        std::chrono::milliseconds restoredAt;
    };
    // A later fetch starts the settle time again, so the first case counts from 430 ms and not
    // from 400. The ceiling is counted from the keystroke and cuts the settle time short, as in
    // the last case, fetched 10 ms before it.
    const Case cases[] = {
        {"read twice, 30 ms apart", {400ms, 430ms}, 430ms + kSettleTime},
        {"busy application takes it after 1.5 s", {1500ms}, 1500ms + kSettleTime},
        {"nothing takes it", {}, kTakeCeiling},
        {"still reading at the ceiling", {kTakeCeiling - 10ms}, kTakeCeiling},
    };
    for (const Case& c : cases) {
        // A new board and clock for each case, so its times start at zero and no timer is left
        // over from the case before.
        FakePasteboard board;
        FakeClockQueue clock;
        LoggingPoster log{board.calls};
        Delivery fresh{board, richText, clock, log, memory};
        board.copiedElsewhere("mine");
        fresh.paste("dictated", std::nullopt, true);
        std::chrono::milliseconds now{0};
        for (std::chrono::milliseconds at : c.fetches) {
            clock.advance(at - now);
            // advance takes a step and not a point in time, so the elapsed time is kept here: for
            // fetches at 400 and 430 the steps are 400 and 30.
            now = at;
            board.fetched();
        }
        clock.advance(c.restoredAt - 1ms - now);
        EXPECT_EQ(board.content.front().front().second, "dictated") << c.name;
        clock.advance(1ms);
        EXPECT_EQ(board.content.front().front().second, "mine") << c.name;
    }
}

// An application that asks for the content while the keystroke is still
// being posted has taken this paste: it is restored once settled, not at
// the ceiling.
TEST_F(PasteTest, AFetchDuringTheKeystrokeCountsAsTaken) {
    class FetchingPoster : public KeystrokePoster {
    public:
        explicit FetchingPoster(FakePasteboard& board) : board_(board) {}
        // Runs inside paste(), before that call has returned, so the delivery has to be ready to
        // count fetches before it posts the keystroke.
        void postPasteChord() override { board_.fetched(); }

    private:
        FakePasteboard& board_;
    };
    FetchingPoster quickApplication{pasteboard};
    Delivery quick{pasteboard, richText, queue, quickApplication, memory};
    pasteboard.copiedElsewhere("mine");
    quick.paste("dictated", std::nullopt, true);
    // The fetch came at time zero, so the settle time is over by now and the minimum delay alone
    // decides the moment.
    queue.advance(kRestoreDelay - 1ms);
    EXPECT_EQ(clipboardText(), "dictated");
    queue.advance(1ms);
    EXPECT_EQ(clipboardText(), "mine");
}

TEST_F(PasteTest, AFetchOfOlderContentDoesNotCount) {
    pasteboard.copiedElsewhere("mine");
    // Taken while "mine" is on the clipboard. The fetch reported below carries this older count,
    // so the paste stays untaken and waits for the ceiling.
    const std::int64_t before = pasteboard.changeCount();
    delivery.paste("dictated", std::nullopt, true);
    pasteboard.fetched(before);
    queue.advance(kTakeCeiling - 1ms);
    EXPECT_EQ(clipboardText(), "dictated");
    queue.advance(1ms);
    EXPECT_EQ(clipboardText(), "mine");
}

TEST_F(PasteTest, EmptyClipboardBeforeIsEmptyAfter) {
    delivery.paste("dictated", std::nullopt, true);
    pasteboard.fetched();
    queue.advance(500ms);
    // No items at all, rather than an item without data: restoring an empty snapshot clears and
    // writes nothing.
    EXPECT_EQ(clipboardText(), "<empty>");
}

TEST_F(PasteTest, WithoutRestoreNoSnapshotAndTheTextStays) {
    pasteboard.copiedElsewhere("mine");
    delivery.paste("dictated", std::nullopt, false);
    // No "items" at the front: without a restore to come, the old content is not even read.
    EXPECT_EQ(pasteboard.calls, (std::vector<std::string>{"clearContents", "writeItems 1", "postPasteChord"}));
    queue.advance(10s);
    EXPECT_EQ(clipboardText(), "dictated");
}

TEST_F(PasteTest, CopyOnlyWrites) {
    pasteboard.copiedElsewhere("mine");
    bool ran = false;
    // Nothing else is out, so the copy runs before the call returns. No restore follows it, hence
    // the empty queue below.
    delivery.copy("copied", std::string("<b>c</b>"), [&ran] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(pasteboard.calls, (std::vector<std::string>{"clearContents", "writeItems 1"}));
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(pasteboard.content.front().back().second, "copied");
}

TEST_F(PasteTest, QuickPastesEachWaitUntilTheOneBeforeIsTakenAndOneRestoreEndsThem) {
    pasteboard.copiedElsewhere("mine");
    std::vector<std::string> ran;
    for (std::string text : {"[0]", "[1]", "[2]"}) {
        // The text is captured by value because the callbacks of the second and third paste run
        // after the loop variable is gone.
        delivery.paste(text, std::nullopt, true, [&ran, text] { ran.push_back(text); });
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"[0]"}));
    EXPECT_EQ(chords(), 1);
    // With a restore delay of 500 ms, [0] is fetched at 100 ms and [1] is out by 600; that is
    // fetched at 700 and [2] is out by 1200, and the user's clipboard is back by 1800. A snapshot
    // taken for [1] would have saved [0] as the user's content, so the first one has to serve for
    // all three.
    for (const char* expected : {"[0]", "[1]", "[2]"}) {
        EXPECT_EQ(clipboardText(), expected);
        queue.advance(100ms);
        pasteboard.fetched();
        queue.advance(kRestoreDelay);
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"[0]", "[1]", "[2]"}));
    EXPECT_EQ(chords(), 3);
    EXPECT_EQ(snapshots(), 1);  // the user's clipboard, saved once, carried on
    EXPECT_EQ(clipboardText(), "mine");
}

TEST_F(PasteTest, APasteGoesOnceTheOneBeforeIsTakenWhileTheRestoreWaitsItsHalfSecond) {
    pasteboard.copiedElsewhere("mine");
    delivery.paste("[0]", std::nullopt, true);
    queue.advance(50ms);
    pasteboard.fetched();
    queue.advance(kSettleTime);
    bool second = false;
    // The first paste has been taken and has settled, but its half second is not over, so "mine"
    // is not back yet. This paste does not wait for that and goes out inside the call.
    delivery.paste("[1]", std::nullopt, true, [&second] { second = true; });
    EXPECT_TRUE(second);
    EXPECT_EQ(clipboardText(), "[1]");
    pasteboard.fetched();
    queue.advance(kSettleTime);
    // The half second counts anew from the second keystroke, so the user's content returns one
    // full delay after that one and not after the first.
    EXPECT_EQ(clipboardText(), "[1]");
    queue.advance(kRestoreDelay - kSettleTime);
    EXPECT_EQ(clipboardText(), "mine");
    EXPECT_EQ(snapshots(), 1);
}

TEST_F(PasteTest, ACopyWaitsForThePasteThenStays) {
    pasteboard.copiedElsewhere("mine");
    delivery.paste("dictated", std::nullopt, true);
    bool copied = false;
    delivery.copy("copied", std::nullopt, [&copied] { copied = true; });
    EXPECT_FALSE(copied);
    EXPECT_EQ(clipboardText(), "dictated");
    queue.advance(200ms);
    pasteboard.fetched();
    // The waiting copy takes the place of the restore: it goes out once the paste is over, and
    // "mine" does not come back over it, even ten seconds later.
    queue.advance(kRestoreDelay);
    EXPECT_TRUE(copied);
    queue.advance(10s);
    EXPECT_EQ(pasteboard.content.front().back().second, "copied");
}

TEST_F(PasteTest, ACopyByAnotherApplicationEndsThePasteAndStays) {
    pasteboard.copiedElsewhere("mine");
    delivery.paste("first", std::nullopt, true);
    queue.advance(100ms);
    pasteboard.copiedElsewhere("copied");
    bool second = false;
    delivery.paste("second", std::nullopt, true, [&second] { second = true; });
    queue.advance(400ms);  // the earliest restore: the clipboard is not ours
    EXPECT_TRUE(second);
    EXPECT_EQ(clipboardText(), "second");
    pasteboard.fetched();
    queue.advance(1s);
    // The second paste took a snapshot of its own, holding "copied". Carrying on the first one,
    // with "mine" in it, would have undone what the user copied in between.
    EXPECT_EQ(clipboardText(), "copied");
}

TEST_F(PasteTest, FinishingRunsWhatWaitsThenTheRestoreThenDone) {
    pasteboard.copiedElsewhere("mine");
    std::vector<std::string> log;
    delivery.paste("[0]", std::nullopt, true, [&log] { log.push_back("[0]"); });
    delivery.paste("[1]", std::nullopt, true, [&log] { log.push_back("[1]"); });
    // Reads the clipboard at the moment it is called, so the log entry itself shows that the
    // restore came before done.
    delivery.finish(true, [this, &log] { log.push_back("done with " + clipboardText()); });
    // No fetch arrives, so each paste lasts the full ceiling: [1] goes out when the first one runs
    // out, and the restore and done follow when the second does.
    queue.advance(kTakeCeiling);
    EXPECT_EQ(log, (std::vector<std::string>{"[0]", "[1]"}));
    queue.advance(kTakeCeiling);
    EXPECT_EQ(log, (std::vector<std::string>{"[0]", "[1]", "done with mine"}));
}

TEST_F(PasteTest, FinishingAfterASignalDropsWhatWaits) {
    pasteboard.copiedElsewhere("mine");
    bool waitingRan = false;
    delivery.paste("[0]", std::nullopt, true);
    delivery.paste("[1]", std::nullopt, true, [&waitingRan] { waitingRan = true; });
    std::string doneWith;
    // With false the waiting paste is dropped, but the one already out is still seen through to
    // its restore before done is called.
    delivery.finish(false, [this, &doneWith] { doneWith = clipboardText(); });
    pasteboard.fetched();
    queue.advance(kRestoreDelay);
    EXPECT_EQ(doneWith, "mine");
    EXPECT_FALSE(waitingRan);
    EXPECT_EQ(chords(), 1);
}

TEST_F(PasteTest, FinishingWithUntakenPastesQueuedBringsTheUsersClipboardBackWithinTheLimit) {
    pasteboard.copiedElsewhere("mine");
    std::vector<std::string> ran;
    std::vector<std::string> dropped;
    for (const char* text : {"[0]", "[1]", "[2]", "[3]"}) {
        // When a paste is dropped, the last callback is called in place of the one before it, so
        // each text ends up in one of the two lists.
        delivery.paste(
            text, std::nullopt, true, [&ran, text] { ran.push_back(text); },
            [&dropped, text] { dropped.push_back(text); });
    }
    // Holds nothing until done is called, so "not yet" can be told from any clipboard text.
    std::optional<std::string> doneWith;
    delivery.finish(true, [this, &doneWith] { doneWith = clipboardText(); });
    // Nothing fetches, so [0] keeps the clipboard for a full ceiling before [1] goes out, and the
    // limit comes before [2] gets its turn. The drops, the restore and done then fall on the same
    // millisecond.
    queue.advance(kExitDeliveryLimit - 1ms);
    EXPECT_FALSE(doneWith);
    EXPECT_TRUE(dropped.empty());
    queue.advance(1ms);
    EXPECT_EQ(doneWith, "mine");
    // The pastes that could not be out before the limit were dropped, and
    // told so.
    EXPECT_EQ(ran, (std::vector<std::string>{"[0]", "[1]"}));
    EXPECT_EQ(dropped, (std::vector<std::string>{"[2]", "[3]"}));
    EXPECT_EQ(snapshots(), 1);
}

TEST_F(PasteTest, FinishingWaitsForATransferStillRunningAfterTheRestore) {
    pasteboard.copiedElsewhere("mine");
    delivery.paste("dictated", std::nullopt, true);
    bool done = false;
    delivery.finish(true, [&done] { done = true; });
    pasteboard.fetched();
    pasteboard.transfers = 1;
    queue.advance(kRestoreDelay);
    EXPECT_EQ(clipboardText(), "mine");
    queue.advance(2s);
    EXPECT_FALSE(done);
    pasteboard.transfers = 0;
    // The end of a transfer is found by looking again at intervals, so done may come up to one
    // interval after it. The restore did not wait for the transfer.
    queue.advance(kTransferCheckInterval);
    EXPECT_TRUE(done);
}

TEST_F(PasteTest, FinishingStopsWaitingForTransfersAtTheLimit) {
    pasteboard.transfers = 1;
    bool done = false;
    delivery.finish(true, [&done] { done = true; });
    // The transfer never ends here, and the limit holds although nothing was pasted and there is
    // nothing to restore.
    queue.advance(kExitDeliveryLimit - 1ms);
    EXPECT_FALSE(done);
    queue.advance(1ms);
    EXPECT_TRUE(done);
}

TEST_F(PasteTest, FinishingWithNothingOutIsDoneAtOnce) {
    bool done = false;
    delivery.finish(true, [&done] { done = true; });
    EXPECT_TRUE(done);
}

TEST_F(PasteTest, DroppingALargeSnapshotGivesItsMemoryBack) {
    // 2 MiB, held by the snapshot while the paste is out. The copy waiting behind it replaces the
    // restore, so at the ceiling the snapshot is dropped unused and its memory is given back once.
    pasteboard.copiedElsewhere(std::string(std::size_t{2} << 20, 'x'));
    delivery.paste("[0]", std::nullopt, true);
    delivery.copy("copied", std::nullopt);
    queue.advance(kTakeCeiling);
    EXPECT_EQ(memory.returns, 1);
}

TEST_F(PasteTest, ARowDroppedAtTheExitsLimitAnswersWithTheCodeExit) {
    CommandTable table;
    addDeliveryRows(table, delivery);
    pasteboard.copiedElsewhere("mine");
    std::vector<RowResult> results;
    for (const char* line : {R"({"id":1,"cmd":"paste","text":"a"})", R"({"id":2,"cmd":"paste","text":"b"})",
                             R"({"id":3,"cmd":"paste","text":"c"})", R"({"id":4,"cmd":"copy","text":"d"})"}) {
        const std::optional<Command> command = decodeCommand(line);
        ASSERT_TRUE(command) << line;
        for (const CommandRow& row : table) {
            if (row.name == command->cmd) {
                // An answer can come long after this call, when the clock is moved, so it goes
                // into a list declared outside the loop. The list is in the order the answers
                // arrive.
                row.laterAction(command->arguments, [&results](RowResult given) { results.push_back(std::move(given)); });
            }
        }
    }
    delivery.finish(true, [] {});
    queue.advance(kExitDeliveryLimit);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_TRUE(results[0].ok);
    EXPECT_TRUE(results[1].ok);
    // The first paste went out at once and the second after a ceiling; the third and the copy were
    // still waiting at the limit. They are answered as failures, so none of the four commands is
    // left without an answer.
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_FALSE(results[i].ok);
        EXPECT_EQ(results[i].extras, (JsonObject{{"code", std::string("exit")}}));
    }
}

struct RowCase {
    const char* line;
    std::vector<std::string> calls;
    // The bytes of the last flavour in the last item, which is where the plain text stands, with
    // or without HTML before it.
    std::string text;
};

TEST_F(PasteTest, RowsReadTheirArgumentsWithDefaultsAndAnswerOnceRun) {
    // A missing argument and one of the wrong type end the same way: a text of 5 is written as
    // empty, and a restore of "no" still saves the clipboard, because the default is to restore. A
    // copy does not read the clipboard even when told restore true.
    const RowCase cases[] = {
        {R"({"id":1,"cmd":"paste"})", {"items", "clearContents", "writeItems 1", "postPasteChord"}, ""},
        {R"({"id":1,"cmd":"paste","text":"t","html":"","restore":false})",
         {"clearContents", "writeItems 1", "postPasteChord"}, "t"},
        {R"({"id":1,"cmd":"paste","text":5,"html":7,"restore":"no"})",
         {"items", "clearContents", "writeItems 1", "postPasteChord"}, ""},
        {R"({"id":1,"cmd":"paste","text":"t","html":"<b>t</b>","restore":false})",
         {"clearContents", "writeItems 1", "postPasteChord"}, "t"},
        {R"({"id":1,"cmd":"copy","text":"c","html":"","restore":true})", {"clearContents", "writeItems 1"}, "c"},
        {R"({"id":1,"cmd":"copy"})", {"clearContents", "writeItems 1"}, ""},
    };
    for (const RowCase& c : cases) {
        FakePasteboard board;
        FakeClockQueue clock;
        LoggingPoster log{board.calls};
        Delivery fresh{board, richText, clock, log, memory};
        CommandTable table;
        addDeliveryRows(table, fresh);
        const std::optional<Command> command = decodeCommand(c.line);
        ASSERT_TRUE(command) << c.line;
        std::optional<RowResult> result;
        for (const CommandRow& row : table) {
            if (row.name != command->cmd) continue;
            ASSERT_TRUE(row.laterAction);
            row.laterAction(command->arguments, [&result](RowResult given) { result = std::move(given); });
        }
        // The clock has not moved since the call, so the answer came with the delivery itself and
        // did not wait for a fetch or the restore.
        ASSERT_TRUE(result) << c.line;
        EXPECT_TRUE(result->ok);
        EXPECT_TRUE(result->extras.empty());
        EXPECT_EQ(board.calls, c.calls) << c.line;
        ASSERT_FALSE(board.content.empty());
        EXPECT_EQ(board.content.back().back().second, c.text) << c.line;
    }
}

}  // namespace
}  // namespace hark
