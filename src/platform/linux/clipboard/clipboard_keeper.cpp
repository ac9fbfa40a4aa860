/*
 * Picks a clipboard keeper by the first argument, passes it the remaining ones and returns its
 * result as the exit status.
 */
#include "platform/linux/clipboard/clipboard_keeper.h"

#include "platform/linux/clipboard/data_control_pasteboard.h"
#include "platform/linux/clipboard/keeper_spawn.h"
#include "platform/linux/clipboard/x_selection_keeper.h"

namespace hark {

int runClipboardKeeper(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return 2;
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (arguments[0] == kXSelectionKeeper) return runXSelectionKeeper(rest);
    // With a marker missing or extra arguments, this falls through to status 2.
    if (arguments[0] == kDataControlKeeper && rest.size() == 1) return DataControlPasteboard::runKeeper(rest[0]);
    return 2;
}

}  // namespace hark
