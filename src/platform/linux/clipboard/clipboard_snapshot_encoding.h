#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pasteboard.h"

namespace hark {

// The clipboard content as a keeper is given it: each type identifier with
// its bytes, in order. Views, so that encoding copies the content once.
using ClipboardSnapshotView = std::vector<std::pair<std::string_view, std::string_view>>;

// The count of types, then for each its name and its bytes, every count
// and length 8 bytes little-endian.
std::string encodeClipboardSnapshot(const ClipboardSnapshotView& snapshot);

// Nothing for bytes that are not exactly one encoded snapshot.
std::optional<PasteboardItemData> decodeClipboardSnapshot(std::string_view bytes);

}  // namespace hark
