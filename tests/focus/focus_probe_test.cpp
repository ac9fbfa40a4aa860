/*
 * Runs focusedTextBox and wakeAccessibility against a scripted accessibility layer and compares
 * the whole report and the log of calls. A test scripts what each element answers, calls probe(),
 * then reads the log to see how many reads and sleeps it took. The fixture's application is in
 * front unless a test changes it, and one scripted answer serves repeated reads. The path under
 * test runs from the frontmost application to its focused element, then to the role, the editable
 * ancestor and the settable value.
 */
#include "focus/focus_probe.h"

#include <gtest/gtest.h>

#include "support/fake_accessibility.h"

namespace hark {
namespace {

using testing::FakeAccessibility;
using testing::FakeAnswer;

// The codes of kAXErrorCannotComplete and kAXErrorNoValue in the macOS accessibility API. The
// probe prints such a code in the role field, as in "no-focus(-25212)".
constexpr AXError kCannotComplete = -25204;
constexpr AXError kNoValue = -25212;

// Builds all three fields, so each comparison covers the complete report and a stray or missing
// key fails too.
FocusReport expected(const std::string& focus, const std::string& role, const std::string& app) {
    return {{"focus", focus}, {"role", role}, {"app", app}};
}

class FocusProbe : public ::testing::Test {
protected:
    FakeAccessibility ax;
    EditableRoles roles = makeEditableRoles();

    // Process 42 comes back in the log as "createApplication 42", and the bundle identifier as the
    // report's "app".
    void SetUp() override { ax.frontmost = FrontmostApplication{42, "org.example.Editor", "Editor"}; }

