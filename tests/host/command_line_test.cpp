/*
 * Checks decodeCommand, which turns one input line into a Command or into nothing. A table covers
 * which lines are accepted and which id they give; the tests after it look at the arguments, at
 * repaired text and at extreme sizes. The common thread is that a bad id, a bad cmd or broken JSON
 * drops the line, while an argument that cannot be kept costs only itself.
 */
#include "host/command_line.h"

#include <gtest/gtest.h>

namespace hark {
namespace {

struct LineCase {
    const char* name;
    // A std::string and not a C string, because some lines contain NUL bytes; those cases pass an
    // explicit length, without which the text would end at the first NUL.
    std::string line;
    std::optional<std::int64_t> id;  // nothing: the line is dropped
};

class CommandLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTable, AcceptsOrDrops) {
    const LineCase& c = GetParam();
    const std::optional<Command> command = decodeCommand(c.line);
    // Fatal, so that the id below is compared only when both sides have one.
    ASSERT_EQ(command.has_value(), c.id.has_value()) << c.line;
    if (command) {
        EXPECT_EQ(command->id, *c.id);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTable,
    ::testing::Values(
        LineCase{"plain", R"({"id":1,"cmd":"focus"})", 1},
        LineCase{"spacesAround", " \t{ \"id\" : 2 , \"cmd\" : \"x\" }\r ", 2},
        LineCase{"negative", R"({"id":-3,"cmd":"x"})", -3},
        LineCase{"int64Max", R"({"id":9223372036854775807,"cmd":"x"})", INT64_MAX},
        LineCase{"int64Min", R"({"id":-9223372036854775808,"cmd":"x"})", INT64_MIN},
        LineCase{"wholeFloat", R"({"id":7.0,"cmd":"x"})", 7},
        LineCase{"exponent", R"({"id":1e3,"cmd":"x"})", 1000},
        LineCase{"negativeZero", R"({"id":-0.0,"cmd":"x"})", 0},
        LineCase{"wholeFloatAt2Pow53", R"({"id":9007199254740992.0,"cmd":"x"})", 9007199254740992},
        LineCase{"duplicateKeyLastWins", R"({"id":1,"id":2,"cmd":"x"})", 2},
        LineCase{"nestedArgumentsIgnored", R"({"a":{"id":5,"cmd":1},"id":4,"cmd":"x","b":[1,{"c":2}]})", 4},
        LineCase{"empty", "", std::nullopt},
        LineCase{"spaces", "   ", std::nullopt},
        LineCase{"notJson", "hello", std::nullopt},
        LineCase{"array", R"([{"id":1,"cmd":"x"}])", std::nullopt},
        LineCase{"string", R"("x")", std::nullopt},
        LineCase{"number", "1", std::nullopt},
        LineCase{"twoObjects", R"({"id":1,"cmd":"x"}{"id":2,"cmd":"x"})", std::nullopt},
        LineCase{"trailingComma", R"({"id":1,"cmd":"x",})", std::nullopt},
        LineCase{"comment", R"({"id":1,"cmd":"x"} // c)", std::nullopt},
        LineCase{"noId", R"({"cmd":"x"})", std::nullopt},
        LineCase{"noCmd", R"({"id":1})", std::nullopt},
        LineCase{"idString", R"({"id":"1","cmd":"x"})", std::nullopt},
        LineCase{"idFraction", R"({"id":1.5,"cmd":"x"})", std::nullopt},
        LineCase{"idBoolean", R"({"id":true,"cmd":"x"})", std::nullopt},
        LineCase{"idNull", R"({"id":null,"cmd":"x"})", std::nullopt},
        LineCase{"idAboveInt64", R"({"id":9223372036854775808,"cmd":"x"})", std::nullopt},
        LineCase{"idBelowInt64", R"({"id":-9223372036854775809,"cmd":"x"})", std::nullopt},
        LineCase{"idHugeExponent", R"({"id":1e400,"cmd":"x"})", std::nullopt},
        LineCase{"idFloatBeyond2Pow53", R"({"id":1e17,"cmd":"x"})", std::nullopt},
        LineCase{"idNested", R"({"id":[1],"cmd":"x"})", std::nullopt},
        LineCase{"idReplacedByNested", R"({"id":1,"id":{},"cmd":"x"})", std::nullopt},
        LineCase{"cmdNumber", R"({"id":1,"cmd":2})", std::nullopt},
        LineCase{"rawNulInside", std::string("{\"id\":1,\0\"cmd\":\"x\"}", 20), std::nullopt},
        LineCase{"rawControlInString", "{\"id\":1,\"cmd\":\"a\x01\"}", std::nullopt},
        LineCase{"invalidUtf8InString", "{\"id\":8,\"cmd\":\"a\xff\xfe\"}", 8},
        LineCase{"invalidUtf8OutsideString", "{\"id\":8,\"cmd\":\"a\"}\xff", std::nullopt},
        LineCase{"loneHighSurrogateEscape", R"({"id":11,"cmd":"\ud800"})", 11},
        LineCase{"loneLowSurrogateEscape", R"({"id":12,"cmd":"x","text":"a\udc00"})", 12},
        LineCase{"numberBeyondDoubleInArgument", R"({"id":1,"cmd":"x","x":1e400})", 1},
        LineCase{"negativeNumberBeyondDouble", R"({"id":2,"cmd":"x","x":[-1E+400]})", 2},
        LineCase{"fourHundredDigitArgument", R"({"id":3,"cmd":"x","x":)" + std::string(400, '9') + "}", 3},
        LineCase{"numberBelowDoubleInArgument", R"({"id":4,"cmd":"x","x":1e-400})", 4},
        LineCase{"idFractionWrittenBeyond2Pow53", R"({"id":-9007199254740993.0,"cmd":"x"})", std::nullopt},
        LineCase{"idFractionBelowDoublePrecision", R"({"id":1.0000000000000000001,"cmd":"x"})", std::nullopt},
        LineCase{"idNegative2Pow53WithExponent", R"({"id":-9007199254740992e0,"cmd":"x"})", -9007199254740992},
        LineCase{"idFractionTimesExponent", R"({"id":1.5e1,"cmd":"x"})", 15},
        LineCase{"idTrailingZerosOverExponent", R"({"id":1200e-2,"cmd":"x"})", 12},
        LineCase{"idFractionAfterExponent", R"({"id":12345e-2,"cmd":"x"})", std::nullopt},
        LineCase{"idZeroHugeExponent", R"({"id":0e999999999999,"cmd":"x"})", 0},
        LineCase{"idTinyExponent", R"({"id":1e-999999999999,"cmd":"x"})", std::nullopt},
        LineCase{"nulAfterObject", std::string("{\"id\":1,\"cmd\":\"a\"}\0 garbage", 27), std::nullopt},
        LineCase{"nulAtEnd", std::string("{\"id\":1,\"cmd\":\"a\"}\0", 19), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, KeepsScalarArgumentsAndReplacesInvalidUtf8) {
    const auto command =
        decodeCommand("{\"id\":1,\"cmd\":\"paste\",\"text\":\"a\xff\",\"restore\":false,\"n\":2,\"f\":0.5,\"o\":{}}");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->cmd, "paste");
    // The bytes EF BF BD are U+FFFD in UTF-8: the invalid byte is replaced and the rest of the
    // text kept.
    EXPECT_EQ(std::get<std::string>(command->arguments.at("text")), "a\xEF\xBF\xBD");
    EXPECT_EQ(std::get<bool>(command->arguments.at("restore")), false);
    // Whole numbers arrive as int64 and others as double; std::get throws if the variant holds
    // another type, which fails the test.
    EXPECT_EQ(std::get<std::int64_t>(command->arguments.at("n")), 2);
    EXPECT_EQ(std::get<double>(command->arguments.at("f")), 0.5);
    // Nested values are left out of the arguments without dropping the line.
    EXPECT_FALSE(command->arguments.contains("o"));
}

// Lone surrogate escapes read as U+FFFD; pairs, other escapes and escaped
// backslashes stay what they are.
TEST(CommandLine, LoneSurrogateEscapesBecomeReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(\ud800)", fffd},
        {R"(\uDBFF!)", fffd + "!"},
        {R"(a\udc00b)", "a" + fffd + "b"},
        {R"(\ud800\u0041)", fffd + "A"},
        {R"(\ud800\ud800\udc00)", fffd + "\xF0\x90\x80\x80"},
        {R"(\udc00\ud800)", fffd + fffd},
        {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        {R"(\\ud800)", R"(\ud800)"},
        {R"(\"\ud800\")", "\"" + fffd + "\""},
    };
    for (const auto& [written, decoded] : cases) {
        // Every line also has a lone low surrogate in a key, since keys need the same repair as
        // values.
        const auto command = decodeCommand(R"({"id":1,"cmd":")" + written + R"(","k\udfff":1})");
        ASSERT_TRUE(command) << written;
        EXPECT_EQ(command->cmd, decoded) << written;
        EXPECT_TRUE(command->arguments.contains("k" + fffd)) << written;
    }
}

TEST(CommandLine, NumberBeyondDoubleLeavesItsEntryOut) {
    // The two extremes differ: 1e400 has no finite double and its entry disappears, while 1e-400
    // rounds to 0.0 and stays.
    const auto command = decodeCommand(R"({"id":1,"cmd":"x","big":1e400,"small":1e-400,"n":2})");
    ASSERT_TRUE(command);
    EXPECT_FALSE(command->arguments.contains("big"));
    EXPECT_EQ(std::get<double>(command->arguments.at("small")), 0.0);
    EXPECT_EQ(std::get<std::int64_t>(command->arguments.at("n")), 2);
}

TEST(CommandLine, MillionLevelsOfNestingAreHandledWithoutRecursion) {
    const std::size_t depth = 1'000'000;
    // A million open brackets and as many closing ones. A parser that calls itself for each level
    // would run out of stack here; the id in front must still be found.
    std::string line = R"({"id":3,"cmd":"x","deep":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    const auto command = decodeCommand(line);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->id, 3);

    // Removes the brace that closes the outer object, leaving the brackets themselves balanced.
    line.pop_back();  // unbalanced: dropped
    EXPECT_FALSE(decodeCommand(line));
}

TEST(CommandLine, SixtyFourMegabyteLineIsDecoded) {
    // 64 x 2^20, or 67,108,864 characters.
    const std::string text(64u << 20, 'a');
    const auto command = decodeCommand(R"({"id":1,"cmd":"copy","text":")" + text + "\"}");
    ASSERT_TRUE(command);
    // Compares sizes, so that a failure does not print the whole text.
    EXPECT_EQ(std::get<std::string>(command->arguments.at("text")).size(), text.size());
}

}  // namespace
}  // namespace hark
