#pragma once
// A network of the test's own: the calling thread, and every thread and process it starts from
// then on, in a new network namespace with the loopback up and whole IPv6 prefixes routed to it,
// so that clients may speak from any number of addresses (bound with IPV6_FREEBIND, see
// BindFreely) to servers listening there. It needs root for the namespace and ip (iproute2) to
// route; the thread goes back to the namespace it was in at the end.
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace km::test {

class TOwnNetwork {
 public:
  // aLocalPrefixes: IPv6 prefixes ("fd00:4b4d::/48") whose every address is the loopback's.
  explicit TOwnNetwork(const std::vector<std::string>& aLocalPrefixes) {
    FOriginal = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (FOriginal < 0) {
      FFailure = std::string("no network namespace to come back to: ") + std::strerror(errno);
      return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
      FFailure = std::string("a network namespace of the test's own needs root: ") + std::strerror(errno);
      return;
    }
    FEntered = true;
    std::vector<std::vector<std::string>> commands{{"ip", "link", "set", "lo", "up"}};
    for (const std::string& prefix : aLocalPrefixes)
      commands.push_back({"ip", "-6", "route", "add", "local", prefix, "dev", "lo"});
    for (const auto& command : commands) {
      const TProcessResult result = RunProcess(command, true);
      if (result.ExitCode != 0) {
        FFailure = command[0] + " " + command[1] + " " + command[2] + " failed: " + result.Output;
        return;
      }
    }
  }
  ~TOwnNetwork() {
    if (FEntered) (void)::setns(FOriginal, CLONE_NEWNET);
    if (FOriginal >= 0) ::close(FOriginal);
  }
  TOwnNetwork(const TOwnNetwork&) = delete;
  TOwnNetwork& operator=(const TOwnNetwork&) = delete;

  ::testing::AssertionResult Ready() const {
    if (FFailure.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << FFailure;
  }

 private:
  int FOriginal = -1;
  bool FEntered = false;
  std::string FFailure;
};

// Lets an IPv6 socket bind an address that is local through a route only (TOwnNetwork).
inline void BindFreely(int aSocket) {
  const int one = 1;
  ::setsockopt(aSocket, IPPROTO_IPV6, IPV6_FREEBIND, &one, sizeof one);
}

}  // namespace km::test
