/*
 * Translates between pasteboard type identifiers and the targets a selection owner answers. Plain
 * text, HTML and RTF expand into the several names under which applications ask for them, sharing
 * one buffer where the bytes are the same. Other identifiers are parsed back into the target, type
 * and format they were built from, so a flavour read from another owner can be offered again as it
 * was.
 */
#include "platform/linux/clipboard/selection_flavour.h"

#include <glib.h>

#include <array>

#include "platform/pasteboard.h"

namespace hark {

namespace {

constexpr char kSeparator = '\x1f';

// STRING is Latin-1 by definition; text outside it has no STRING form.
std::optional<std::string> latin1From(std::string_view utf8) {
    // The length comes from the conversion, since the text may itself contain zero bytes.
    gsize written = 0;
    gchar* converted = g_convert(utf8.data(), static_cast<gssize>(utf8.size()), "ISO-8859-1", "UTF-8",
                                 nullptr, &written, nullptr);
    if (!converted) return std::nullopt;
    std::string result(converted, written);
    g_free(converted);
    return result;
}

}  // namespace

// A TEXT target answered as UTF8_STRING in format 8 becomes TEXT, UTF8_STRING and 8 joined by
// separators, while UTF8_STRING answered as itself stays a plain name.
std::string flavourId(const SelectionFlavour& flavour) {
    if (flavour.type == flavour.target && flavour.format == 8) return flavour.target;
    return flavour.target + kSeparator + flavour.type + kSeparator + std::to_string(flavour.format);
}

SelectionFlavour flavourFromId(std::string_view id, std::string bytes) {
    const std::size_t first = id.find(kSeparator);
    const std::size_t second = first == std::string_view::npos ? first : id.find(kSeparator, first + 1);
    // Fewer than two separators means a plain name, and the whole identifier is used as both
    // target and type.
    if (second == std::string_view::npos) return {std::string(id), std::string(id), 8, std::move(bytes)};
    // A format other than 16 or 32 falls back to 8.
    int format = 8;
    const std::string_view formatText = id.substr(second + 1);
    if (formatText == "16") format = 16;
    if (formatText == "32") format = 32;
    // For TEXT, UTF8_STRING and 8 the separators are at 4 and 16, so the type is the 11 characters
    // from position 5.
    return {std::string(id.substr(0, first)), std::string(id.substr(first + 1, second - first - 1)), format,
            std::move(bytes)};
}

bool isMetaTarget(std::string_view target) {
    static constexpr std::array kMeta{std::string_view("TARGETS"), std::string_view("MULTIPLE"),
                                      std::string_view("TIMESTAMP"), std::string_view("SAVE_TARGETS"),
                                      std::string_view("DELETE")};
    for (std::string_view meta : kMeta) {
        if (target == meta) return true;
    }
    // These match by prefix, as the rest of the name varies; the names above must match exactly.
    return target.starts_with("INSERT_") || target.starts_with(kOwnerMarkerType);
}

// `bytes` must not be null for plain text, which is read here for the Latin-1 conversion.
std::optional<std::vector<SharedFlavour>> sharedDeliveryFlavours(std::string_view type,
                                                                  std::shared_ptr<const std::string> bytes) {
    if (type == kPasteboardTypeHtml) return std::vector<SharedFlavour>{{"text/html", "text/html", bytes}};
    if (type == kPasteboardTypeRtf) {
        return std::vector<SharedFlavour>{{"text/rtf", "text/rtf", bytes},
                                          {"application/rtf", "application/rtf", bytes}};
    }
    if (type != kPasteboardTypeString) return std::nullopt;
    std::vector<SharedFlavour> text{{"UTF8_STRING", "UTF8_STRING", bytes},
                                    {"text/plain;charset=utf-8", "text/plain;charset=utf-8", bytes},
                                    {"text/plain", "text/plain", bytes}};
    // STRING needs a buffer of its own, since é is two bytes in UTF-8 and one in Latin-1. Text
    // with a character such as € is offered without STRING.
    if (std::optional<std::string> latin1 = latin1From(*bytes)) {
        text.push_back({"STRING", "STRING", std::make_shared<const std::string>(std::move(*latin1))});
    }
    // The reply names UTF8_STRING as its type, so the requester can tell the encoding.
    text.push_back({"TEXT", "UTF8_STRING", bytes});
    return text;
}

std::optional<std::vector<SelectionFlavour>> deliveryFlavours(std::string_view type, std::string_view bytes) {
    std::optional<std::vector<SharedFlavour>> shared =
        sharedDeliveryFlavours(type, std::make_shared<const std::string>(bytes));
    if (!shared) return std::nullopt;
    std::vector<SelectionFlavour> flavours;
    for (const SharedFlavour& flavour : *shared) flavours.push_back({flavour.target, flavour.type, 8, *flavour.bytes});
    return flavours;
}

// deliveryFlavours() only views `bytes`, so they are still intact to be moved into the single
// flavour when the type is not a delivery type.
std::vector<SelectionFlavour> offeredFlavours(std::string_view type, std::string bytes) {
    if (std::optional<std::vector<SelectionFlavour>> flavours = deliveryFlavours(type, bytes)) {
        return std::move(*flavours);
    }
    return {flavourFromId(type, std::move(bytes))};
}

}  // namespace hark
