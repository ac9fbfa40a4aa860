/*
 * Reads socket state in two ways: the machine's Unix sockets from the table ss prints, and one
 * process's socket inodes from its /proc fd links. Both give inodes as strings, so the results can
 * be matched.
 */
#include "support/unix_sockets.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace hark::testing {

std::vector<UnixSocket> unixSockets() {
  ChildProcess ss({"ss", "-xn"}, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
  ss.closeStdin();
  const std::optional<int> status = ss.waitExit(std::chrono::seconds(30));
  const std::string table = ss.readAllStdout();
  EXPECT_EQ(status, 0) << "ss -xn: " << ss.readAllStderr();
  EXPECT_NE(table.find("Peer"), std::string::npos) << "ss -xn printed no table: " << table;
  std::vector<UnixSocket> sockets;
  std::istringstream lines(table);
  for (std::string text; std::getline(lines, text);) {
    // Netid State Recv-Q Send-Q Local-Address Port Peer-Address Port
    std::istringstream fields(text);
    std::string netid, state, received, sent, local, port, peer, peerPort;
    if (!(fields >> netid >> state >> received >> sent >> local >> port >> peer >> peerPort)) continue;
    // The heading line can have enough words to parse too; its first, "Netid", fails this test, so
    // stoll never sees a heading.
    if (!netid.starts_with("u_")) continue;
    sockets.push_back({local, port, peerPort, std::stoll(received)});
  }
  return sockets;
}

std::set<std::string> socketInodes(pid_t pid) {
  std::set<std::string> inodes;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    // A descriptor can close between the listing and this read; the error code skips it instead of
    // throwing.
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    // "socket:[12345]" has 14 characters: skipping 8 and taking 14 - 9 = 5 leaves "12345".
    if (!error && target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  return inodes;
}

}  // namespace hark::testing
