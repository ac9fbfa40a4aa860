#include "host/command_table.h"

#include "host/command_line.h"

namespace hark {

void handle(std::string_view line, const CommandTable& table, MessageChannel& channel) {
    const std::optional<Command> command = decodeCommand(line);
    if (!command) return;
    for (const CommandRow& row : table) {
        if (row.name != command->cmd) continue;
        RowResult result = row.action(command->arguments);
        channel.reply(command->id, std::move(result.extras), result.ok);
        return;
    }
    channel.reply(command->id, {{"code", std::string("unknown-command")}}, false);
}

}  // namespace hark
