#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hark {

// The flavours a delivery writes. The desktop offers each under its own
// names; every other type identifier is one the pasteboard itself listed.
inline constexpr std::string_view kPasteboardTypeString = "public.utf8-plain-text";
inline constexpr std::string_view kPasteboardTypeHtml = "public.html";
inline constexpr std::string_view kPasteboardTypeRtf = "public.rtf";

// One item on the pasteboard: its types in the order it lists them, each
// with its bytes, or nothing when they could not be read.
struct PasteboardItem {
    std::vector<std::pair<std::string, std::optional<std::string>>> types;
};

// One item to write: type identifiers and their bytes, in writing order.
using PasteboardItemData = std::vector<std::pair<std::string, std::string>>;

// Told that another application fetched the content this process serves:
// `changeCount` is the changeCount() the fetched content was written under.
using PasteboardFetchHandler = std::function<void(std::int64_t changeCount)>;

// The desktop's general clipboard, shared with every other application.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Removes every item; the writes that follow form the new content.
    virtual void clearContents() = 0;

    // The current items in order; none when the pasteboard is empty or its
    // items cannot be listed.
    virtual std::vector<PasteboardItem> items() = 0;

    // Makes these items the content, in list order.
    virtual void writeItems(std::vector<PasteboardItemData> items) = 0;

    // Changes with every write by this process and when another application
    // takes the content over from it.
    virtual std::int64_t changeCount() = 0;

    // The delivery's "taken" signal. `handler` runs on the main thread each
    // time another application asks for a flavour of what this process
    // serves, as the request arrives: a data type, never the list of types
    // or another request about the content rather than of it (X: TARGETS,
    // TIMESTAMP, MULTIPLE itself, SAVE_TARGETS; each target inside MULTIPLE
    // counts). Requests for content written under an older changeCount()
    // count too, with that older value. The handler must not change the
    // pasteboard. Replaces any earlier handler; an empty one stops the calls.
    virtual void setFetchHandler(PasteboardFetchHandler handler) = 0;

    // Whether another application is still reading content this process
    // served, a transfer the exit lets finish before the hand-over. A
    // transfer that takes nothing for a few seconds ends on its own.
    virtual bool transfersRunning() = 0;

    // Called once, at exit, after the last write: makes what this process
    // serves outlive it, handed to a clipboard manager when one takes it,
    // else to a detached keeper process that serves it until another
    // application takes the clipboard (the keeper holds none of this
    // process's standard streams). Does nothing when another application
    // owns the content. Returns within a few seconds.
    virtual void keepAfterExit() = 0;
};

}  // namespace hark
