// The AT-SPI accessibility service's result codes, on the virtual desktop.
#include "platform/linux/a11y/atspi_accessibility.h"
#include "platform/linux/a11y/x11_frontmost.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/linux/a11y/ax_error_codes.h"
#include "support/desktop_env.h"

namespace hark {
namespace {

// The service under test runs inside this process, not in a child, so the desktop's environment
// has to be put into the process itself before the service is created.
class AtspiAccessibilityCodes : public ::testing::Test {
protected:
    void SetUp() override {
        const testing::DesktopEnv& desktop = testing::requireDesktop();
        for (const std::string& name : desktop.unset) unsetenv(name.c_str());
        for (const auto& [name, value] : desktop.variables) setenv(name.c_str(), value.c_str(), 1);
    }
};

TEST_F(AtspiAccessibilityCodes, AnswersWithCodesNotFaults) {
    AtspiAccessibility accessibility(std::make_unique<X11Frontmost>());
    std::optional<AttributeValue> value;

    // Neither this process nor a process that does not exist can answer.
    for (const std::int32_t pid : {static_cast<std::int32_t>(getpid()), std::int32_t{0x3ffffff0}}) {
        // The second pid, 1073741808, lies far above the highest pid Linux hands out (4194304), so
        // it cannot belong to a running process.
        EXPECT_EQ(accessibility.copyAttributeValue(accessibility.createApplication(pid), "AXFocusedUIElement", value),
                  kAXErrorCannotComplete);
    }
    const ElementRef systemWide = accessibility.createSystemWide();
    EXPECT_EQ(accessibility.copyAttributeValue(systemWide, "AXRole", value), kAXErrorAttributeUnsupported);
    bool settable = true;
    EXPECT_EQ(accessibility.isAttributeSettable(systemWide, "AXValue", settable), kAXErrorAttributeUnsupported);
    EXPECT_EQ(accessibility.setAttributeValue(systemWide, "AXManualAccessibility", true),
              kAXErrorAttributeUnsupported);
    // The same `value` went through all the failed reads above: an error must leave it empty.
    EXPECT_FALSE(value.has_value());

    // Only a real element reference counts: a string that spells a role name does not, nor does a
    // null reference.
    EXPECT_TRUE(accessibility.isAccessibilityElement(systemWide));
    EXPECT_FALSE(accessibility.isAccessibilityElement(std::string("AXTextField")));
    EXPECT_FALSE(accessibility.isAccessibilityElement(ElementRef()));
}

}  // namespace
}  // namespace hark
