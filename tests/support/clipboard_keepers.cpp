#include "support/clipboard_keepers.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace hark::testing {

namespace {

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::vector<pid_t> clipboardKeepers(const std::string& display) {
    std::vector<pid_t> keepers;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string command = contents(entry.path() / "cmdline");
        if (command.find(std::string("\0--keep-clipboard\0", 18)) == std::string::npos) continue;
        const std::string environment = contents(entry.path() / "environ");
        if (environment.find(std::string("\0DISPLAY=", 9) + display + std::string(1, '\0')) == std::string::npos &&
            !environment.starts_with("DISPLAY=" + display + std::string(1, '\0'))) {
            continue;
        }
        keepers.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return keepers;
}

}  // namespace hark::testing
