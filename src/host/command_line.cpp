#include "host/command_line.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "host/json_line_repair.h"
#include "text/utf8.h"

namespace hark {

namespace {

using json = nlohmann::json;

// Keeps the scalar entries of the top-level object; tracks depth only, so
// nesting of any depth costs no recursion and no tree.
class TopLevelEntries : public nlohmann::json_sax<json> {
public:
    JsonObject entries;
    bool isObject = false;

    bool null() override { return scalar(std::nullopt); }
    bool boolean(bool value) override { return scalar(JsonValue(value)); }
    bool number_integer(number_integer_t value) override {
        return scalar(JsonValue(static_cast<std::int64_t>(value)));
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            return scalar(JsonValue(static_cast<double>(value)));
        }
        return scalar(JsonValue(static_cast<std::int64_t>(value)));
    }
    // "id" is judged on the number as written, not on its nearest double.
    bool number_float(number_float_t value, const string_t& text) override {
        if (depth_ == 1 && key_ == "id") {
            if (const std::optional<std::int64_t> whole = exactSmallInteger(text)) return scalar(JsonValue(*whole));
        }
        return scalar(JsonValue(value));
    }
    bool string(string_t& value) override { return scalar(JsonValue(std::move(value))); }
    bool binary(binary_t&) override { return scalar(std::nullopt); }

    bool start_object(std::size_t) override {
        if (depth_ == 0) isObject = true;
        nested();
        ++depth_;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        nested();
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ == 1) key_ = std::move(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // A nested value under a top-level key replaces any earlier entry of
    // that key with nothing.
    void nested() {
        if (depth_ == 1 && key_) {
            entries.erase(*key_);
            key_.reset();
        }
    }

    bool scalar(std::optional<JsonValue> value) {
        if (depth_ == 1 && key_) {
            // A later duplicate replaces an earlier entry; null removes it.
            if (value) entries[*key_] = std::move(*value);
            else entries.erase(*key_);
            key_.reset();
        }
        return true;
    }

    std::size_t depth_ = 0;
    std::optional<std::string> key_;
};

}  // namespace

std::optional<Command> decodeCommand(std::string_view line) {
    std::string text = validUtf8(line);
    if (!repairJsonLine(text)) return std::nullopt;
    TopLevelEntries sax;
    if (!json::sax_parse(text, &sax, json::input_format_t::json, true)) return std::nullopt;
    if (!sax.isObject) return std::nullopt;

    const auto id = sax.entries.find("id");
    if (id == sax.entries.end()) return std::nullopt;
    // A number in fraction or exponent form stays a double unless it is
    // exactly whole and within 2^53, and a double is no id.
    const auto* idValue = std::get_if<std::int64_t>(&id->second);
    if (!idValue) return std::nullopt;

    const auto cmd = sax.entries.find("cmd");
    if (cmd == sax.entries.end()) return std::nullopt;
    const auto* cmdText = std::get_if<std::string>(&cmd->second);
    if (!cmdText) return std::nullopt;

    Command command{*idValue, *cmdText, std::move(sax.entries)};
    return command;
}

}  // namespace hark
