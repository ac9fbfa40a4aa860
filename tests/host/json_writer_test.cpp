/*
 * Feeds hand-built objects to serialise() and compares the text byte for byte with what is
 * expected. One table covers the forms a value or key can take. Two separate tests cover numbers
 * that JSON cannot express and a string of 300000 characters. The nlohmann parser serves as a
 * second opinion, so an error shared by the writer and the expected text still shows.
 */
#include "host/json_writer.h"

#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace hark {
namespace {

struct WriterCase {
    // Becomes part of the generated test's name, so it must be unique in the table and hold only
    // letters, digits or underscores, as GoogleTest requires.
    const char* name;
    JsonObject object;
    std::string expected;
};

class JsonWriterTable : public ::testing::TestWithParam<WriterCase> {};

TEST_P(JsonWriterTable, WritesCompactEscapedUtf8) {
    const WriterCase& c = GetParam();
    const std::optional<std::string> text = serialise(c.object);
    // Stops here on an empty optional, because the next lines dereference it.
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.expected);
    EXPECT_TRUE(nlohmann::json::accept(*text));
}

// Base64Bytes holds raw bytes that the writer encodes: FF FF FE gives "///+" and the lone 00 gives
// "AA==", with each slash then escaped. In invalidUtf8Replaced a truncated sequence costs one
// U+FFFD (C3, or F0 9F 98), but the surrogate ED A0 80 costs three, one per byte. Literals are
// split after "\xff" because a following "b" would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonWriterTable,
    ::testing::Values(
        WriterCase{"empty", {}, "{}"},
        WriterCase{"scalars",
                   {{"b", true}, {"f", false}, {"i", std::int64_t{-42}}, {"s", std::string("x")}},
                   R"({"b":true,"f":false,"i":-42,"s":"x"})"},
        WriterCase{"int64Limits",
                   {{"max", std::numeric_limits<std::int64_t>::max()},
                    {"min", std::numeric_limits<std::int64_t>::min()}},
                   R"({"max":9223372036854775807,"min":-9223372036854775808})"},
        WriterCase{"slashEscaped", {{"pcm", std::string("ab/c//")}}, R"({"pcm":"ab\/c\/\/"})"},
        WriterCase{"base64BytesEscaped", {{"pcm", Base64Bytes{std::string("\xFF\xFF\xFE\x00", 4)}}}, R"({"pcm":"\/\/\/+AA=="})"},
        WriterCase{"base64BytesEmpty", {{"pcm", Base64Bytes{}}}, R"({"pcm":""})"},
        WriterCase{"quotesAndBackslash", {{"s", std::string("a\"b\\c")}}, R"({"s":"a\"b\\c"})"},
        WriterCase{"lineBreaksNeverRaw", {{"s", std::string("a\nb\r\tc\b\f")}}, R"({"s":"a\nb\r\tc\b\f"})"},
        WriterCase{"otherControls", {{"s", std::string("\x01\x1f\x7f", 3)}}, "{\"s\":\"\\u0001\\u001f\x7f\"}"},
        WriterCase{"nulByte", {{"s", std::string("a\0b", 3)}}, R"({"s":"a\u0000b"})"},
        WriterCase{"nonAsciiRaw", {{"s", std::string("é中😀")}}, "{\"s\":\"é中😀\"}"},
        WriterCase{"invalidUtf8Replaced",
                   {{"s", std::string("a\xff" "b\xc3" "c\xed\xa0\x80" "d\xf0\x9f\x98")}},
                   "{\"s\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "d\xEF\xBF\xBD\"}"},
        WriterCase{"invalidKeyReplaced", {{std::string("k\x80"), true}}, "{\"k\xEF\xBF\xBD\":true}"},
        WriterCase{"finiteDouble", {{"d", 1.5}}, R"({"d":1.5})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonWriter, NumberWithoutJsonFormIsRefused) {
    EXPECT_FALSE(serialise({{"d", std::numeric_limits<double>::quiet_NaN()}}));
    EXPECT_FALSE(serialise({{"d", std::numeric_limits<double>::infinity()}}));
}

TEST(JsonWriter, LongBase64RoundTripsThroughAStandardReader) {
    std::string pcm;
    // A quarter of the characters are slashes, so 75000 of them grow to two characters in the
    // output and must shrink back when parsed.
    for (int i = 0; i < 300000; ++i) pcm += "AB/+"[i % 4];
    const std::optional<std::string> text = serialise({{"pcm", pcm}});
    ASSERT_TRUE(text);
    EXPECT_EQ(nlohmann::json::parse(*text).at("pcm").get<std::string>(), pcm);
    EXPECT_EQ(text->find('\n'), std::string::npos);
}

}  // namespace
}  // namespace hark
