/*
 * Checks the Base64 encoder in a chain: fixed vectors pin the plain text, the plain text checks
 * the JSON-escaped form, and the scalar escaped path is the reference for the vector paths. A
 * mistake shared by all paths would therefore show in the tests against the plain text, not in the
 * comparison between paths. Random inputs come from fixed seeds, so a failing length fails again
 * on the next run.
 */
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
    // 3071, 3072 and 3073 leave 2, 0 and 1 bytes after the last whole group of three, so both
    // kinds of padding and none are met around 3072.
    for (const std::size_t length : {0u, 1u, 2u, 3u, 3071u, 3072u, 3073u, 3074u, 10000u, 100001u}) {
        std::string bytes(length, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        std::string plain;
        appendBase64(plain, bytes);
        std::string escaped = "\"";
        appendBase64JsonEscaped(escaped, bytes);
        escaped += '"';
        // A JSON parser reads "\/" as "/", so parsing must give back the plain text.
        EXPECT_EQ(nlohmann::json::parse(escaped).get<std::string>(), plain) << length;
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '/') {
                // Index 0 holds the opening quote, so i - 1 stays in range.
                ASSERT_EQ(escaped[i - 1], '\\') << "a bare slash at " << i;
            }
        }
        std::size_t slashes = 0;
        for (const char c : plain) slashes += c == '/';
        // One backslash for each slash, and the two quotes added above.
        EXPECT_EQ(escaped.size(), plain.size() + slashes + 2) << length;
    }
}

// Every path this CPU has gives the scalar path's bytes: every length up to
// well past the vector steps (so every tail length after every number of
// whole registers), on random bytes, on bytes that give only "/", and on
// bytes that give a "/" at each position of a register.
TEST(Base64, EveryPathWritesTheScalarBytes) {
    std::mt19937 random(11);
    std::vector<std::string> inputs;
    for (std::size_t length = 0; length <= 200; ++length) {
        std::string bytes(length, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        inputs.push_back(bytes);
        inputs.push_back(std::string(length, '\xFF'));  // "////..."
    }
    for (std::size_t at = 0; at < 64; ++at) {
        // One "/" (index 63), at character `at`, among "A"s.
        std::string bytes(96, '\0');
        // For `at` = 5 the shift is 12 and the group 0x03F000, stored as bytes 3 to 5 (03 F0 00).
        // They encode to "A/AA", which puts the slash at character 4 + 1 = 5.
        const std::uint32_t group = 63u << (18 - 6 * (at % 4));
        for (std::size_t k = 0; k < 3; ++k) bytes[at / 4 * 3 + k] = static_cast<char>(group >> (16 - 8 * k) & 0xFF);
        inputs.push_back(bytes);
    }
    for (const std::size_t length : {3071u, 3072u, 49152u, 49153u, 100001u}) {
        std::string bytes(length, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        inputs.push_back(bytes);
    }
    int pathsRun = 0;
    for (const Base64Path path : {Base64Path::ssse3, Base64Path::avx2}) {
        // A CPU without a path skips it and the test still passes; the recorded property tells how
        // many paths were compared.
        if (!base64PathAvailable(path)) continue;
        ++pathsRun;
        for (const std::string& bytes : inputs) {
            const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
            // The encoder writes through a raw pointer, so the buffer gets its full room first.
            // The returned end pointer then gives the length to cut it to.
            std::string scalar(base64JsonEscapedRoom(bytes.size()), '\0');
            scalar.resize(static_cast<std::size_t>(
                encodeBase64JsonEscaped(Base64Path::scalar, from, bytes.size(), scalar.data()) - scalar.data()));
            std::string vector(base64JsonEscapedRoom(bytes.size()), '\0');
            vector.resize(static_cast<std::size_t>(
                encodeBase64JsonEscaped(path, from, bytes.size(), vector.data()) - vector.data()));
            ASSERT_EQ(vector, scalar) << "path " << static_cast<int>(path) << ", " << bytes.size() << " bytes";
        }
    }
    EXPECT_TRUE(base64PathAvailable(Base64Path::scalar));
    RecordProperty("vectorPathsRun", pathsRun);
}

TEST(Base64, ScalarEscapedPathMatchesThePlainTextWithSlashesEscaped) {
    std::mt19937 random(13);
    for (std::size_t length = 0; length < 64; ++length) {
        std::string bytes(length, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        std::string plain;
        appendBase64(plain, bytes);
        // Built from the plain encoder's text, so the expected value doesn't depend on the
        // escaping code under test.
        std::string expected;
        for (const char c : plain) {
            if (c == '/') expected += '\\';
            expected += c;
        }
        std::string scalar(base64JsonEscapedRoom(length), '\0');
        scalar.resize(static_cast<std::size_t>(
            encodeBase64JsonEscaped(Base64Path::scalar, reinterpret_cast<const unsigned char*>(bytes.data()), length,
                                    scalar.data()) -
            scalar.data()));
        EXPECT_EQ(scalar, expected) << length;
    }
}

}  // namespace
}  // namespace hark
