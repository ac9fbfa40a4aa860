#include "delivery/rtf_from.h"

#include "delivery/flat_lists.h"
#include "text/utf8.h"

namespace hark {

std::optional<std::string> rtfFrom(std::string_view html, const RichText& richText) {
    std::string wrapped;
    wrapped.reserve(kRtfWrapperOpen.size() + html.size() + kRtfWrapperClose.size());
    wrapped.append(kRtfWrapperOpen);
    wrapped.append(flatLists(html));
    wrapped.append(kRtfWrapperClose);
    // Invalid bytes have no faithful encoding; substituting them would paste
    // text the user never dictated.
    if (!isValidUtf8(wrapped)) return std::nullopt;
    const std::optional<AttributedText> text = richText.importHtml(wrapped);
    if (!text) return std::nullopt;
    return richText.exportRtf(*text);
}

}  // namespace hark
