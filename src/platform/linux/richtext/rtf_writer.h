#pragma once

#include <string>

#include "platform/rich_text.h"

namespace hark {

// Writes the text as an RTF 1.x document that word processors open:
// a font table of the runs' families, a colour table when there are links,
// \b \i \ul \strike and \fsN (half points, rounded, 1 to 1638 pt) per run,
// \par and \line for paragraph and line breaks, links as HYPERLINK fields.
// Every character outside printable ASCII is written as \uN? (surrogate pairs
// beyond the BMP) and every \ { } of the text, the font names and the URLs
// is escaped, so no text can start a control word or a group: the output's
// braces always balance. Each ill-formed UTF-8 subsequence comes out as one
// U+FFFD; other control characters are dropped. Font names keep only
// printable characters (no ";", no line, paragraph or tab controls), without
// spaces at either end; runs without a font family are set in Helvetica.
std::string writeRtf(const AttributedText& text);

}  // namespace hark
