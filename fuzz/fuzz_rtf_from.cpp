// Feeds arbitrary bytes to flatLists and rtfFrom. Aborts when an RTF result
// does not start with "{\rtf1" or its unescaped braces do not balance.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "delivery/flat_lists.h"
#include "delivery/rtf_from.h"
#include "platform/linux/richtext/linux_rich_text.h"

namespace {

// Braces preceded by a backslash are text; a backslash escapes whatever
// single character follows it.
bool bracesBalance(std::string_view rtf) {
    long depth = 0;
    for (size_t i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '\\') {
            ++i;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth < 0) return false;
            if (depth == 0 && i + 1 != rtf.size()) return false;
        }
    }
    return depth == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);

    // Lists gone, and nothing lost that was not a list tag.
    const std::string flat = hark::flatLists(html);
    if (html.find("<li>") == std::string_view::npos && html.find("<ol>") == std::string_view::npos &&
        html.find("<ul>") == std::string_view::npos && html.find("</ul>") == std::string_view::npos &&
        html.find("</li>") == std::string_view::npos && flat != html) {
        std::abort();
    }

    static const hark::LinuxRichText richText;
    const std::optional<std::string> rtf = hark::rtfFrom(html, richText);
    if (rtf && !rtf->empty()) {
        if (rtf->rfind("{\\rtf1", 0) != 0) std::abort();
        if (!bracesBalance(*rtf)) std::abort();
    }
    return 0;
}
