#pragma once

#include <optional>
#include <string_view>

#include "platform/rich_text.h"

namespace hark {

// Parses HTML given as UTF-8 with libxml2's HTML parser and lays out its
// text (see AttributedTextBuilder). Nothing is fetched: no network, no
// external entities, no images or stylesheets. libxml2 reports nothing on
// standard error while it runs. Text outside any style gets Times, 12 pt.
// Gives nothing when libxml2 builds no document from non-empty input.
std::optional<AttributedText> importHtmlWithLibxml(std::string_view utf8Html);

}  // namespace hark
