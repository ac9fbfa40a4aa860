/*
 * Checks how selection flavours turn into string ids and back, which targets carry no data, and
 * which targets a delivery type is offered under. The expected lists are compared whole, so the
 * order of targets counts too.
 */
#include "platform/linux/clipboard/selection_flavour.h"

#include <gtest/gtest.h>

#include "platform/pasteboard.h"

namespace hark {
namespace {

TEST(FlavourId, PlainTargetsStayPlainAndOddOnesRoundTrip) {
    const SelectionFlavour cases[] = {
        {"image/png", "image/png", 8, "png"},
        {"TEXT", "COMPOUND_TEXT", 8, "t"},
        {"application/x-atoms", "ATOM", 32, std::string("\x04\0\0\0", 4)},
        {"application/x-wide", "application/x-wide", 16, "ab"},
    };
    // The bare target serves as the id when the type equals it and the format is 8.
    EXPECT_EQ(flavourId(cases[0]), "image/png");
    // Any other flavour joins target, type and format with 0x1f. The literal is split because C
    // and 8 are hex digits and would extend the escape.
    EXPECT_EQ(flavourId(cases[1]), "TEXT\x1f" "COMPOUND_TEXT\x1f" "8");
    for (const SelectionFlavour& flavour : cases) {
        // An id holds no content, so the bytes are passed beside it.
        EXPECT_EQ(flavourFromId(flavourId(flavour), flavour.bytes), flavour) << flavour.target;
    }
}

TEST(MetaTargets, AreSkippedAndDataTargetsAreNot) {
    for (const char* meta : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION",
                             "INSERT_PROPERTY", "application/x-hark-owner-0123abcd"}) {
        EXPECT_TRUE(isMetaTarget(meta)) << meta;
    }
    for (const char* data : {"UTF8_STRING", "text/html", "image/png", "TEXT", "STRING"}) {
        EXPECT_FALSE(isMetaTarget(data)) << data;
    }
}

std::vector<std::string> targetsOf(const std::vector<SelectionFlavour>& flavours) {
    std::vector<std::string> targets;
    for (const SelectionFlavour& flavour : flavours) targets.push_back(flavour.target);
    return targets;
}

TEST(DeliveryFlavours, MapEachDeliveryTypeToItsTargets) {
    const auto text = deliveryFlavours(kPasteboardTypeString, "caf\xC3\xA9");
    ASSERT_TRUE(text);
    EXPECT_EQ(targetsOf(*text), (std::vector<std::string>{"UTF8_STRING", "text/plain;charset=utf-8",
                                                         "text/plain", "STRING", "TEXT"}));
    // STRING is Latin-1: the two UTF-8 bytes C3 A9 become the single byte E9.
    EXPECT_EQ((*text)[3].bytes, "caf\xE9");
    EXPECT_EQ((*text)[4].type, "UTF8_STRING");
    // U+65E5 has no Latin-1 form, so STRING is left out and the other four targets remain.
    const auto wide = deliveryFlavours(kPasteboardTypeString, "\xE6\x97\xA5");
    EXPECT_EQ(targetsOf(*wide),
              (std::vector<std::string>{"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "TEXT"}));
    EXPECT_EQ(targetsOf(*deliveryFlavours(kPasteboardTypeHtml, "h")), (std::vector<std::string>{"text/html"}));
    EXPECT_EQ(targetsOf(*deliveryFlavours(kPasteboardTypeRtf, "r")),
              (std::vector<std::string>{"text/rtf", "application/rtf"}));
    EXPECT_FALSE(deliveryFlavours("image/png", "p"));
}

}  // namespace
}  // namespace hark
