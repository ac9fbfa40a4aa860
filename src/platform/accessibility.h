#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace hark {

// The running application that has the keyboard focus.
struct FrontmostApplication {
    std::int32_t processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
};

// An opaque handle on an accessibility element: a whole application, the
// system as a whole, or one UI element. Released when the last copy goes.
class AccessibilityElement {
public:
    virtual ~AccessibilityElement() = default;
};
using ElementRef = std::shared_ptr<const AccessibilityElement>;

// The value of an attribute.
using AttributeValue = std::variant<std::string, bool, std::int64_t, ElementRef>;

// Result codes of accessibility queries: 0 is success.
using AXError = std::int32_t;
inline constexpr AXError kAXErrorSuccess = 0;

// The accessibility service of the desktop, and the two general services the
// focus probe needs beside it: the frontmost application and a sleep.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    virtual std::optional<FrontmostApplication> frontmostApplication() = 0;

    virtual ElementRef createApplication(std::int32_t processIdentifier) = 0;
    virtual ElementRef createSystemWide() = 0;

    // Reads `attribute` of `element` into `value`; a read that succeeds may
    // still leave `value` empty. Returns the result code.
    virtual AXError copyAttributeValue(const ElementRef& element, const std::string& attribute,
                                       std::optional<AttributeValue>& value) = 0;
    virtual AXError setAttributeValue(const ElementRef& element, const std::string& attribute,
                                      const AttributeValue& value) = 0;
    virtual AXError isAttributeSettable(const ElementRef& element, const std::string& attribute,
                                        bool& settable) = 0;

    // Whether `value` is an accessibility element.
    virtual bool isAccessibilityElement(const AttributeValue& value) = 0;

    // Blocks the calling thread.
    virtual void sleepForTimeInterval(double seconds) = 0;
};

}  // namespace hark
