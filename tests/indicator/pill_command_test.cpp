/*
 * Runs the command row that pillRow makes for a Pill against a fake desktop that records panel
 * operations as lines of text. The first test calls the row's action directly with argument
 * objects and compares the recorded calls; the second sends JSON lines through handle with a
 * command table and reads the replies. Between them they pin that a state other than the two exact
 * words hides the pill, and that hiding this way still counts as success.
 */
#include "indicator/pill_command.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_desktop.h"
#include "support/fakes.h"

namespace hark {
namespace {

using Calls = std::vector<std::string>;
using testing::FakeDesktop;

TEST(PillCommand, StateChoosesTheLookOrHidesLabelDefaultsToEmpty) {
    struct Case {
        JsonObject arguments;
        Calls calls;  // after a first show that built the panel
    };
    const Calls hidden{"orderOut"};
    const std::vector<Case> cases = {
        {{{"state", std::string("recording")}, {"label", std::string("Listening…")}},
         {"setLabel Listening…", "setDotColor red", "stopDotPulse", "startDotPulse 1->0.25 0.6s", "orderFront"}},
        {{{"state", std::string("transcribing")}, {"label", std::string("Transcribing")}},
         {"setLabel Transcribing", "setDotColor blue", "stopDotPulse", "orderFront"}},
        {{{"state", std::string("recording")}},
         {"setLabel ", "setDotColor red", "stopDotPulse", "startDotPulse 1->0.25 0.6s", "orderFront"}},
        {{{"state", std::string("transcribing")}, {"label", std::int64_t{5}}},
         {"setLabel ", "setDotColor blue", "stopDotPulse", "orderFront"}},
        {{{"state", std::string("recording")}, {"label", true}},
         {"setLabel ", "setDotColor red", "stopDotPulse", "startDotPulse 1->0.25 0.6s", "orderFront"}},
        {{{"state", std::string("Recording")}, {"label", std::string("x")}}, hidden},
        {{{"state", std::string("recording ")}}, hidden},
        {{{"state", std::string("idle")}}, hidden},
        {{{"state", std::string("")}}, hidden},
        {{{"state", std::int64_t{1}}}, hidden},
        {{{"state", 1.5}}, hidden},
        {{{"label", std::string("x")}}, hidden},
        {{}, hidden},
    };
    for (const Case& c : cases) {
        // No expected list holds setFrameOrigin: this desktop is given no screen, so the pill is
        // shown without being placed.
        FakeDesktop desktop;
        Pill pill(desktop);
        // Hiding a pill that has no panel records nothing, so the panel must exist before the
        // action for the hidden cases to yield orderOut. Clearing the calls then leaves just what
        // the action itself did.
        pill.show("before", DotColor::blue, false);
        desktop.calls.clear();
        const CommandRow row = pillRow(pill);
        const RowResult result = row.action(c.arguments);
        EXPECT_TRUE(result.ok);
        EXPECT_TRUE(result.extras.empty());
        // front() needs a non-empty list, so a new case must expect at least one call.
        EXPECT_EQ(desktop.calls, c.calls) << nlohmann::json(c.calls.front()).dump();
    }
}

TEST(PillCommand, HideFirstBuildsNothingAndIsAnsweredOk) {
    FakeDesktop desktop;
    Pill pill(desktop);
    testing::FakeStandardOutput out;
    MessageChannel channel(out);
    const CommandTable table{pillRow(pill)};
    handle(R"({"id":3,"cmd":"pill","state":"hidden"})", table, channel);
    // An object is not a string, so it hides the pill just as an unknown word does, and the nested
    // "recording" is not looked at.
    handle(R"({"id":4,"cmd":"pill","state":{"nested":"recording"}})", table, channel);
    EXPECT_EQ(desktop.panelsCreated, 0);
    handle(R"({"id":5,"cmd":"pill","state":"recording","label":"Hi"})", table, channel);
    EXPECT_EQ(desktop.panelsCreated, 1);
    EXPECT_EQ(out.lines(), (std::vector<std::string>{R"({"id":3,"ok":true,"type":"reply"})",
                                                      R"({"id":4,"ok":true,"type":"reply"})",
                                                      R"({"id":5,"ok":true,"type":"reply"})"}));
}

}  // namespace
}  // namespace hark
