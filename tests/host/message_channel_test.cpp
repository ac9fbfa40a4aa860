/*
 * Drives MessageChannel against an output that records each write, then inspects either the raw
 * writes or the lines they form. Single-threaded tests fix the shape of replies and events, the
 * fallback for values that cannot be serialised, and the match between streamed and whole Base64.
 * The concurrency tests share one channel between threads, join them all, and only then read the
 * recorded output.
 */
#include "host/message_channel.h"

#include <limits>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/json_writer.h"
#include "text/base64.h"
#include "support/fakes.h"

namespace hark {
namespace {

using testing::FakeStandardOutput;

TEST(MessageChannel, ReplyWithoutExtrasHasExactlyThreeEntriesOnOneLine) {
    FakeStandardOutput out;
    MessageChannel channel(out);
    channel.reply(-5);
    // Keys come out in alphabetical order, and the line feed is a write of its own.
    EXPECT_EQ(out.writes(), (std::vector<std::string>{R"({"id":-5,"ok":true,"type":"reply"})", "\n"}));
}

TEST(MessageChannel, ReplyFieldsOverrideExtras) {
    FakeStandardOutput out;
    MessageChannel channel(out);
    // The extras carry their own "type", "id" and "ok"; the channel's values must win, while
    // "code" passes through. The last argument is the "ok" that has to appear.
    channel.reply(9, {{"type", std::string("x")}, {"id", std::string("y")}, {"ok", true}, {"code", std::string("mic")}},
                  false);
    const auto reply = nlohmann::json::parse(out.lines().at(0));
    EXPECT_EQ(reply, nlohmann::json::parse(R"({"type":"reply","id":9,"ok":false,"code":"mic"})"));
}

TEST(MessageChannel, EachMessageIsTwoWritesJsonThenLineFeed) {
    FakeStandardOutput out;
    MessageChannel channel(out);
    channel.emit({{"type", std::string("key")}, {"key", std::string("down")}});
    // The text holds a real line feed and carriage return. Written raw, they would cut the message
    // in two for a reader that works line by line.
    channel.emit({{"type", std::string("key")}, {"text", std::string("a\nb\r")}});
    const std::vector<std::string> writes = out.writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[1], "\n");
    EXPECT_EQ(writes[3], "\n");
    for (const std::string& json : {writes[0], writes[2]}) {
        EXPECT_EQ(json.find_first_of("\r\n"), std::string::npos) << json;
    }
}

TEST(MessageChannel, UnserialisableEventWritesNothing) {
    FakeStandardOutput out;
    MessageChannel channel(out);
    channel.emit({{"type", std::string("x")}, {"n", std::numeric_limits<double>::quiet_NaN()}});
    EXPECT_TRUE(out.writes().empty());
    channel.reply(1);  // the lock was not left held
    EXPECT_EQ(out.lines().size(), 1u);
}

// An event that fails is dropped, but a reply has someone waiting for its id. So the id is kept,
// the extras are discarded, including the text that was valid, and "internal" is sent in their
// place.
TEST(MessageChannel, UnserialisableReplyIsAnsweredInternal) {
    FakeStandardOutput out;
    MessageChannel channel(out);
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        channel.reply(7, {{"n", bad}, {"text", std::string("kept out")}});
    }
    const std::string internal = R"({"code":"internal","id":7,"ok":false,"type":"reply"})";
    EXPECT_EQ(out.writes(), (std::vector<std::string>{internal, "\n", internal, "\n"}));
}

// Keeps the chunks in memory. chunk() returns a view into pieces, so the vector must not change
// while an encoder is reading it.
struct StringChunks final : ByteChunks {
    std::vector<std::string> pieces;
    std::size_t chunkCount() const override { return pieces.size(); }
    std::string_view chunk(std::size_t index) const override { return pieces[index]; }
};

// The pieces are filled in before the pointer becomes one to const, so threads that share the
// result only read it.
std::shared_ptr<const StringChunks> chunksOf(std::vector<std::string> pieces) {
    auto chunks = std::make_shared<StringChunks>();
    chunks->pieces = std::move(pieces);
    return chunks;
}

