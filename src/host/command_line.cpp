#include "host/command_line.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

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
    bool number_float(number_float_t value, const string_t&) override { return scalar(JsonValue(value)); }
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

std::optional<std::int64_t> integerId(const JsonValue& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
    if (const auto* number = std::get_if<double>(&value)) {
        constexpr double kExact = 9007199254740992.0;  // 2^53
        if (std::isfinite(*number) && std::trunc(*number) == *number && std::fabs(*number) <= kExact) {
            return static_cast<std::int64_t>(*number);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Command> decodeCommand(std::string_view line) {
    const std::string text = validUtf8(line);
    TopLevelEntries sax;
    if (!json::sax_parse(text, &sax, json::input_format_t::json, true)) return std::nullopt;
    if (!sax.isObject) return std::nullopt;

    const auto id = sax.entries.find("id");
    if (id == sax.entries.end()) return std::nullopt;
    const std::optional<std::int64_t> idValue = integerId(id->second);
    if (!idValue) return std::nullopt;

    const auto cmd = sax.entries.find("cmd");
    if (cmd == sax.entries.end()) return std::nullopt;
    const auto* cmdText = std::get_if<std::string>(&cmd->second);
    if (!cmdText) return std::nullopt;

    Command command{*idValue, *cmdText, std::move(sax.entries)};
    return command;
}

}  // namespace hark
