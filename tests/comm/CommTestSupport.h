#pragma once
// A raw pseudo-terminal peer for the serial exchange tests; the emulated instrument, the exchange
// scopes and the memory patterns are in tests/support.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "tests/support/EmulatorProcess.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/WaitUntil.h"

namespace km::test {

// A pseudo-terminal whose far side the test plays itself, byte for byte.
class TRawPtyPeer {
 public:
  TRawPtyPeer() {
    char name[256] = {};
    if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    termios tio{};
    tcgetattr(FSlave, &tio);
    cfmakeraw(&tio);
    tcsetattr(FSlave, TCSANOW, &tio);
    FPath = name;
  }
  ~TRawPtyPeer() {
    close(FMaster);
    close(FSlave);
  }
  const std::string& Path() const { return FPath; }
  // Bytes up to and including the next carriage return; empty after 20 s without one.
  std::string ReadLine() {
    std::string line;
    bool complete = false;
    (void)WaitUntil(
        [&] {
          pollfd fd{FMaster, POLLIN, 0};
          if (poll(&fd, 1, 100) <= 0) return false;
          char c;
          if (read(FMaster, &c, 1) != 1) return false;
          line += c;
          return complete = c == '\r';
        },
        "a carriage return from the far side", std::chrono::seconds(20), [] {});
    return complete ? line : "";
  }
  void Write(const std::string& aBytes) {
    if (write(FMaster, aBytes.data(), aBytes.size()) != static_cast<ssize_t>(aBytes.size()))
      throw std::runtime_error("pty write failed");
  }

 private:
  int FMaster = -1;
  int FSlave = -1;
  std::string FPath;
};

}  // namespace km::test
