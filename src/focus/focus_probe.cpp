#include "focus/focus_probe.h"

#include <optional>

namespace hark {

namespace {

constexpr int kFocusAttempts = 4;
constexpr double kRetryPause = 0.05;

FocusReport report(const std::string& focus, const std::string& role, const std::string& app) {
    return {{"focus", focus}, {"role", role}, {"app", app}};
}

std::string appName(const FrontmostApplication& application) {
    if (application.bundleIdentifier) return *application.bundleIdentifier;
    if (application.localizedName) return *application.localizedName;
    return "?";
}

void setManualAccessibility(Accessibility& accessibility, const ElementRef& application) {
    accessibility.setAttributeValue(application, "AXManualAccessibility", true);
}

std::string roleOf(Accessibility& accessibility, const ElementRef& element) {
    std::optional<AttributeValue> value;
    accessibility.copyAttributeValue(element, "AXRole", value);
    if (value && std::holds_alternative<std::string>(*value)) return std::get<std::string>(*value);
    return "?";
}

}  // namespace

EditableRoles makeEditableRoles() {
    const char* const roles[] = {"AXTextField", "AXTextArea", "AXComboBox", "AXSearchField"};
    return EditableRoles(std::begin(roles), std::end(roles));
}

void wakeAccessibility(Accessibility& accessibility) {
    const std::optional<FrontmostApplication> frontmost = accessibility.frontmostApplication();
    if (!frontmost) return;
    setManualAccessibility(accessibility, accessibility.createApplication(frontmost->processIdentifier));
}

FocusReport focusedTextBox(Accessibility& accessibility, const EditableRoles& editableRoles) {
    const std::optional<FrontmostApplication> frontmost = accessibility.frontmostApplication();
    if (!frontmost) return report("unknown", "no-app", "?");
    const std::string app = appName(*frontmost);

    const ElementRef application = accessibility.createApplication(frontmost->processIdentifier);
    setManualAccessibility(accessibility, application);

    std::optional<AttributeValue> focused;
    const ElementRef systemWide = accessibility.createSystemWide();

    AXError code = kAXErrorSuccess;
    bool found = false;
    for (int attempt = 1; attempt <= kFocusAttempts && !found; ++attempt) {
        for (const ElementRef& element : {application, systemWide}) {
            code = accessibility.copyAttributeValue(element, "AXFocusedUIElement", focused);
            found = code == kAXErrorSuccess && focused.has_value();
            if (found) break;
        }
        if (!found && attempt < kFocusAttempts) accessibility.sleepForTimeInterval(kRetryPause);
    }
    const std::string noFocus = "no-focus(";
    if (!found) return report("unknown", noFocus + std::to_string(code) + ")", app);
    const ElementRef* focusedElement = std::get_if<ElementRef>(&*focused);
    if (!accessibility.isAccessibilityElement(*focused) || !focusedElement) {
        return report("unknown", noFocus + "0)", app);
    }
    const ElementRef element = *focusedElement;

    const std::string role = roleOf(accessibility, element);
    if (editableRoles.contains(role)) return report("editable", role, app);

    std::optional<AttributeValue> ancestor;
    if (accessibility.copyAttributeValue(element, "AXEditableAncestor", ancestor) == kAXErrorSuccess && ancestor) {
        return report("editable", role + "+editable", app);
    }

    bool settable = false;
    if (accessibility.isAttributeSettable(element, "AXValue", settable) == kAXErrorSuccess && settable &&
        role != "AXSlider") {
        return report("editable", role + "+settable", app);
    }
    return report("not-editable", role, app);
}

}  // namespace hark
