#pragma once

#include "platform/rich_text.h"

namespace hark {

// The desktop's rich-text conversions on Linux: HTML read with libxml2,
// RTF written by our own writer.
class LinuxRichText final : public RichText {
public:
    std::optional<AttributedText> importHtml(std::string_view utf8Html) const override;
    std::optional<std::string> exportRtf(const AttributedText& text) const override;
};

}  // namespace hark