// A streamed value's line is the line of the same bytes given whole: the
// same keys in the same order, "\/" for every "/", one line feed at the end.
TEST(MessageChannel, AStreamedReplyIsTheLineOfItsBytesGivenWhole) {
    const std::string big(200000, '\xFF');
    // The cuts fall inside Base64's groups of three bytes. FB EF | FF must give "++//", with no
    // padding at the cut. 200000 leaves a remainder of 2, so in the last case "x" completes the
    // first chunk's final group. The 400001 bytes together end in a single "=".
    const std::vector<std::vector<std::string>> cases = {{}, {"", "a"}, {"\xFB\xEF", "\xFF"}, {big, "x", big}};
    for (const std::vector<std::string>& pieces : cases) {
        std::string whole;
        for (const std::string& piece : pieces) whole += piece;
        FakeStandardOutput streamedOut, wholeOut;
        MessageChannel(streamedOut).reply(4, {{"pcm", StreamedBase64{chunksOf(pieces)}}, {"micStartMs", std::int64_t{-1}}});
        MessageChannel(wholeOut).reply(4, {{"pcm", Base64Bytes{whole}}, {"micStartMs", std::int64_t{-1}}});
        std::string streamed;
        // A streamed reply may take any number of writes, so the pieces are joined before they are
        // compared.
        for (const std::string& write : streamedOut.writes()) streamed += write;
        EXPECT_EQ(streamed, wholeOut.writes().at(0) + "\n") << whole.size();
        EXPECT_EQ(streamed.find('\n'), streamed.size() - 1);
        // serialise() must also accept a streamed value and give the same text as for the whole
        // bytes.
        EXPECT_EQ(*serialise({{"p", StreamedBase64{chunksOf(pieces)}}}), *serialise({{"p", Base64Bytes{whole}}}));
    }
}

// Large replies and key events from several threads never split or
// interleave. Runs under ThreadSanitizer too.
TEST(MessageChannelConcurrency, LinesFromManyThreadsStayWhole) {
    FakeStandardOutput out;
    MessageChannel channel(out);
    const std::string pcm(400000, '/');
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running.
        writers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                if (t == 0) {
                    channel.reply(i, {{"pcm", pcm}});
                } else {
                    channel.emit({{"type", std::string("key")}, {"key", std::string("other")}});
                }
            }
        });
    }
    for (std::thread& writer : writers) writer.join();

    const std::vector<std::string> writes = out.writes();
    // 4 threads with 20 messages each, at two writes per message, make 160.
    ASSERT_EQ(writes.size(), 160u);
    // Writes must come in pairs of JSON and line feed. If another thread got in between, the odd
    // entry would not be a line feed.
    for (std::size_t i = 0; i < writes.size(); i += 2) {
        EXPECT_EQ(writes[i + 1], "\n");
        const auto message = nlohmann::json::parse(writes[i]);
        if (message["type"] == "reply") {
            EXPECT_EQ(message["pcm"], pcm);
        }
    }
}

// A streamed reply written in many pieces while other threads emit key
// events: every line is whole. Runs under ThreadSanitizer too.
TEST(MessageChannelConcurrency, AStreamedReplyStaysOneLineAmongKeyEvents) {
    FakeStandardOutput out;
    MessageChannel channel(out);
    // 49152 is divisible by three, so each chunk encodes to 65536 characters without padding. The
    // bytes are all FF, so every character is a slash that needs escaping.
    const auto chunks = chunksOf(std::vector<std::string>(8, std::string(49152, '\xFF')));
    std::string expected;
    for (const std::string& piece : chunks->pieces) expected += piece;
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                if (t == 0) {
                    channel.reply(i, {{"pcm", StreamedBase64{chunks}}});
                } else {
                    channel.emit({{"type", std::string("key")}, {"key", std::string("other")}});
                }
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    int replies = 0;
    for (const std::string& line : out.lines()) {
        const auto message = nlohmann::json::parse(line);
        if (message["type"] != "reply") continue;
        ++replies;
        std::string plain;
        // The expected text is unescaped Base64, because parsing has already turned "\/" back into
        // "/".
        appendBase64(plain, expected);
        EXPECT_EQ(message["pcm"], plain);
    }
    EXPECT_EQ(replies, 10);
    // 3 threads with 10 messages each; only the first thread sends replies, hence 10 of the 30
    // lines.
    EXPECT_EQ(out.lines().size(), 30u);
}

}  // namespace
}  // namespace hark
