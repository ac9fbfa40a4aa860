#include <gtest/gtest.h>

#include "platform/linux/a11y/x11_frontmost.h"

namespace hark {
namespace {

using namespace std::string_literals;

// WM_CLASS is "instance\0class\0" in Latin-1: the class half, as UTF-8.
TEST(WmClassName, ClassHalfDecodedFromLatin1) {
    struct Case {
        std::string wmClass;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases = {
        {"xterm\0XTerm\0"s, "XTerm"},
        {"gedit\0Gedit"s, "Gedit"},
        {"caf\xe9\0Caf\xe9\0"s, "Caf\u00e9"},
        {"x\0\xc3\xa9t\xe9\0"s, "\u00c3\u00a9t\u00e9"},  // bytes that happen to look like UTF-8 stay Latin-1
        {"\0\xff\0"s, "\u00ff"},
        {"only-instance\0"s, std::nullopt},
        {"no-nul"s, std::nullopt},
        {""s, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(wmClassName(c.wmClass), c.name) << c.wmClass;
}

}  // namespace
}  // namespace hark
