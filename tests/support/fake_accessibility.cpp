/*
 * Stands in for the accessibility interface with scripted answers and a log of calls. A test sets
 * up answers by element name and attribute, runs the code under test, then inspects `calls`
 * directly or through count(). Elements are made on demand by name, and each interface method that
 * acts or queries writes its line to the log before it looks up an answer.
 */
#include "support/fake_accessibility.h"

#include <algorithm>

namespace hark::testing {

// The same name gives the same shared element each time, so references to it compare equal as
// pointers.
ElementRef FakeAccessibility::element(const std::string& name) {
    auto [it, added] = elements_.try_emplace(name);
    if (added) it->second = std::make_shared<FakeElement>(name);
    return it->second;
}

void FakeAccessibility::answer(const std::string& name, const std::string& attribute,
                               std::vector<FakeAnswer> answers) {
    // Replaces the whole script of an earlier call for the same pair.
    answers_[{name, attribute}] = std::move(answers);
}

void FakeAccessibility::settable(const std::string& name, const std::string& attribute, AXError code,
                                 bool settable) {
    settable_[{name, attribute}] = {code, settable};
}

// Matches by prefix alone: "copy app" counts "copy app X" but also "copy apple X", so end the
// prefix with a space to mean one element.
int FakeAccessibility::count(const std::string& prefix) const {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& call) { return call.starts_with(prefix); }));
}

const std::string& FakeAccessibility::nameOf(const ElementRef& element) {
    // The cast to a reference throws std::bad_cast for an element that is not a FakeElement.
    return dynamic_cast<const FakeElement&>(*element).name;
}

std::optional<FrontmostApplication> FakeAccessibility::frontmostApplication() {
    calls.push_back("frontmostApplication");
    // Queued results are used up first, one for each call; after that `frontmost` is returned each
    // time.
    if (!frontmostLater.empty()) {
        std::optional<FrontmostApplication> later = frontmostLater.front();
        frontmostLater.erase(frontmostLater.begin());
        return later;
    }
    return frontmost;
}

ElementRef FakeAccessibility::createApplication(std::int32_t processIdentifier) {
    calls.push_back("createApplication " + std::to_string(processIdentifier));
    // The process id shows only in the log: every id gets the same "app" element.
    return element("app");
}

ElementRef FakeAccessibility::createSystemWide() {
    calls.push_back("createSystemWide");
    return element("system-wide");
}

AXError FakeAccessibility::copyAttributeValue(const ElementRef& element, const std::string& attribute,
                                              std::optional<AttributeValue>& value) {
    calls.push_back("copy " + nameOf(element) + " " + attribute);
    const auto it = answers_.find({nameOf(element), attribute});
    if (it == answers_.end() || it->second.empty()) return kUnsupported;
    std::vector<FakeAnswer>& answers = it->second;
    const FakeAnswer answer = answers.front();
    // The last answer is kept and repeats, so a script of A, B gives A, B, B and so on. The answer
    // is copied out first because erasing would destroy it.
    if (answers.size() > 1) answers.erase(answers.begin());
    // An answer without a value leaves the caller's variable as it was.
    if (answer.value) value = answer.value;
    return answer.code;
}

AXError FakeAccessibility::setAttributeValue(const ElementRef& element, const std::string& attribute,
                                             const AttributeValue& value) {
    // The log tells only true from everything else, so false and values of other types are both
    // written as "other".
    const bool isTrue = std::holds_alternative<bool>(value) && std::get<bool>(value);
    calls.push_back("set " + nameOf(element) + " " + attribute + (isTrue ? " true" : " other"));
    return kUnsupported;
}

AXError FakeAccessibility::isAttributeSettable(const ElementRef& element, const std::string& attribute,
                                               bool& settable) {
    calls.push_back("settable " + nameOf(element) + " " + attribute);
    const auto it = settable_.find({nameOf(element), attribute});
    if (it == settable_.end()) return kUnsupported;
    // The flag is filled in even when the scripted code is an error.
    settable = it->second.second;
    return it->second.first;
}

bool FakeAccessibility::isAccessibilityElement(const AttributeValue& value) {
    return std::holds_alternative<ElementRef>(value);
}

void FakeAccessibility::sleepForTimeInterval(double seconds) {
    // Returns at once without sleeping. std::to_string writes six decimals, so 0.05 is logged as
    // "sleep 0.050000".
    calls.push_back("sleep " + std::to_string(seconds));
}

}  // namespace hark::testing
