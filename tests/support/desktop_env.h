#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hark::testing {

// The private virtual desktop that scripts/desktop-up started in `dir`:
// DIR/env (NAME=VALUE lines to set) and DIR/unset (names to remove).
struct DesktopEnv {
  std::filesystem::path dir;
  std::map<std::string, std::string> variables;
  std::vector<std::string> unset;

  // The value of a variable of DIR/env; throws std::runtime_error if absent.
  const std::string& at(const std::string& name) const;
  const std::string& display() const { return at("DISPLAY"); }
  // "x11", "sway", "kwin" or "mutter": the display server desktop-up started.
  std::string session() const;
  bool wayland() const { return session() != "x11"; }
  // The process id of the desktop's daemon `name` ("sway", "kwin",
  // "mutter", ...) from DIR/pids; throws std::runtime_error if absent.
  int pidOf(const std::string& name) const;
};

// Reads DIR/env and DIR/unset; throws std::runtime_error, naming the file,
// if they cannot be read or a line is malformed.
DesktopEnv readDesktopEnv(const std::filesystem::path& dir);

// The desktop named by $HARK_DESKTOP_DIR; nullopt when that variable is unset
// (no desktop), an exception when it is set but its files are unreadable.
std::optional<DesktopEnv> currentDesktop();

// As currentDesktop(), but no desktop is an error too: throws
// std::runtime_error saying how to run with one (ctest's desktop fixture or
// scripts/with-desktop). In a test body that fails the test.
const DesktopEnv& requireDesktop();

// The environment for a child inside the desktop: this process's environ
// without the names of DIR/unset, with the entries of DIR/env overriding.
std::vector<std::string> childEnvironment(const DesktopEnv& desktop);

}  // namespace hark::testing
