/*
 * Checks the UTF-8 decoder and the validity test against one table of byte strings. decodeAll
 * walks a string from start to end, and the parameterised test compares both the verdict and the
 * decoded code points with the table. In the malformed rows each bad byte yields one replacement
 * character, and valid bytes around it are decoded as usual.
 */
#include "delivery/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hark {
namespace {

std::vector<char32_t> decodeAll(std::string_view text) {
    std::vector<char32_t> out;
    // decodeUtf8At has to move pos on: the loop has no step of its own and would not end
    // otherwise.
    size_t pos = 0;
    while (pos < text.size()) out.push_back(decodeUtf8At(text, pos));
    return out;
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    // Kept apart from the decoded text, which can't tell: EF BF BD is valid yet decodes to U+FFFD,
    // just as the stray byte 80 does.
    bool valid;
    std::vector<char32_t> decoded;
};

class Utf8Table : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Table, DecodesAndJudgesValidity) {
    EXPECT_EQ(isValidUtf8(GetParam().bytes), GetParam().valid);
    EXPECT_EQ(decodeAll(GetParam().bytes), GetParam().decoded);
}

constexpr char32_t kFffd = kReplacementCharacter;

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Table,
    testing::Values(
        Utf8Case{"Empty", "", true, {}},
        Utf8Case{"Ascii", "a\x01", true, {U'a', 1}},
        Utf8Case{"Nul", std::string("a\0b", 3), true, {U'a', 0, U'b'}},
        Utf8Case{"TwoThreeFourBytes", "\xC3\xA9\xE2\x80\xA2\xF0\x9F\x98\x80", true,
                 {0xE9, 0x2022, 0x1F600}},
        Utf8Case{"Extremes", "\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true, {0x80, 0xFFFF, 0x10FFFF}},
        Utf8Case{"RealReplacementCharacterIsValid", "\xEF\xBF\xBD", true, {kFffd}},
        Utf8Case{"LoneContinuation", "\x80", false, {kFffd}},
        Utf8Case{"OverlongTwoBytes", "\xC0\xAF", false, {kFffd, kFffd}},
        Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", false, {kFffd, kFffd, kFffd}},
        Utf8Case{"Surrogate", "\xED\xA0\x80", false, {kFffd, kFffd, kFffd}},
        Utf8Case{"AboveUnicode", "\xF4\x90\x80\x80", false, {kFffd, kFffd, kFffd, kFffd}},
        Utf8Case{"TruncatedAtEnd", "a\xE2\x80", false, {U'a', kFffd, kFffd}},
        Utf8Case{"TruncatedBeforeAscii", "\xE2\x80z", false, {kFffd, kFffd, U'z'}},
        Utf8Case{"InvalidLeadBytes", "\xFE\xFF\xF8", false, {kFffd, kFffd, kFffd}}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });

}  // namespace
}  // namespace hark
