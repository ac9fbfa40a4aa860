#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hark {
class MutterRemoteDesktop;
}

namespace hark::testing {

// Another application reading the clipboard on GNOME, where an ordinary
// client without focus can read nothing: a remote-desktop session of this
// process's.
class MutterClipboardReader {
public:
    // Throws std::runtime_error when no session starts.
    MutterClipboardReader();
    ~MutterClipboardReader();
    MutterClipboardReader(const MutterClipboardReader&) = delete;
    MutterClipboardReader& operator=(const MutterClipboardReader&) = delete;

    // The types the clipboard's owner offers now; none when nobody owns it.
    // Asked of a session started for it: mutter names the owner to a session
    // as it enables its clipboard, before it answers.
    static std::vector<std::string> types();
    // `type` of the clipboard's present owner, whole, read while the main
    // loop runs (the owner may be this process); nullopt when refused.
    std::optional<std::string> read(const std::string& type);

private:
    std::unique_ptr<MutterRemoteDesktop> session_;
};

}  // namespace hark::testing
