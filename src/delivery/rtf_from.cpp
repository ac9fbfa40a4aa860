#include "delivery/rtf_from.h"

#include "delivery/flat_lists.h"
#include "host/utf8.h"

namespace hark {
namespace {

bool isWellFormedUtf8(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        size_t skip = 0;
        const size_t length = utf8SequenceLength(text.substr(pos), skip);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

}  // namespace

std::optional<std::string> rtfFrom(std::string_view html, const RichText& richText) {
    std::string wrapped;
    wrapped.reserve(kRtfWrapperOpen.size() + html.size() + kRtfWrapperClose.size());
    wrapped.append(kRtfWrapperOpen);
    wrapped.append(flatLists(html));
    wrapped.append(kRtfWrapperClose);
    // Invalid bytes have no faithful encoding; substituting them would paste
    // text the user never dictated.
    if (!isWellFormedUtf8(wrapped)) return std::nullopt;
    const std::optional<AttributedText> text = richText.importHtml(wrapped);
    if (!text) return std::nullopt;
    return richText.exportRtf(*text);
}

}  // namespace hark
