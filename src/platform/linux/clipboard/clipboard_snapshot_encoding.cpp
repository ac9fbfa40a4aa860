/*
 * Flattens a clipboard snapshot into one byte string and rebuilds it. Each put helper has a take
 * helper that mirrors it, so the two must change together. Taking consumes the front of the
 * caller's view, and the first failure ends the decode.
 */
#include "platform/linux/clipboard/clipboard_snapshot_encoding.h"

#include <cstdint>

namespace hark {

namespace {

constexpr std::size_t kNumberSize = 8;

void putNumber(std::string& out, std::uint64_t value) {
    // Shifting keeps the byte order the same on any host: 258 becomes 02 01 and six zero bytes.
    for (std::size_t i = 0; i < kNumberSize; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void putText(std::string& out, std::string_view text) {
    putNumber(out, text.size());
    out.append(text);
}

std::optional<std::uint64_t> takeNumber(std::string_view& in) {
    if (in.size() < kNumberSize) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < kNumberSize; ++i) {
        // char may be signed, so bytes from 0x80 up become 128 to 255 before they are widened.
        value |= std::uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
    }
    in.remove_prefix(kNumberSize);
    return value;
}

std::optional<std::string> takeText(std::string_view& in) {
    const std::optional<std::uint64_t> size = takeNumber(in);
    // Checked against what is left after the length, so substr cannot come up short.
    if (!size || *size > in.size()) return std::nullopt;
    std::string text(in.substr(0, *size));
    in.remove_prefix(*size);
    return text;
}

}  // namespace

std::string encodeClipboardSnapshot(const ClipboardSnapshotView& snapshot) {
    std::size_t size = kNumberSize;
    // One type of 10 characters with 5 bytes makes 8 + 16 + 15 = 39 in total.
    for (const auto& [type, bytes] : snapshot) size += 2 * kNumberSize + type.size() + bytes.size();
    std::string out;
    out.reserve(size);
    putNumber(out, snapshot.size());
    for (const auto& [type, bytes] : snapshot) {
        putText(out, type);
        putText(out, bytes);
    }
    return out;
}

std::optional<PasteboardItemData> decodeClipboardSnapshot(std::string_view in) {
    const std::optional<std::uint64_t> count = takeNumber(in);
    // Each type takes at least its two lengths: a count beyond that is not
    // a snapshot, and is never reserved for.
    if (!count || *count > in.size() / (2 * kNumberSize)) return std::nullopt;
    PasteboardItemData snapshot;
    snapshot.reserve(*count);
    for (std::uint64_t i = 0; i < *count; ++i) {
        std::optional<std::string> type = takeText(in);
        if (!type) return std::nullopt;
        std::optional<std::string> bytes = takeText(in);
        if (!bytes) return std::nullopt;
        snapshot.emplace_back(std::move(*type), std::move(*bytes));
    }
    // Trailing bytes reject the whole input, even when every pair was read.
    if (!in.empty()) return std::nullopt;
    return snapshot;
}

}  // namespace hark
