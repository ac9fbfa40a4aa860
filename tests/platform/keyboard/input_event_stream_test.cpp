/*
 * Feeds raw input_event bytes to InputEventStream and compares the callbacks it makes, in order,
 * with an expected log. The stream keeps state between feeds: the bytes of an unfinished record,
 * and whether it is skipping events after an overflow.
 */
#include "platform/linux/keyboard/input_event_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hark {
namespace {

std::string record(unsigned short type, unsigned short code, int value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return std::string(reinterpret_cast<const char*>(&event), sizeof event);
}

// The callbacks hold this object's address, so a Seen has to be used where it was built; a copy's
// stream would still write to the first one's log.
struct Seen {
    std::vector<std::string> log;
    InputEventStream stream{{[this](unsigned code, bool down) {
                                 log.push_back(std::to_string(code) + (down ? " down" : " up"));
                             },
                             [this] { log.push_back("resync"); }}};
};

// An EV_KEY value of 1 is a press, 0 a release and 2 a repeat, so both records with value 2 leave
// no entry.
TEST(InputEventStream, KeysPassRepeatsAndOtherEventsDoNot) {
    Seen seen;
    const std::string bytes = record(EV_MSC, MSC_SCAN, 0x70004) + record(EV_KEY, KEY_A, 1) +
                              record(EV_SYN, SYN_REPORT, 0) + record(EV_KEY, KEY_A, 2) + record(EV_KEY, KEY_A, 2) +
                              record(EV_REL, REL_X, 4) + record(EV_KEY, KEY_A, 0) + record(EV_LED, LED_CAPSL, 1);
    seen.stream.feed(bytes.data(), bytes.size());
    EXPECT_EQ(seen.log, (std::vector<std::string>{"30 down", "30 up"}));
}

TEST(InputEventStream, RecordsSplitAcrossReadsComeWhole) {
    Seen seen;
    const std::string bytes = record(EV_KEY, KEY_RIGHTALT, 1) + record(EV_KEY, KEY_RIGHTALT, 0);
    // Five does not divide the record size, so a piece spans the border between the records: with
    // 24-byte records, the fifth piece holds bytes 20 to 24.
    for (std::size_t at = 0; at < bytes.size(); at += 5) {
        seen.stream.feed(bytes.data() + at, std::min<std::size_t>(5, bytes.size() - at));
    }
    EXPECT_EQ(seen.log, (std::vector<std::string>{"100 down", "100 up"}));
}

TEST(InputEventStream, AfterAnOverflowEventsUpToTheReportAreDroppedThenResync) {
    Seen seen;
    const std::string bytes = record(EV_KEY, KEY_B, 1) + record(EV_SYN, SYN_DROPPED, 0) +
                              record(EV_KEY, KEY_RIGHTALT, 0) + record(EV_KEY, KEY_C, 1) +
                              record(EV_SYN, SYN_REPORT, 0) + record(EV_KEY, KEY_D, 1);
    seen.stream.feed(bytes.data(), bytes.size());
    EXPECT_EQ(seen.log, (std::vector<std::string>{"48 down", "resync", "32 down"}));
}

}  // namespace
}  // namespace hark