    // The application element answers the first read with the element "box".
    void focusOnBox() { ax.answer("app", "AXFocusedUIElement", {{0, ax.element("box")}}); }
    // The code and the value are set independently, so a test can script a failed read that still
    // carries a value.
    void boxRole(std::optional<AttributeValue> role, AXError code = 0) {
        ax.answer("box", "AXRole", {{code, std::move(role)}});
    }
    FocusReport probe() { return focusedTextBox(ax, roles); }
};

TEST_F(FocusProbe, EditableRolesAreTheFourTextBoxRoles) {
    EXPECT_EQ(roles, (EditableRoles{"AXTextField", "AXTextArea", "AXComboBox", "AXSearchField"}));
}

TEST_F(FocusProbe, NoFrontmostApplicationMakesNoAccessibilityCall) {
    ax.frontmost.reset();
    EXPECT_EQ(probe(), expected("unknown", "no-app", "?"));
    EXPECT_EQ(ax.calls, std::vector<std::string>{"frontmostApplication"});
}

TEST_F(FocusProbe, AppNameFallsBackOnlyWhenMissing) {
    // Only an absent bundle identifier falls back to the name: the empty string in the second case
    // is present and is reported as it is. With both absent the report says "?".
    const std::vector<std::pair<FrontmostApplication, std::string>> cases = {
        {{7, "org.example.A", "A"}, "org.example.A"},
        {{7, "", "A"}, ""},
        {{7, std::nullopt, "XTerm"}, "XTerm"},
        {{7, std::nullopt, std::nullopt}, "?"},
    };
    for (const auto& [application, name] : cases) {
        ax.frontmost = application;
        // Neither read finds an element, so the search gives up, yet the "app" field must still be
        // filled in.
        ax.answer("app", "AXFocusedUIElement", {{kNoValue, std::nullopt}});
        ax.answer("system-wide", "AXFocusedUIElement", {{kNoValue, std::nullopt}});
        EXPECT_EQ(probe()["app"], JsonValue(name));
    }
}

TEST_F(FocusProbe, FirstReadAnsweredMeansOneReadAndNoSleep) {
    focusOnBox();
    boxRole(std::string("AXTextArea"));
    EXPECT_EQ(probe(), expected("editable", "AXTextArea", "org.example.Editor"));
    // The order matters here: accessibility is switched on before the first read, and the
    // frontmost application is asked for again after the role, to notice a change during the
    // probe.
    EXPECT_EQ(ax.calls, (std::vector<std::string>{
                            "frontmostApplication", "createApplication 42", "set app AXManualAccessibility true",
                            "createSystemWide", "copy app AXFocusedUIElement", "copy box AXRole",
                            "frontmostApplication"}));
}

// The frontmost application changed (or went) while the element was read:
// the element may be another application's, so the report is "unknown"
// rather than one application's name with another's role.
TEST_F(FocusProbe, FrontmostApplicationChangingMidProbeGivesUnknown) {
    FrontmostApplication other;
    other.processIdentifier = 77;
    other.bundleIdentifier = "org.example.Other";
    for (const std::optional<FrontmostApplication>& after : {std::optional<FrontmostApplication>(other),
                                                             std::optional<FrontmostApplication>()}) {
        // The probe asks twice, so the first entry is what it starts with and the second is what
        // it finds at the end: another process, then none at all.
        ax.frontmostLater = {ax.frontmost, after};
        focusOnBox();
        boxRole(std::string("AXPushButton"));
        // The code is that of kAXErrorInvalidUIElement. The name stays that of the application
        // seen first, while the role already read is discarded.
        EXPECT_EQ(probe(), expected("unknown", "no-focus(-25202)", "org.example.Editor"));
    }
    // The same application still in front: the report stands.
    focusOnBox();
    boxRole(std::string("AXPushButton"));
    EXPECT_EQ(probe(), expected("not-editable", "AXPushButton", "org.example.Editor"));
}

TEST_F(FocusProbe, SystemWideAnswerInAttemptThreeTakesSixReadsAndTwoSleeps) {
    ax.answer("app", "AXFocusedUIElement", {{kCannotComplete, std::nullopt}});
    // One answer for each attempt: an error, a success without a value, then the element. The
    // second shows that code 0 alone does not end the search. Three attempts of two reads make six
    // reads, with two sleeps between them.
    ax.answer("system-wide", "AXFocusedUIElement",
              {{kNoValue, std::nullopt}, {0, std::nullopt}, {0, ax.element("box")}});
    boxRole(std::string("AXTextField"));
    EXPECT_EQ(probe(), expected("editable", "AXTextField", "org.example.Editor"));
    std::vector<std::string> focusCalls;
    for (const std::string& call : ax.calls) {
        // Keeps the focus reads and the sleeps only, so that the setup calls and the role read do
        // not disturb the comparison.
        if (call.ends_with("AXFocusedUIElement") || call.starts_with("sleep")) focusCalls.push_back(call);
    }
    const std::string app = "copy app AXFocusedUIElement", system = "copy system-wide AXFocusedUIElement";
    const std::string sleep = "sleep 0.050000";
    EXPECT_EQ(focusCalls, (std::vector<std::string>{app, system, sleep, app, system, sleep, app, system}));
}

TEST_F(FocusProbe, NoAnswerTakesEightReadsThreeSleepsAndReportsTheLastCode) {
    ax.answer("app", "AXFocusedUIElement", {{kCannotComplete, std::nullopt}});
    // Four different codes show which one is reported: the system-wide code of the fourth attempt,
    // not an earlier one and not the application's -25204.
    ax.answer("system-wide", "AXFocusedUIElement",
              {{-1, std::nullopt}, {-2, std::nullopt}, {-3, std::nullopt}, {kNoValue, std::nullopt}});
    EXPECT_EQ(probe(), expected("unknown", "no-focus(-25212)", "org.example.Editor"));
    EXPECT_EQ(ax.count("copy app AXFocusedUIElement"), 4);
    EXPECT_EQ(ax.count("copy system-wide AXFocusedUIElement"), 4);
    EXPECT_EQ(ax.count("sleep"), 3);
    // The log ends with a read: there is no sleep after the last attempt, and without an element
    // the frontmost application is not asked for again.
    EXPECT_EQ(ax.calls.back(), "copy system-wide AXFocusedUIElement");
}

TEST_F(FocusProbe, ReadsThatSucceedWithoutValueGiveCodeZero) {
    ax.answer("app", "AXFocusedUIElement", {{0, std::nullopt}});
    ax.answer("system-wide", "AXFocusedUIElement", {{0, std::nullopt}});
    EXPECT_EQ(probe(), expected("unknown", "no-focus(0)", "org.example.Editor"));
    // Four attempts of two reads; no role is read, since no element was found.
    EXPECT_EQ(ax.count("copy"), 8);
}

TEST_F(FocusProbe, ValueThatIsNoElementEndsTheSearchWithCodeZero) {
    // A value of the wrong type is final, unlike a missing one: there is no retry and the
    // system-wide element is not asked.
    ax.answer("app", "AXFocusedUIElement", {{0, std::string("not an element")}});
    EXPECT_EQ(probe(), expected("unknown", "no-focus(0)", "org.example.Editor"));
    EXPECT_EQ(ax.count("copy"), 1);
    EXPECT_EQ(ax.count("sleep"), 0);
}

TEST_F(FocusProbe, EditableRoleNeedsNoFurtherQuery) {
    for (const std::string role : {"AXTextField", "AXTextArea", "AXComboBox", "AXSearchField"}) {
        ax.calls.clear();
        focusOnBox();
        boxRole(role);
        // An ancestor is on offer, yet the role must stay without "+editable", because the role
        // alone has decided.
        ax.answer("box", "AXEditableAncestor", {{0, ax.element("form")}});
        EXPECT_EQ(probe(), expected("editable", role, "org.example.Editor"));
        EXPECT_EQ(ax.count("copy box AXEditableAncestor"), 0);
        EXPECT_EQ(ax.count("settable"), 0);
    }
}

// The rules after the role: the editable ancestor, then a settable value,
// which does not count for a slider.
TEST_F(FocusProbe, ClassifiesByAncestorThenSettableValue) {
    struct Case {
        std::optional<AttributeValue> role;
        FakeAnswer ancestor;
        AXError settableCode;
        bool settable;
        FocusReport report;
    };
    const std::string app = "org.example.Editor";
    // The ancestor counts only with code 0 and a value: {0, nothing} falls through to the settable
    // value, and {kNoValue, form} is refused. A settable flag is likewise ignored when its code is
    // an error. A slider can become editable through an ancestor but not through its settable
    // value. A role that is missing or not a string is shown as "?" and the later rules still
    // apply.
    const std::vector<Case> cases = {
        {std::string("AXSlider"), {kNoValue, std::nullopt}, 0, true, expected("not-editable", "AXSlider", app)},
        {std::string("AXSlider"), {0, ax.element("form")}, 0, true, expected("editable", "AXSlider+editable", app)},
        {std::string("AXGroup"), {0, std::nullopt}, 0, true, expected("editable", "AXGroup+settable", app)},
        {std::string("AXGroup"), {kNoValue, ax.element("form")}, 0, false, expected("not-editable", "AXGroup", app)},
        {std::string("AXGroup"), {kNoValue, std::nullopt}, kCannotComplete, true,
         expected("not-editable", "AXGroup", app)},
        {std::string("AXButton"), {kNoValue, std::nullopt}, 0, false, expected("not-editable", "AXButton", app)},
        {std::nullopt, {kNoValue, std::nullopt}, 0, true, expected("editable", "?+settable", app)},
        {std::int64_t{3}, {0, ax.element("form")}, 0, false, expected("editable", "?+editable", app)},
        {std::nullopt, {kNoValue, std::nullopt}, 0, false, expected("not-editable", "?", app)},
    };
    for (const Case& c : cases) {
        focusOnBox();
        boxRole(c.role);
        ax.answer("box", "AXEditableAncestor", {c.ancestor});
        ax.settable("box", "AXValue", c.settableCode, c.settable);
        EXPECT_EQ(probe(), c.report);
    }
}

TEST_F(FocusProbe, UnreadableRoleStillGoesThroughTheRules) {
    focusOnBox();
    boxRole(std::string("AXTextField"), kCannotComplete);  // a value with a failed read still counts
    EXPECT_EQ(probe(), expected("editable", "AXTextField", "org.example.Editor"));
    // The focus answer scripted above still stands for this second probe; only the role is
    // replaced.
    boxRole(std::nullopt, kCannotComplete);
    ax.settable("box", "AXValue", 0, true);
    EXPECT_EQ(probe(), expected("editable", "?+settable", "org.example.Editor"));
}

TEST_F(FocusProbe, WakeSetsManualAccessibilityOnTheFrontmostApplicationOnly) {
    wakeAccessibility(ax);
    EXPECT_EQ(ax.calls, (std::vector<std::string>{"frontmostApplication", "createApplication 42",
                                                  "set app AXManualAccessibility true"}));
    // Clears the log so that the second call is judged alone: with no application in front, no
    // element is created and nothing is set.
    ax.calls.clear();
    ax.frontmost.reset();
    wakeAccessibility(ax);
    EXPECT_EQ(ax.calls, std::vector<std::string>{"frontmostApplication"});
}

}  // namespace
}  // namespace hark
