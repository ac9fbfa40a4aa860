#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/accessibility.h"
#include "platform/linux/a11y/a11y_switch.h"
#include "platform/linux/a11y/frontmost_source.h"

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _GError GError;

namespace hark {

// Accessibility over AT-SPI 2 (libatspi), with the frontmost application
// taken from `frontmost` (the X session's active window, or on Wayland the
// accessibility tree's active frame). Not thread-safe, like libatspi:
// use it from the main thread only.
//
// Attributes: "AXFocusedUIElement" of an application (the focused object in
// its active window) and of the system-wide element (the same in whichever
// application has an active window); "AXRole", "AXEditableAncestor" of a UI
// element; "AXValue" settable; "AXManualAccessibility" set on an application
// turns on the session's accessibility switch.
class AtspiAccessibility final : public Accessibility {
public:
    // Bound of each accessibility bus call: a hung or stopped application
    // costs this once per probe (it is not asked again until the next
    // frontmost-application lookup). A Collection search of a window with a
    // few hundred widgets on a busy machine took more than 150 ms.
    static constexpr int kCallTimeoutMs = 250;

    explicit AtspiAccessibility(std::unique_ptr<FrontmostSource> frontmost) : frontmost_(std::move(frontmost)) {}
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    std::optional<FrontmostApplication> frontmostApplication() override;
    ElementRef createApplication(std::int32_t processIdentifier) override;
    ElementRef createSystemWide() override;
    AXError copyAttributeValue(const ElementRef& element, const std::string& attribute,
                               std::optional<AttributeValue>& value) override;
    AXError setAttributeValue(const ElementRef& element, const std::string& attribute,
                              const AttributeValue& value) override;
    AXError isAttributeSettable(const ElementRef& element, const std::string& attribute, bool& settable) override;
    bool isAccessibilityElement(const AttributeValue& value) override;
    void sleepForTimeInterval(double seconds) override;

private:
    bool busReady();
    AXError codeOf(GError* error, AtspiAccessible* asked);
    AXError statesOf(AtspiAccessible* accessible, std::uint64_t& states);
    AXError childCount(AtspiAccessible* accessible, int& count);
    bool unresponsive(AtspiAccessible* accessible) const;
    AXError findApplication(std::int32_t processIdentifier, AtspiAccessible*& application);
    AXError activeWindow(AtspiAccessible* application, AtspiAccessible*& window);
    AXError focusedIn(AtspiAccessible* application, std::optional<AttributeValue>& value);
    AXError systemWideFocus(std::optional<AttributeValue>& value);
    AXError role(AtspiAccessible* accessible, std::optional<AttributeValue>& value);
    AXError editableAncestor(AtspiAccessible* accessible, std::optional<AttributeValue>& value);
    AXError valueSettable(AtspiAccessible* accessible, bool& settable);

    std::unique_ptr<FrontmostSource> frontmost_;
    A11ySwitch switch_{kCallTimeoutMs};
    std::optional<bool> busReady_;
    // Bus names of applications that timed out since the last lookup of the
    // frontmost application.
    std::set<std::string> unresponsive_;
};

}  // namespace hark
