#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/command_line.h"
#include "host/json_object.h"
#include "host/message_channel.h"

namespace hark {

// What a command's row gives for its reply, once its action has returned.
struct RowResult {
    bool ok = true;
    JsonObject extras;
};

// Gives one command its reply; called once, on the main thread.
using Answer = std::function<void(RowResult)>;

// One command: its exact name and the action that reads its arguments and
// calls the operations behind it. A row whose reply may come after its
// action returned has `laterAction` instead, which calls the answer itself.
struct CommandRow {
    std::string name;
    std::function<RowResult(const JsonObject& arguments)> action;
    std::function<void(const JsonObject& arguments, Answer answer)> laterAction = nullptr;
};

// Writes replies in the order their commands came: a reply whose earlier
// command has not been answered yet waits for it. Copies share the order.
class ReplyOrder {
public:
    explicit ReplyOrder(MessageChannel& channel);

    // The answer for the next command, `id`.
    Answer next(std::int64_t id);

private:
    struct Slot {
        std::int64_t id = 0;
        std::optional<RowResult> result;
    };
    struct Replies {
        MessageChannel& channel;
        std::deque<Slot> slots;
        std::uint64_t first = 0;  // the number of the slot at the front
    };
    std::shared_ptr<Replies> replies_;
};

// Rows are compared with "cmd" in this order; the first exact match runs.
using CommandTable = std::vector<CommandRow>;

// Runs the row of a decoded command and answers it through `channel`; an
// unknown "cmd" gets "unknown-command". The input reader decodes on its own
// thread, so only this part runs on the main thread.
void dispatch(const Command& command, const CommandTable& table, ReplyOrder& replies);
// The same with replies in the order they are given.
void dispatch(const Command& command, const CommandTable& table, MessageChannel& channel);

// Decodes one input line and dispatches it: a malformed line is dropped
// without a reply.
void handle(std::string_view line, const CommandTable& table, MessageChannel& channel);

}  // namespace hark
