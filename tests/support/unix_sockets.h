#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace hark::testing {

// A Unix socket as `ss -xn` lists it.
struct UnixSocket {
  // The local address: the path of the socket a server listens on (also on
  // the sockets it accepted), "*" for a client's.
  std::string path;
  std::string inode;
  std::string peerInode;
  // Bytes received and not yet read by the socket's owner.
  long long unreadBytes = 0;
};

// Every Unix socket of the machine, from `ss -xn`. Fails the calling test
// when ss cannot tell (missing, failing or printing no table), so that an
// empty list is never the answer of a missing tool.
std::vector<UnixSocket> unixSockets();

// The inodes of the sockets the process `pid` holds.
std::set<std::string> socketInodes(pid_t pid);

}  // namespace hark::testing
