#include "host/command_table.h"


namespace hark {

void dispatch(const Command& command, const CommandTable& table, MessageChannel& channel) {
    for (const CommandRow& row : table) {
        if (row.name != command.cmd) continue;
        RowResult result = row.action(command.arguments);
        channel.reply(command.id, std::move(result.extras), result.ok);
        return;
    }
    channel.reply(command.id, {{"code", std::string("unknown-command")}}, false);
}

void handle(std::string_view line, const CommandTable& table, MessageChannel& channel) {
    if (const std::optional<Command> command = decodeCommand(line)) dispatch(*command, table, channel);
}

}  // namespace hark
