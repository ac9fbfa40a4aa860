/*
 * Finds out whether typed text would land in the element that now has the focus, and gives the
 * answer as three strings. focusedTextBox picks the frontmost application, polls it and the
 * system-wide element for a focused element, has classify judge what it finds, then checks that
 * the same process is still in front. Failures do not throw or return early codes: they become
 * "unknown", with the reason in the role entry. Nothing is kept between calls.
 */
#include "focus/focus_probe.h"

#include <optional>

namespace hark {

namespace {

constexpr int kFocusAttempts = 4;
constexpr double kRetryPause = 0.05;
// "invalid element": the application went away.
constexpr AXError kApplicationGone = -25202;

FocusReport report(const std::string& focus, const std::string& role, const std::string& app) {
    return {{"focus", focus}, {"role", role}, {"app", app}};
}

std::string appName(const FrontmostApplication& application) {
    if (application.bundleIdentifier) return *application.bundleIdentifier;
    if (application.localizedName) return *application.localizedName;
    return "?";
}

// Nothing here depends on the outcome: focusedTextBox goes on to read the focus either way.
void setManualAccessibility(Accessibility& accessibility, const ElementRef& application) {
    accessibility.setAttributeValue(application, "AXManualAccessibility", true);
}

// The error code is not looked at, since only a string left in `value` counts. Anything else gives
// "?", which makeEditableRoles does not contain, so classify moves on to its other tests.
std::string roleOf(Accessibility& accessibility, const ElementRef& element) {
    std::optional<AttributeValue> value;
    accessibility.copyAttributeValue(element, "AXRole", value);
    if (value && std::holds_alternative<std::string>(*value)) return std::get<std::string>(*value);
    return "?";
}

// The first test that matches wins, and the role entry shows which one it was: "AXGroup" with a
// settable value is reported as "AXGroup+settable", while a match by role alone has no suffix.
FocusReport classify(Accessibility& accessibility, const EditableRoles& editableRoles, const ElementRef& element,
                     const std::string& app) {
    const std::string role = roleOf(accessibility, element);
    if (editableRoles.contains(role)) return report("editable", role, app);

    std::optional<AttributeValue> ancestor;
    if (accessibility.copyAttributeValue(element, "AXEditableAncestor", ancestor) == kAXErrorSuccess && ancestor) {
        return report("editable", role + "+editable", app);
    }

    bool settable = false;
    // A slider's value can be set as well, but not by typing, so this test passes it over.
    if (accessibility.isAttributeSettable(element, "AXValue", settable) == kAXErrorSuccess && settable &&
        role != "AXSlider") {
        return report("editable", role + "+settable", app);
    }
    return report("not-editable", role, app);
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
        // The application is asked first and the system-wide element only if that fails, so after
        // a full round `code` is the system-wide result.
        for (const ElementRef& element : {application, systemWide}) {
            code = accessibility.copyAttributeValue(element, "AXFocusedUIElement", focused);
            found = code == kAXErrorSuccess && focused.has_value();
            if (found) break;
        }
        if (!found && attempt < kFocusAttempts) accessibility.sleepForTimeInterval(kRetryPause);
    }
    const std::string noFocus = "no-focus(";
    if (!found) return report("unknown", noFocus + std::to_string(code) + ")", app);
    // A successful read may still hold something other than an element; that is reported with code
    // 0.
    const ElementRef* focusedElement = std::get_if<ElementRef>(&*focused);
    if (!accessibility.isAccessibilityElement(*focused) || !focusedElement) {
        return report("unknown", noFocus + "0)", app);
    }
    const ElementRef element = *focusedElement;
    FocusReport classified = classify(accessibility, editableRoles, element, app);
    // The element may come from another application than the one named
    // when the frontmost one went away mid-probe (the system-wide read then
    // finds the next one): a report describes one application or none.
    const std::optional<FrontmostApplication> after = accessibility.frontmostApplication();
    // Process identifiers are compared because two applications can share a name. On a mismatch
    // the finished classification is dropped for "no-focus(-25202)".
    if (!after || after->processIdentifier != frontmost->processIdentifier) {
        return report("unknown", noFocus + std::to_string(kApplicationGone) + ")", app);
    }
    return classified;
}

}  // namespace hark
