/*
 * Checks the way from a command to its reply line. handle() takes a raw line, decodes it, runs the
 * matching row of the table and writes the answer to the channel; dispatch() takes a decoded
 * command and a ReplyOrder, which keeps replies in command order even when a row answers later.
 * The rows record their runs in a shared list, so the tests can compare what ran with what was
 * written.
 */
#include "host/command_table.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fakes.h"

namespace hark {
namespace {

using nlohmann::json;
using testing::FakeStandardOutput;

class Dispatcher : public ::testing::Test {
protected:
    FakeStandardOutput out;
    // Built from out, which therefore has to be declared before it.
    MessageChannel channel{out};
    std::vector<std::string> actions;
    // "echo" is there twice on purpose: the table is searched from the front, so "second echo"
    // must not turn up in the actions.
    CommandTable table{
        {"echo",
         [this](const JsonObject& arguments) {
             actions.push_back("echo");
             // Arguments are variants: the type is tested before std::get, so a missing word or a
             // number gives "default" and does not throw.
             const auto word = arguments.find("word");
             std::string text = word != arguments.end() && std::holds_alternative<std::string>(word->second)
                                    ? std::get<std::string>(word->second)
                                    : "default";
             return RowResult{true, {{"word", text}}};
         }},
        {"fail", [this](const JsonObject&) {
             actions.push_back("fail");
             return RowResult{false, {{"code", std::string("mic")}}};
         }},
        {"echo", [this](const JsonObject&) {
             actions.push_back("second echo");
             return RowResult{};
         }},
    };

    // Parses the lines so that comparisons do not depend on the order of keys in the output.
    std::vector<json> replies() {
        std::vector<json> result;
        for (const std::string& line : out.lines()) result.push_back(json::parse(line));
        return result;
    }
};

TEST_F(Dispatcher, RunsFirstMatchingRowAndRepliesWithItsResult) {
    handle(R"({"id":4,"cmd":"echo","word":"hi"})", table, channel);
    // Repeats id 4 with a number as the word: a reused id is run and answered like a new one.
    handle(R"({"id":4,"cmd":"echo","word":5})", table, channel);
    handle(R"({"id":-1,"cmd":"fail"})", table, channel);
    EXPECT_EQ(actions, (std::vector<std::string>{"echo", "echo", "fail"}));
    EXPECT_EQ(replies(), (std::vector<json>{
                             json::parse(R"({"type":"reply","id":4,"ok":true,"word":"hi"})"),
                             json::parse(R"({"type":"reply","id":4,"ok":true,"word":"default"})"),
                             json::parse(R"({"type":"reply","id":-1,"ok":false,"code":"mic"})"),
                         }));
}

TEST_F(Dispatcher, UnknownOrDifferentlyCasedCommandIsAnsweredUnknown) {
    // Names match by exact case, and an empty cmd is still a valid command, so it gets an answer
    // too.
    for (const char* line : {R"({"id":1,"cmd":"Echo"})", R"({"id":2,"cmd":"record-start"})", R"({"id":3,"cmd":""})"}) {
        handle(line, table, channel);
    }
    EXPECT_TRUE(actions.empty());
    const auto all = replies();
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], json({{"type", "reply"}, {"id", i + 1}, {"ok", false}, {"code", "unknown-command"}}));
    }
}

TEST_F(Dispatcher, MalformedLineIsDroppedAndTheNextOneAnswered) {
    handle(R"({"id":"1","cmd":"echo"})", table, channel);
    handle("[]", table, channel);
    handle(R"({"id":2,"cmd":"fail"})", table, channel);
    EXPECT_EQ(actions, std::vector<std::string>{"fail"});
    // A dropped line gets no reply at all, not even an error, as it has no usable id to answer to.
    ASSERT_EQ(out.lines().size(), 1u);
    EXPECT_EQ(replies()[0]["id"], 2);
}

TEST_F(Dispatcher, ALaterAnswerHoldsBackTheRepliesBehindItWhileTheirActionsRun) {
    std::vector<Answer> held;
    // This row has no immediate action, hence the nullptr; it receives an Answer to call later,
    // and the test keeps that in held.
    table.insert(table.begin(), CommandRow{"wait", nullptr, [&held, this](const JsonObject&, Answer answer) {
                                               actions.push_back("wait");
                                               held.push_back(std::move(answer));
                                           }});
    ReplyOrder order(channel);
    for (const char* line : {R"({"id":1,"cmd":"wait"})", R"({"id":2,"cmd":"echo"})", R"({"id":3,"cmd":"wait"})",
                             R"({"id":4,"cmd":"nope"})"}) {
        // The lines are all valid, so the optional can be dereferenced without a test.
        dispatch(*decodeCommand(line), table, order);
    }
    EXPECT_EQ(actions, (std::vector<std::string>{"wait", "echo", "wait"}));
    // Even the unknown command's reply, id 4, has to wait behind id 1.
    EXPECT_TRUE(out.lines().empty());
    // Answers id 3 first; nothing may be written while id 1 is open.
    held[1](RowResult{});
    EXPECT_TRUE(out.lines().empty());
    // Answering id 1 releases all four replies at once, as 2 to 4 are ready by now.
    held[0](RowResult{false, {{"code", std::string("late")}}});
    held[0](RowResult{});  // a second answer is ignored
    std::vector<std::int64_t> ids;
    for (const json& reply : replies()) ids.push_back(reply["id"]);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(replies().front()["code"], "late");
}

}  // namespace
}  // namespace hark
