#pragma once

#include <functional>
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

// One command: its exact name and the action that reads its arguments and
// calls the operations behind it.
struct CommandRow {
    std::string name;
    std::function<RowResult(const JsonObject& arguments)> action;
};

// Rows are compared with "cmd" in this order; the first exact match runs.
using CommandTable = std::vector<CommandRow>;

// Runs the row of a decoded command and answers it through `channel`; an
// unknown "cmd" gets "unknown-command". The input reader decodes on its own
// thread, so only this part runs on the main thread.
void dispatch(const Command& command, const CommandTable& table, MessageChannel& channel);

// Decodes one input line and dispatches it: a malformed line is dropped
// without a reply.
void handle(std::string_view line, const CommandTable& table, MessageChannel& channel);

}  // namespace hark
