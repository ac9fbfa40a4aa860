#include "text/base64.h"

#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace hark {
namespace {

std::string encoded(std::string_view bytes) {
    std::string out = "<";  // appends to what is there
    appendBase64(out, bytes);
    return out;
}

TEST(Base64, StandardAlphabetWithPadding) {
    // RFC 4648 test vectors, and bytes that give "+" and "/".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xEF\xFF", 3), "++//"},
        {std::string("\x00\x00", 2), "AAA="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(encoded(bytes), "<" + text) << text;
        EXPECT_EQ(base64Length(bytes.size()), text.size());
    }
}

TEST(Base64, JsonEscapedFormReadsBackAsTheSameText) {
    // Lengths around the encoder's steps, random bytes full of "/".
    std::mt19937 random(3);
    for (const std::size_t length : {0u, 1u, 2u, 3u, 3071u, 3072u, 3073u, 3074u, 10000u, 100001u}) {
        std::string bytes(length, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        std::string plain;
        appendBase64(plain, bytes);
        std::string escaped = "\"";
        appendBase64JsonEscaped(escaped, bytes);
        escaped += '"';
        EXPECT_EQ(nlohmann::json::parse(escaped).get<std::string>(), plain) << length;
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '/') {
                ASSERT_EQ(escaped[i - 1], '\\') << "a bare slash at " << i;
            }
        }
        std::size_t slashes = 0;
        for (const char c : plain) slashes += c == '/';
        EXPECT_EQ(escaped.size(), plain.size() + slashes + 2) << length;
    }
}

}  // namespace
}  // namespace hark
