/*
 * Checks which arguments make informationRequested() return text and how that text begins and
 * ends. Matching is exact, and the program path in first place is skipped.
 */
#include "host/usage.h"

#include <gtest/gtest.h>

namespace hark {
namespace {

TEST(Usage, HelpOrVersionOnlyWhenAskedAfterTheProgramPath) {
    struct Case {
        std::vector<std::string> arguments;
        // Only a prefix, so the help text can grow without changing the table.
        std::string begins;  // empty: nothing requested
    };
    const std::vector<Case> cases = {
        {{"hark"}, ""},
        {{"hark", "--quiet"}, ""},
        {{"--help"}, ""},  // the program path is not an option
        {{"hark", "--Help", "-h", "--help=1"}, ""},
        {{"hark", "--help"}, "Usage: hark [--quiet]\n"},
        {{"hark", "--quiet", "--version"}, "hark " HARK_VERSION "\n"},
        {{"hark", "--version", "--help"}, "hark "},
    };
    // In the last case both options are given: the version text comes back, because "--version"
    // stands first.
    for (const Case& c : cases) {
        const std::optional<std::string> text = informationRequested(c.arguments);
        if (c.begins.empty()) {
            EXPECT_FALSE(text) << c.arguments.back();
        } else {
            ASSERT_TRUE(text) << c.arguments.back();
            EXPECT_TRUE(text->starts_with(c.begins)) << *text;
            EXPECT_TRUE(text->ends_with("\n"));
        }
    }
}

}  // namespace
}  // namespace hark
