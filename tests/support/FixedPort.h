#pragma once
// A fixed port for the programs a test runs (the TCP JSON server's 15445, which is never changed,
// or a port a test's configuration names), whatever else runs on the machine.
//
// As root (as CI runs the tests) the test's thread goes into a network namespace of its own, with
// its loopback up, for the life of the object: every socket it opens and every thread and program
// it starts from then on meet only each other, so another program holding the port on the
// machine, or a parallel test, is never met. Threads started earlier stay where they were; the
// object is made before the programs and threads of the test, and goes after them.
// Without root the port is taken one test at a time, across test processes and build folders,
// through a lock file of the temporary folder, held for the life of the object; the wait is
// bounded and the test fails when it runs out.
#include "tests/support/LockFileTurn.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace km::test {

class TFixedPort {
 public:
  explicit TFixedPort(uint16_t aPort, std::chrono::seconds aLimit = std::chrono::seconds(300)) {
    if (EnterOwnNetwork()) return;
    FTurn = std::make_unique<TLockFileTurn>("km-test-port-" + std::to_string(aPort) + ".lock", aLimit);
  }
  ~TFixedPort() {
    if (FMachineNetwork >= 0) {
      setns(FMachineNetwork, CLONE_NEWNET);
      close(FMachineNetwork);
    }
  }
  TFixedPort(const TFixedPort&) = delete;
  TFixedPort& operator=(const TFixedPort&) = delete;

  // The port is the test's: in a network of its own, or through the lock.
  bool Held() const { return FMachineNetwork >= 0 || (FTurn && FTurn->Held()); }
  // In a network of its own.
  bool OwnNetwork() const { return FMachineNetwork >= 0; }

 private:
  bool EnterOwnNetwork() {
    if (geteuid() != 0) return false;
    const int machine = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (machine < 0) return false;
    if (unshare(CLONE_NEWNET) != 0) {
      close(machine);
      return false;
    }
    FMachineNetwork = machine;
    // A new network has its loopback down.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = false;
    if (fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
      request.ifr_flags |= IFF_UP | IFF_RUNNING;
      up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (fd >= 0) close(fd);
    if (up) return true;
    setns(FMachineNetwork, CLONE_NEWNET);
    close(FMachineNetwork);
    FMachineNetwork = -1;
    return false;
  }

  int FMachineNetwork = -1;              // the namespace the thread came from
  std::unique_ptr<TLockFileTurn> FTurn;  // without root
};

}  // namespace km::test
