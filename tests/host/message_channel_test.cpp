#include "host/message_channel.h"

#include <limits>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fakes.h"

namespace hark {
namespace {

using testing::FakeStandardOutput;

TEST(MessageChannel, ReplyWithoutExtrasHasExactlyThreeEntriesOnOneLine) {
    FakeStandardOutput out;
    MessageChannel channel(out);
    channel.reply(-5);
    EXPECT_EQ(out.writes(), (std::vector<std::string>{R"({"id":-5,"ok":true,"type":"reply"})", "\n"}));
}

TEST(MessageChannel, ReplyFieldsOverrideExtras) {
    FakeStandardOutput out;
    MessageChannel channel(out);
    channel.reply(9, {{"type", std::string("x")}, {"id", std::string("y")}, {"ok", true}, {"code", std::string("mic")}},
                  false);
    const auto reply = nlohmann::json::parse(out.lines().at(0));
    EXPECT_EQ(reply, nlohmann::json::parse(R"({"type":"reply","id":9,"ok":false,"code":"mic"})"));
}

TEST(MessageChannel, EachMessageIsTwoWritesJsonThenLineFeed) {
    FakeStandardOutput out;
    MessageChannel channel(out);
    channel.emit({{"type", std::string("key")}, {"key", std::string("down")}});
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

TEST(MessageChannel, UnserialisableReplyIsAnsweredInternal) {
    FakeStandardOutput out;
    MessageChannel channel(out);
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        channel.reply(7, {{"n", bad}, {"text", std::string("kept out")}});
    }
    const std::string internal = R"({"code":"internal","id":7,"ok":false,"type":"reply"})";
    EXPECT_EQ(out.writes(), (std::vector<std::string>{internal, "\n", internal, "\n"}));
}

// Large replies and key events from several threads never split or
// interleave. Runs under ThreadSanitizer too.
TEST(MessageChannelConcurrency, LinesFromManyThreadsStayWhole) {
    FakeStandardOutput out;
    MessageChannel channel(out);
    const std::string pcm(400000, '/');
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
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
    ASSERT_EQ(writes.size(), 160u);
    for (std::size_t i = 0; i < writes.size(); i += 2) {
        EXPECT_EQ(writes[i + 1], "\n");
        const auto message = nlohmann::json::parse(writes[i]);
        if (message["type"] == "reply") {
            EXPECT_EQ(message["pcm"], pcm);
        }
    }
}

}  // namespace
}  // namespace hark
