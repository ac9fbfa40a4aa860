// Feeds arbitrary input to the command handler, line by line as the input
// reader splits it, and checks the channel's invariants: every accepted line
// gets exactly one reply, a dropped line none, and every line written is a
// JSON object followed by a single line feed.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/command_table.h"
#include "host/json_line_repair.h"
#include "text/utf8.h"
#include "platform/standard_output.h"

namespace {

using nlohmann::json;

struct CollectingOutput final : hark::StandardOutput {
    std::string bytes;
    int writes = 0;
    void write(std::string_view data) override {
        bytes.append(data);
        ++writes;
    }
};

void check(bool condition) {
    if (!condition) std::abort();
}

enum class Verdict { reject, accept, acceptOrReject };

// An independent reading of what the handler must accept, through the
// library's tree parser, after the repair the handler also makes (lone
// surrogate escapes, numbers beyond double range, NUL outside strings).
// The tree keeps a fractional "id" only as a double: one that is not a whole
// number within 2^53 must be refused; one that is may still have been written
// inexactly (1.0000000000000000001), so then either verdict is allowed.
Verdict mustAccept(std::string_view line, std::int64_t& id) {
    std::string text = hark::validUtf8(line);
    const std::size_t size = text.size();
    const bool repaired = hark::repairJsonLine(text);
    check(text.size() == size);
    if (!repaired) return Verdict::reject;
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return Verdict::reject;
    const auto idEntry = value.find("id");
    const auto cmdEntry = value.find("cmd");
    if (idEntry == value.end() || cmdEntry == value.end() || !cmdEntry->is_string()) return Verdict::reject;
    if (idEntry->is_number_integer() && !idEntry->is_number_unsigned()) {
        id = idEntry->get<std::int64_t>();
        return Verdict::accept;
    }
    if (idEntry->is_number_unsigned()) {
        const auto unsignedId = idEntry->get<std::uint64_t>();
        id = static_cast<std::int64_t>(unsignedId);
        const bool fits = unsignedId <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return fits ? Verdict::accept : Verdict::reject;
    }
    if (idEntry->is_number_float()) {
        const double number = idEntry->get<double>();
        if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0) {
            return Verdict::reject;
        }
        id = static_cast<std::int64_t>(number);
        return Verdict::acceptOrReject;
    }
    return Verdict::reject;
}

const hark::CommandTable table{
    {"echo",
     [](const hark::JsonObject& arguments) {
         hark::RowResult result;
         if (auto text = arguments.find("text"); text != arguments.end()) result.extras["text"] = text->second;
         return result;
     }},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const std::size_t feed = input.find('\n');
        std::string_view line = input.substr(0, feed);
        input = feed == std::string_view::npos ? std::string_view() : input.substr(feed + 1);
        if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

        CollectingOutput out;
        hark::MessageChannel channel(out);
        hark::handle(line, table, channel);

        std::int64_t id = 0;
        const Verdict verdict = mustAccept(line, id);
        if (verdict == Verdict::reject || (verdict == Verdict::acceptOrReject && out.bytes.empty())) {
            check(out.bytes.empty());
            continue;
        }
        check(out.writes == 2);
        check(out.bytes.back() == '\n' && out.bytes.find('\n') == out.bytes.size() - 1);
        check(out.bytes.find('\r') == std::string::npos);
        const json reply = json::parse(std::string_view(out.bytes).substr(0, out.bytes.size() - 1), nullptr, false);
        check(reply.is_object() && reply["type"] == "reply" && reply["id"] == id);
    }
    return 0;
}
