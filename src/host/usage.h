#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hark {

// The text for `--help` or `--version` when one of them is among the
// arguments after the program path (the first one found wins); nothing
// otherwise. The caller prints it and exits 0 without starting anything.
std::optional<std::string> informationRequested(const std::vector<std::string>& arguments);

}  // namespace hark
