#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility.h"

namespace hark::testing {

// A named element of the fake tree.
struct FakeElement final : AccessibilityElement {
    explicit FakeElement(std::string elementName) : name(std::move(elementName)) {}
    std::string name;
};

// One answer to an attribute read.
struct FakeAnswer {
    AXError code = kAXErrorSuccess;
    std::optional<AttributeValue> value;
};

// An accessibility tree of named elements whose attribute reads give chosen
// answers. Every call is logged as "operation element attribute". The
// application element is named "app", the system-wide one "system-wide".
class FakeAccessibility final : public Accessibility {
public:
    static constexpr AXError kUnsupported = -25205;

    std::optional<FrontmostApplication> frontmost;
    // Answers of the next frontmost reads, in turn, while any are left (the
    // active application changing); then `frontmost` again.
    std::vector<std::optional<FrontmostApplication>> frontmostLater;
    std::vector<std::string> calls;

    ElementRef element(const std::string& name);

    // Reads of `attribute` of `name` give `answers` in turn, the last one
    // again and again. Unset attributes answer kUnsupported with no value.
    void answer(const std::string& name, const std::string& attribute, std::vector<FakeAnswer> answers);
    void settable(const std::string& name, const std::string& attribute, AXError code, bool settable);

    // How many logged calls begin with `prefix`.
    int count(const std::string& prefix) const;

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
    static const std::string& nameOf(const ElementRef& element);

    std::map<std::string, ElementRef> elements_;
    std::map<std::pair<std::string, std::string>, std::vector<FakeAnswer>> answers_;
    std::map<std::pair<std::string, std::string>, std::pair<AXError, bool>> settable_;
};

}  // namespace hark::testing
