#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pasteboard.h"
#include "platform/rich_text.h"

namespace hark {

// Everything the pasteboard held: one map per item, in the pasteboard's item
// order, from type identifier to bytes. Holds copies; refers to nothing.
using ClipboardSnapshot = std::vector<std::map<std::string, std::string>>;

// Written directly before the HTML flavour so readers take it as UTF-8.
inline constexpr std::string_view kHtmlCharsetDeclaration = "<meta charset=\"utf-8\">";

// Replaces the clipboard with a delivery, in one write of one item: the
// HTML (behind the character-set declaration) and its RTF rendering when
// `html` is present and not empty, then the plain text, also when empty.
void putOnClipboard(Pasteboard& pasteboard, const RichText& richText, std::string_view text,
                    const std::optional<std::string>& html);

// Every readable flavour of every item; unreadable types are left out.
ClipboardSnapshot savedClipboard(Pasteboard& pasteboard);

// Clears the clipboard and writes the snapshot's items back in order. The
// snapshot's bytes move to the clipboard: a restore is its last use.
void restoreClipboard(Pasteboard& pasteboard, ClipboardSnapshot snapshot);

}  // namespace hark
