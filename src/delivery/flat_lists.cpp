#include "delivery/flat_lists.h"

#include <string>

namespace hark {
namespace {

constexpr std::string_view kOlOpen = "<ol>";
constexpr std::string_view kOlClose = "</ol>";
constexpr std::string_view kUlOpen = "<ul>";
constexpr std::string_view kUlClose = "</ul>";
constexpr std::string_view kLiOpen = "<li>";
constexpr std::string_view kLiClose = "</li>";
constexpr std::string_view kLineBreak = "<br>";
constexpr std::string_view kBulletPrefix = "<div>\u2022&nbsp;";

// Every occurrence of `from`, left to right without overlap, in one pass; the
// inserted text is not searched again.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    for (size_t hit = text.find(from); hit != std::string_view::npos;
         hit = text.find(from, start)) {
        out.append(text, start, hit - start);
        out.append(to);
        start = hit + from.size();
    }
    out.append(text, start);
    return out;
}

// The item part of an ordered list: the text before its first "<li>" stays,
// and each "<li>" becomes the next number's prefix, counting from 1.
void appendNumberedItems(std::string& out, std::string_view items) {
    size_t hit = items.find(kLiOpen);
    out.append(items, 0, hit == std::string_view::npos ? items.size() : hit);
    for (unsigned long long number = 1; hit != std::string_view::npos; ++number) {
        const size_t itemStart = hit + kLiOpen.size();
        hit = items.find(kLiOpen, itemStart);
        const size_t itemEnd = hit == std::string_view::npos ? items.size() : hit;
        out.append("<div>");
        out.append(std::to_string(number));
        out.append(".&nbsp;");
        out.append(items, itemStart, itemEnd - itemStart);
    }
}

// One segment that followed an "<ol>": its item part up to the first "</ol>"
// is numbered, and every "</ol>" in it becomes "<br>".
void appendOrderedSegment(std::string& out, std::string_view segment) {
    const size_t close = segment.find(kOlClose);
    appendNumberedItems(out, segment.substr(0, close));
    if (close == std::string_view::npos) return;
    out.append(kLineBreak);
    out.append(replaceAll(segment.substr(close + kOlClose.size()), kOlClose, kLineBreak));
}

}  // namespace

std::string flatLists(std::string_view html) {
    std::string result;
    result.reserve(html.size());
    size_t hit = html.find(kOlOpen);
    // The text before the first "<ol>" is kept as it is, stray "</ol>" too.
    result.append(html, 0, hit == std::string_view::npos ? html.size() : hit);
    while (hit != std::string_view::npos) {
        const size_t segmentStart = hit + kOlOpen.size();
        hit = html.find(kOlOpen, segmentStart);
        const size_t segmentEnd = hit == std::string_view::npos ? html.size() : hit;
        appendOrderedSegment(result, html.substr(segmentStart, segmentEnd - segmentStart));
    }
    // Each pass runs over the whole result of the one before, in this order.
    result = replaceAll(result, kUlOpen, "");
    result = replaceAll(result, kUlClose, kLineBreak);
    result = replaceAll(result, kLiOpen, kBulletPrefix);
    result = replaceAll(result, kLiClose, "</div>");
    return result;
}

}  // namespace hark
