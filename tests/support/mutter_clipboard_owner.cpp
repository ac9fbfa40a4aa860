/*
 * Keeps a clipboard owner running in a Python child process and reads the clipboard back through a
 * session of this process. The offered bytes travel as files in a directory named after the
 * process id, and the child reports on its standard output, first "owner", later "replaced".
 */
#include "support/mutter_clipboard_owner.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace hark::testing {

MutterClipboardOwner::MutterClipboardOwner(const std::vector<DataControlOwner::Type>& types,
                                           const std::vector<std::string>& environment) {
    dir_ = std::filesystem::temp_directory_path() / ("hark-mutter-owner-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::vector<std::string> argv{"/usr/bin/python3", HARK_SOURCE_DIR "/tests/support/mutter_clipboard_owner.py"};
    for (std::size_t i = 0; i < types.size(); ++i) {
        const std::filesystem::path file = dir_ / std::to_string(i);
        // Closed at once, so the child started below finds the whole content. Its arguments are
        // pairs of MIME type and file path.
        std::ofstream(file, std::ios::binary) << types[i].bytes;
        argv.push_back(types[i].mimeType);
        argv.push_back(file.string());
    }
    owner_ = std::make_unique<ChildProcess>(argv, environment);
    if (owner_->readLine(std::chrono::seconds(10)) != std::optional<std::string>("owner")) {
        throw std::runtime_error("the other session did not become the clipboard's owner");
    }
    reader_ = std::make_unique<MutterClipboardReader>();
}

MutterClipboardOwner::~MutterClipboardOwner() {
    // The child goes before the files it was given.
    owner_.reset();
    std::filesystem::remove_all(dir_);
}

bool MutterClipboardOwner::replaced() {
    // Reading takes the line out of the child's output, so the answer is remembered for later
    // calls.
    if (!replaced_) replaced_ = owner_->readLine(std::chrono::milliseconds(0)) == std::optional<std::string>("replaced");
    return replaced_;
}

std::optional<std::string> MutterClipboardOwner::read(const std::string& type) { return reader_->read(type); }

}  // namespace hark::testing
