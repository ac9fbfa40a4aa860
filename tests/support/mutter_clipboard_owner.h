#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/data_control_owner.h"
#include "support/mutter_clipboard_reader.h"

namespace hark::testing {

// Another application's clipboard on GNOME, where an ordinary client
// without focus can neither own nor read it: a remote-desktop session in a
// process of its own (mutter_clipboard_owner.py) offers `types`; reads go
// through a session of this process, which runs the main loop meanwhile
// (the clipboard may be this process's).
class MutterClipboardOwner {
public:
    // Once mutter has made the other process the owner; throws
    // std::runtime_error when that did not happen.
    MutterClipboardOwner(const std::vector<DataControlOwner::Type>& types,
                         const std::vector<std::string>& environment);
    ~MutterClipboardOwner();
    MutterClipboardOwner(const MutterClipboardOwner&) = delete;
    MutterClipboardOwner& operator=(const MutterClipboardOwner&) = delete;

    // Whether another client has taken the clipboard since.
    bool replaced();
    // `type` of the clipboard's present owner, whole; nullopt when refused.
    std::optional<std::string> read(const std::string& type);

private:
    std::filesystem::path dir_;
    std::unique_ptr<ChildProcess> owner_;
    std::unique_ptr<MutterClipboardReader> reader_;
    bool replaced_ = false;
};

}  // namespace hark::testing
