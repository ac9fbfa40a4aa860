/*
 * Reads the description of a virtual desktop from a directory and turns it into an environment for
 * child processes. currentDesktop() takes the directory from the environment and readDesktopEnv()
 * parses the files there, while requireDesktop() keeps one result for the whole process.
 * childEnvironment() then merges that result with this process's own variables.
 */
#include "support/desktop_env.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace hark::testing {
namespace {

std::vector<std::string> readLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  if (in.bad()) throw std::runtime_error("error reading " + file.string());
  return lines;
}

}  // namespace

const std::string& DesktopEnv::at(const std::string& name) const {
  auto found = variables.find(name);
  if (found == variables.end()) {
    throw std::runtime_error((dir / "env").string() + " has no " + name);
  }
  return found->second;
}

std::string DesktopEnv::session() const {
  auto found = variables.find("HARK_TEST_SESSION");
  // A desktop that does not name its session counts as X11.
  return found == variables.end() ? "x11" : found->second;
}

int DesktopEnv::pidOf(const std::string& name) const {
  // "name pid starttime" lines.
  for (const std::string& line : readLines(dir / "pids")) {
    std::istringstream fields(line);
    std::string daemon;
    int pid = 0;
    // The start time is not read, and a line without a name and a number is passed over.
    if (fields >> daemon >> pid && daemon == name) return pid;
  }
  throw std::runtime_error((dir / "pids").string() + " names no " + name);
}

DesktopEnv readDesktopEnv(const std::filesystem::path& dir) {
  DesktopEnv desktop{dir, {}, readLines(dir / "unset")};
  for (const std::string& line : readLines(dir / "env")) {
    auto equals = line.find('=');
    // The first '=' splits the line, so "A=B=C" sets A to "B=C" and "A=" sets it to an empty
    // value, while "=B" is refused.
    if (equals == 0 || equals == std::string::npos) {
      throw std::runtime_error((dir / "env").string() + ": not NAME=VALUE: " + line);
    }
    desktop.variables[line.substr(0, equals)] = line.substr(equals + 1);
  }
  // Called only for its exception: a desktop must name at least one of the two displays.
  if (!desktop.variables.contains("DISPLAY")) desktop.at("WAYLAND_DISPLAY");
  return desktop;
}

std::optional<DesktopEnv> currentDesktop() {
  const char* dir = std::getenv("HARK_DESKTOP_DIR");
  if (dir == nullptr) return std::nullopt;
  if (*dir == '\0') throw std::runtime_error("HARK_DESKTOP_DIR is set but empty");
  return readDesktopEnv(dir);
}

const DesktopEnv& requireDesktop() {
  // Initialised once, on first use. If the lambda throws, the static stays uninitialised and the
  // next call tries again.
  static const DesktopEnv desktop = [] {
    auto found = currentDesktop();
    if (!found) {
      throw std::runtime_error(
          "no virtual desktop: HARK_DESKTOP_DIR is not set. Run through ctest (its desktop "
          "fixture starts one) or scripts/with-desktop");
    }
    return *found;
  }();
  return desktop;
}

std::vector<std::string> childEnvironment(const DesktopEnv& desktop) {
  std::set<std::string, std::less<>> dropped(desktop.unset.begin(), desktop.unset.end());
  // Names that the desktop sets are dropped from the inherited entries too, so none of them
  // appears twice in the result.
  for (const auto& [name, value] : desktop.variables) dropped.insert(name);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // An entry without '=' is compared whole, since find() then gives npos.
    if (!dropped.contains(text.substr(0, text.find('=')))) environment.emplace_back(text);
  }
  for (const auto& [name, value] : desktop.variables) environment.push_back(name + "=" + value);
  return environment;
}

}  // namespace hark::testing
