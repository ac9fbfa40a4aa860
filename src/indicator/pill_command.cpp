/*
 * Maps the "pill" command's arguments onto the indicator's show and hide calls.
 */
#include "indicator/pill_command.h"

#include <string>
#include <variant>

namespace hark {

namespace {

// A missing key and a value of another type both give an empty string, so a numeric "state" hides
// the pill instead of failing.
std::string stringArgument(const JsonObject& arguments, const char* key) {
    const auto found = arguments.find(key);
    if (found == arguments.end()) return {};
    const std::string* text = std::get_if<std::string>(&found->second);
    return text ? *text : std::string();
}

}  // namespace

CommandRow pillRow(Pill& pill) {
    // The row keeps a reference, so the pill must outlive the command table.
    return {"pill", [&pill](const JsonObject& arguments) {
                const std::string state = stringArgument(arguments, "state");
                const std::string label = stringArgument(arguments, "label");
                if (state == "recording") {
                    pill.show(label, DotColor::red, true);
                } else if (state == "transcribing") {
                    pill.show(label, DotColor::blue, false);
                } else {
                    pill.hide();
                }
                return RowResult{};
            }};
}

}  // namespace hark
