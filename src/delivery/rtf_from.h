#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/rich_text.h"

namespace hark {

// The opening tag of the block that gives the fragment its font: a div in
// Helvetica Neue, 13 px.
inline constexpr std::string_view kRtfWrapperOpen =
    "<div style=\"font-family:'Helvetica Neue',Helvetica,sans-serif;font-size:13px\">";
inline constexpr std::string_view kRtfWrapperClose = "</div>";

// Renders an HTML fragment as RTF: its lists flattened into lines, the whole
// wrapped in the styled block, imported as HTML and exported as RTF through
// `richText`. Gives nothing when the fragment is not valid UTF-8 or when the
// import or the export fails.
std::optional<std::string> rtfFrom(std::string_view html, const RichText& richText);

}  // namespace hark
