/*
 * Answers questions about focus, role and editability by asking applications over the
 * accessibility bus through libatspi. An element is only a handle: for an application it keeps a
 * process id that is looked up again on each query, for an object it owns a libatspi reference.
 * copyAttributeValue and isAttributeSettable check the element, pass busReady and then hand over
 * to private helpers, which report AX codes. Those helpers share unresponsive_, a set of bus names
 * that are refused at once after a failed call. frontmostApplication empties the set, so a new
 * probe has to start there to ask them again.
 */
#include "platform/linux/a11y/atspi_accessibility.h"

#include <atspi/atspi.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/linux/a11y/ax_error_codes.h"
#include "platform/linux/a11y/ax_roles.h"
#include "platform/linux/a11y/bounded_states.h"
#include "platform/linux/bus/bounded_bus.h"

namespace hark {

namespace {

// libatspi's error codes, which its public headers do not name.
constexpr gint kAtspiApplicationGone = 0;

// unique_ptr does not call its deleter on null, so g_object_unref gets a real object here even
// when a lookup found nothing.
struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// A Ref takes over a reference that the caller already owns and adds none. A borrowed pointer
// needs g_object_ref first, or the object is released once too often.
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

// An application, the system as a whole, or one AT-SPI object.
struct AtspiElement final : AccessibilityElement {
    enum class Kind { application, systemWide, object };
    // Takes over the caller's reference to `object`. `pid` has a meaning only for
    // Kind::application; the other kinds are made with 0.
    AtspiElement(Kind elementKind, std::int32_t pid, AtspiAccessible* object)
        : kind(elementKind), processIdentifier(pid), accessible(object) {}
    ~AtspiElement() override {
        if (accessible) g_object_unref(accessible);
    }
    Kind kind;
    std::int32_t processIdentifier;
    AtspiAccessible* accessible;  // owned; set for Kind::object
};

// Null for an empty reference and for an element of another class; the public methods turn that
// into kAXErrorInvalidUIElement.
const AtspiElement* atspiElement(const ElementRef& element) {
    return dynamic_cast<const AtspiElement*>(element.get());
}

// The new element takes over the caller's reference, so pass one that is owned: a released Ref or
// the result of g_object_ref.
ElementRef objectElement(AtspiAccessible* accessible) {
    return std::make_shared<AtspiElement>(AtspiElement::Kind::object, 0, accessible);
}

// The state's enum value is its bit position. ATSPI_STATE_ACTIVE is 1, so it is held in the bit
// worth 2.
bool has(std::uint64_t states, AtspiStateType state) { return (states >> state) & 1u; }

// An object that reports both editable and read-only counts as not editable.
bool editable(std::uint64_t states) { return has(states, ATSPI_STATE_EDITABLE) && !has(states, ATSPI_STATE_READ_ONLY); }

// The text belongs to the application object. unresponsive_ stores a std::string copy, so its
// entries outlive the object.
const char* busName(AtspiAccessible* accessible) {
    AtspiApplication* application = accessible ? accessible->parent.app : nullptr;
    return application && application->bus_name ? application->bus_name : "";
}

// The roles at which the search for an editable ancestor ends. The document itself is still
// tested, as it may be the editor.
bool isDocument(AtspiRole role) {
    switch (role) {
        case ATSPI_ROLE_DOCUMENT_FRAME:
        case ATSPI_ROLE_DOCUMENT_WEB:
        case ATSPI_ROLE_DOCUMENT_TEXT:
        case ATSPI_ROLE_DOCUMENT_EMAIL:
        case ATSPI_ROLE_DOCUMENT_SPREADSHEET:
        case ATSPI_ROLE_DOCUMENT_PRESENTATION:
            return true;
        default:
            return false;
    }
}

// Unlike a document, an object with one of these roles ends the ancestor search before its own
// states are looked at.
bool isTopLevel(AtspiRole role) {
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
           role == ATSPI_ROLE_APPLICATION;
}

// Whether the toolkit marks an entry as a search field (Chromium does, in
// the object attributes; GTK 3 does not tell its search entry apart).
bool markedAsSearch(AtspiAccessible* accessible) {
    // Errors are not asked for: an entry whose attributes cannot be read is simply not a search
    // field.
    GHashTable* attributes = atspi_accessible_get_attributes(accessible, nullptr);
    if (!attributes) return false;
    const auto* inputType = static_cast<const char*>(g_hash_table_lookup(attributes, "text-input-type"));
    const auto* xmlRoles = static_cast<const char*>(g_hash_table_lookup(attributes, "xml-roles"));
    // Either attribute may be absent, hence the null tests. xml-roles can list several roles, so
    // "textbox searchbox" has to match as well. Both strings belong to the table, so the
    // comparison must come before the unref.
    const bool search = (inputType && std::strcmp(inputType, "search") == 0) ||
                        (xmlRoles && std::strstr(xmlRoles, "searchbox"));
    g_hash_table_unref(attributes);
    return search;
}

}  // namespace

// The gate before libatspi is used: once the setup has succeeded it costs nothing, and until then
// a failed setup is tried again by a later call.
bool AtspiAccessibility::busReady() {
    // This tests whether the optional holds a value, not which one. Only true is ever stored;
    // storing false would open the gate too.
    if (busReady_) return true;
    const auto now = std::chrono::steady_clock::now();
    if (lastBusCheck_ && now - *lastBusCheck_ < kBusRecheckInterval) return false;
    lastBusCheck_ = now;
    // libatspi finds and joins the bus without a deadline of ours: it is
    // let in only once the bus answered in time, and told its address.
    const std::optional<std::string> address =
        reachableAccessibilityBus(std::chrono::milliseconds(kCallTimeoutMs));
    if (!address) return false;
    // Must come before atspi_init, as libatspi reads this variable when it looks for the bus.
    setenv("AT_SPI_BUS_ADDRESS", address->c_str(), 1);
    // 1 when GTK's bridge started libatspi first; either way the bus counts.
    atspi_init();
    if (!atspi_get_a11y_bus()) return false;
    atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
    // Set only after the last step, so a failure above leaves the gate closed.
    busReady_ = true;
    return true;
}

// Consumes `error`, so callers must not use it afterwards. An error that says the object or its
// application is gone gives kAXErrorInvalidUIElement and marks nobody. Any other error puts the
// bus name of `asked` into unresponsive_, so the next question to it fails without a wait.
AXError AtspiAccessibility::codeOf(GError* error, AtspiAccessible* asked) {
    if (!error) return kAXErrorSuccess;
    const char* message = error->message ? error->message : "";
    // `message` points into the error, so it has to be searched before g_error_free.
    const bool gone = error->code == kAtspiApplicationGone || std::strstr(message, "ServiceUnknown") ||
                      std::strstr(message, "UnknownObject") || std::strstr(message, "Disconnected");
    g_error_free(error);
    if (gone) return kAXErrorInvalidUIElement;
    unresponsive_.insert(busName(asked));
    return kAXErrorCannotComplete;
}

// Reads all states in one bounded call. An application already marked is not asked and leaves
// `states` at 0; one that cannot complete the call is marked here.
AXError AtspiAccessibility::statesOf(AtspiAccessible* accessible, std::uint64_t& states) {
    states = 0;
    if (unresponsive(accessible)) return kAXErrorCannotComplete;
    const AXError code = readStates(accessible, kCallTimeoutMs, states);
    if (code == kAXErrorCannotComplete) unresponsive_.insert(busName(accessible));
    return code;
}

// Follows the same pattern as statesOf. The loops over children call it first, so a silent
// application is found out before its children are fetched one by one.
AXError AtspiAccessibility::childCount(AtspiAccessible* accessible, gint& count) {
    count = 0;
    if (unresponsive(accessible)) return kAXErrorCannotComplete;
    const AXError code = readChildCount(accessible, kCallTimeoutMs, count);
    if (code == kAXErrorCannotComplete) unresponsive_.insert(busName(accessible));
    return code;
}

bool AtspiAccessibility::unresponsive(AtspiAccessible* accessible) const {
    return unresponsive_.contains(busName(accessible));
}

// Clearing the set gives each application that failed earlier another chance, at the price of one
// more timeout if it is still stuck.
std::optional<FrontmostApplication> AtspiAccessibility::frontmostApplication() {
    unresponsive_.clear();
    return frontmost_->application();
}

// Asks nobody: whether the process is on the accessibility bus shows only when an attribute is
// read.
ElementRef AtspiAccessibility::createApplication(std::int32_t processIdentifier) {
    return std::make_shared<AtspiElement>(AtspiElement::Kind::application, processIdentifier, nullptr);
}

ElementRef AtspiAccessibility::createSystemWide() {
    return std::make_shared<AtspiElement>(AtspiElement::Kind::systemWide, 0, nullptr);
}

// The AT-SPI application of a process; never this process, whose own
// accessibility bridge answers only from the main loop this call blocks.
AXError AtspiAccessibility::findApplication(std::int32_t processIdentifier, AtspiAccessible*& application) {
    // On success the caller owns the reference in `application`; on every other path it stays
    // null.
    application = nullptr;
    if (processIdentifier == getpid()) return kAXErrorCannotComplete;
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    gint count = 0;
    if (const AXError code = childCount(desktop.get(), count); code != kAXErrorSuccess) return code;
    for (gint i = 0; i < count; ++i) {
        Ref<AtspiAccessible> candidate(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        // An application may leave the bus between the count and this call, so a missing child is
        // skipped rather than taken as a failure.
        if (!candidate) continue;
        const guint pid = atspi_accessible_get_process_id(candidate.get(), nullptr);
        if (static_cast<std::int32_t>(pid) == processIdentifier) {
            application = candidate.release();
            return kAXErrorSuccess;
        }
    }
    // Not on the accessibility bus: an application that does not answer.
    return kAXErrorCannotComplete;
}

// Finds the first child with the active state. On success the caller owns `window`.
// kAXErrorNoValue means that all children were looked at and none was active, which
// systemWideFocus tells apart from an application that did not answer.
AXError AtspiAccessibility::activeWindow(AtspiAccessible* application, AtspiAccessible*& window) {
    window = nullptr;
    if (unresponsive(application)) return kAXErrorCannotComplete;
    gint count = 0;
    if (const AXError code = childCount(application, count); code != kAXErrorSuccess) return code;
    GError* error = nullptr;
    for (gint i = 0; i < count; ++i) {
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(application, i, &error));
        if (error) return codeOf(error, application);
        if (!child) continue;
        std::uint64_t states = 0;
        // One child whose states cannot be read ends the search, even if a later child might be
        // the active one.
        if (const AXError code = statesOf(child.get(), states); code != kAXErrorSuccess) return code;
        if (has(states, ATSPI_STATE_ACTIVE)) {
            window = child.release();
            return kAXErrorSuccess;
        }
    }
    return kAXErrorNoValue;
}

// The focused object inside the application's active window, found by the
// window's Collection interface rather than by walking the tree. Other
// windows are left alone: Chromium keeps focused objects in inactive ones.
AXError AtspiAccessibility::focusedIn(AtspiAccessible* application, std::optional<AttributeValue>& value) {
    AtspiAccessible* found = nullptr;
    if (const AXError code = activeWindow(application, found); code != kAXErrorSuccess) return code;
    Ref<AtspiAccessible> window(found);
    Ref<AtspiCollection> collection(atspi_accessible_get_collection_iface(window.get()));
    if (!collection) return kAXErrorNoValue;

    Ref<AtspiStateSet> focused(atspi_state_set_new(nullptr));
    atspi_state_set_add(focused.get(), ATSPI_STATE_FOCUSED);
    // Only the state set restricts the match; the attribute, role and interface criteria are null
    // and so exclude nothing.
    Ref<AtspiMatchRule> rule(atspi_match_rule_new(focused.get(), ATSPI_Collection_MATCH_ALL, nullptr,
                                                  ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                                  nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
    GError* error = nullptr;
    // The 1 limits the answer to a single match, since only the first is used, and TRUE lets the
    // search go below the window's direct children.
    GArray* matches = atspi_collection_get_matches(collection.get(), rule.get(),
                                                   ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
    if (error) return codeOf(error, application);
    AXError code = kAXErrorNoValue;
    for (guint i = 0; i < (matches ? matches->len : 0); ++i) {
        AtspiAccessible* match = g_array_index(matches, AtspiAccessible*, i);
        if (code == kAXErrorNoValue && match) {
            // The element gets a reference of its own because the loop drops the array's reference
            // to every match, this one included.
            value = objectElement(static_cast<AtspiAccessible*>(g_object_ref(match)));
            code = kAXErrorSuccess;
        }
        if (match) g_object_unref(match);
    }
    // Frees the array and its storage but not the objects, which were released one by one above.
    if (matches) g_array_free(matches, TRUE);
    return code;
}

// The focus in whichever application, other than this process, has an
// active window. An application that does not answer is passed over; if no
// other one has an active window, its code is the answer.
AXError AtspiAccessibility::systemWideFocus(std::optional<AttributeValue>& value) {
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    gint count = 0;
    if (const AXError code = childCount(desktop.get(), count); code != kAXErrorSuccess) return code;
    AXError code = kAXErrorNoValue;
    for (gint i = 0; i < count; ++i) {
        Ref<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!application) continue;
        if (atspi_accessible_get_process_id(application.get(), nullptr) == static_cast<guint>(getpid())) continue;
        AtspiAccessible* found = nullptr;
        const AXError windowCode = activeWindow(application.get(), found);
        if (windowCode == kAXErrorSuccess) {
            // The window only proved that this application is the active one; focusedIn looks it
            // up again for itself.
            g_object_unref(found);
            // The first application with an active window decides the result, even when it has no
            // focused object or the query fails.
            return focusedIn(application.get(), value);
        }
        if (windowCode == kAXErrorCannotComplete) code = windowCode;
    }
    return code;
}

// Combines the AT-SPI role with the editable, multi-line and search traits, from which axRoleName
// picks the AX role.
AXError AtspiAccessibility::role(AtspiAccessible* accessible, std::optional<AttributeValue>& value) {
    GError* error = nullptr;
    const AtspiRole atspiRole = atspi_accessible_get_role(accessible, &error);
    if (error) return codeOf(error, accessible);
    std::uint64_t states = 0;
    if (const AXError code = statesOf(accessible, states); code != kAXErrorSuccess) return code;
    RoleTraits traits;
    traits.editable = editable(states);
    traits.multiLine = has(states, ATSPI_STATE_MULTI_LINE);
    // The attributes cost a further call, so they are read only for single-line editable entries
    // and text objects, where a search field is possible.
    if (traits.editable && !traits.multiLine && (atspiRole == ATSPI_ROLE_ENTRY || atspiRole == ATSPI_ROLE_TEXT)) {
        traits.search = markedAsSearch(accessible);
    }
    gchar* name = atspi_role_get_name(atspiRole);
    value = axRoleName(name ? name : "unknown", traits);
    g_free(name);
    return kAXErrorSuccess;
}

// The nearest ancestor that is editable, up to the enclosing document or
// window.
AXError AtspiAccessibility::editableAncestor(AtspiAccessible* accessible, std::optional<AttributeValue>& value) {
    // The loop replaces `current` at each step, so it holds its own reference and leaves the
    // caller's alone.
    Ref<AtspiAccessible> current(static_cast<AtspiAccessible*>(g_object_ref(accessible)));
    // The limit keeps the number of calls finite even if an application reports parents that form
    // a loop.
    for (int depth = 0; depth < 64; ++depth) {
        GError* error = nullptr;
        Ref<AtspiAccessible> parent(atspi_accessible_get_parent(current.get(), &error));
        if (error) return codeOf(error, accessible);
        if (!parent) return kAXErrorNoValue;
        const AtspiRole parentRole = atspi_accessible_get_role(parent.get(), &error);
        if (error) return codeOf(error, accessible);
        if (isTopLevel(parentRole)) return kAXErrorNoValue;
        std::uint64_t states = 0;
        if (const AXError code = statesOf(parent.get(), states); code != kAXErrorSuccess) return code;
        // Tested before isDocument below, so an editable document is returned itself instead of
        // ending the search with no value.
        if (editable(states)) {
            value = objectElement(parent.release());
            return kAXErrorSuccess;
        }
        if (isDocument(parentRole)) return kAXErrorNoValue;
        // Moving releases the previous object and keeps one reference to the new one.
        current = std::move(parent);
    }
    return kAXErrorNoValue;
}

// An editable object is settable without a further query. Otherwise the Value interface decides,
// as with a slider. `settable` is written only when the result is kAXErrorSuccess.
AXError AtspiAccessibility::valueSettable(AtspiAccessible* accessible, bool& settable) {
    std::uint64_t states = 0;
    if (const AXError code = statesOf(accessible, states); code != kAXErrorSuccess) return code;
    // A defunct object may still answer with its states, so it is reported as invalid before they
    // are used.
    if (has(states, ATSPI_STATE_DEFUNCT)) return kAXErrorInvalidUIElement;
    if (editable(states)) {
        settable = true;
        return kAXErrorSuccess;
    }
    Ref<AtspiValue> valueInterface(atspi_accessible_get_value_iface(accessible));
    settable = valueInterface != nullptr;
    return kAXErrorSuccess;
}

// Checks the element first, then the bus, then the attribute. `value` is assigned only on success.
AXError AtspiAccessibility::copyAttributeValue(const ElementRef& element, const std::string& attribute,
                                               std::optional<AttributeValue>& value) {
    const AtspiElement* atspi = atspiElement(element);
    if (!atspi) return kAXErrorInvalidUIElement;
    if (!busReady()) return kAXErrorAPIDisabled;
    switch (atspi->kind) {
        case AtspiElement::Kind::application: {
            if (attribute != "AXFocusedUIElement") return kAXErrorAttributeUnsupported;
            AtspiAccessible* found = nullptr;
            if (const AXError code = findApplication(atspi->processIdentifier, found); code != kAXErrorSuccess) {
                return code;
            }
            // findApplication hands over a reference, which this Ref releases once the focus has
            // been read.
            Ref<AtspiAccessible> application(found);
            return focusedIn(application.get(), value);
        }
        case AtspiElement::Kind::systemWide:
            if (attribute != "AXFocusedUIElement") return kAXErrorAttributeUnsupported;
            return systemWideFocus(value);
        case AtspiElement::Kind::object:
            // role and editableAncestor begin with direct libatspi calls that do not consult
            // unresponsive_, so the check has to be made here.
            if (unresponsive(atspi->accessible)) return kAXErrorCannotComplete;
            if (attribute == "AXRole") return role(atspi->accessible, value);
            if (attribute == "AXEditableAncestor") return editableAncestor(atspi->accessible, value);
            return kAXErrorAttributeUnsupported;
    }
    return kAXErrorAttributeUnsupported;
}

// Accepts only AXManualAccessibility set to true on an application; setting it to false is
// unsupported, so nothing is turned off here. It skips busReady because the switch has its own
// session bus connection. Success means that the request was sent, not that the switch is already
// on.
AXError AtspiAccessibility::setAttributeValue(const ElementRef& element, const std::string& attribute,
                                              const AttributeValue& value) {
    const AtspiElement* atspi = atspiElement(element);
    if (!atspi) return kAXErrorInvalidUIElement;
    // The type is tested first because std::get throws when the variant holds something else.
    const bool on = std::holds_alternative<bool>(value) && std::get<bool>(value);
    if (atspi->kind != AtspiElement::Kind::application || attribute != "AXManualAccessibility" || !on) {
        return kAXErrorAttributeUnsupported;
    }
    return switch_.turnOn();
}

AXError AtspiAccessibility::isAttributeSettable(const ElementRef& element, const std::string& attribute,
                                                bool& settable) {
    const AtspiElement* atspi = atspiElement(element);
    if (!atspi) return kAXErrorInvalidUIElement;
    // Needs no bus, so an unsupported question is answered before busReady can spend time on
    // connecting.
    if (atspi->kind != AtspiElement::Kind::object || attribute != "AXValue") return kAXErrorAttributeUnsupported;
    if (!busReady()) return kAXErrorAPIDisabled;
    if (unresponsive(atspi->accessible)) return kAXErrorCannotComplete;
    return valueSettable(atspi->accessible, settable);
}

// False for a value of another type, and also for an element reference that is empty or of another
// class.
bool AtspiAccessibility::isAccessibilityElement(const AttributeValue& value) {
    const ElementRef* element = std::get_if<ElementRef>(&value);
    return element && atspiElement(*element) != nullptr;
}

// Blocks the calling thread, so the main loop handles nothing in the meantime when this runs
// there; zero or less returns at once.
void AtspiAccessibility::sleepForTimeInterval(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace hark
