/*
 * Forwards the RichText interface to the libxml2 importer and the RTF writer; an import may give
 * nothing, an export always gives a string.
 */
#include "platform/linux/richtext/linux_rich_text.h"

#include "platform/linux/richtext/libxml_html_importer.h"
#include "platform/linux/richtext/rtf_writer.h"

namespace hark {

std::optional<AttributedText> LinuxRichText::importHtml(std::string_view utf8Html) const {
    return importHtmlWithLibxml(utf8Html);
}

std::optional<std::string> LinuxRichText::exportRtf(const AttributedText& text) const {
    return writeRtf(text);
}

}  // namespace hark
