/*
 * Matches commands to table rows and sends the replies in arrival order. Each command takes a
 * queue slot before its action runs; filling a slot sends the finished run at the front, so a gap
 * holds back what is behind it.
 */
#include "host/command_table.h"

namespace hark {

ReplyOrder::ReplyOrder(MessageChannel& channel) : replies_(std::make_shared<Replies>(Replies{channel, {}, 0})) {}

Answer ReplyOrder::next(std::int64_t id) {
    replies_->slots.push_back({id, std::nullopt});
    const std::uint64_t number = replies_->first + replies_->slots.size() - 1;
    return [replies = replies_, number](RowResult result) {
        // With `first` 5 and three slots, number 6 is index 1. A number below `first` was already
        // sent, so a repeated answer is ignored.
        if (number < replies->first || number - replies->first >= replies->slots.size()) return;
        Slot& slot = replies->slots[number - replies->first];
        if (slot.result) return;
        slot.result = std::move(result);
        while (!replies->slots.empty() && replies->slots.front().result) {
            // The slot is removed and `first` advanced before replying, so the queue is consistent
            // if the reply leads to another answer.
            Slot front = std::move(replies->slots.front());
            replies->slots.pop_front();
            ++replies->first;
            replies->channel.reply(front.id, std::move(front.result->extras), front.result->ok);
        }
    };
}

void dispatch(const Command& command, const CommandTable& table, ReplyOrder& replies) {
    Answer answer = replies.next(command.id);
    for (const CommandRow& row : table) {
        if (row.name != command.cmd) continue;
        if (row.laterAction) {
            row.laterAction(command.arguments, std::move(answer));
        } else {
            answer(row.action(command.arguments));
        }
        return;
    }
    answer(RowResult{false, {{"code", std::string("unknown-command")}}});
}

void dispatch(const Command& command, const CommandTable& table, MessageChannel& channel) {
    // A fresh order holds one slot, so this reply waits for no other.
    ReplyOrder replies(channel);
    dispatch(command, table, replies);
}

void handle(std::string_view line, const CommandTable& table, MessageChannel& channel) {
    if (const std::optional<Command> command = decodeCommand(line)) dispatch(*command, table, channel);
}

}  // namespace hark
