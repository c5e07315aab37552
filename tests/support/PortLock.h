#pragma once
// Tests that need a fixed port (the TCP JSON server's 15445 is never changed) take it one at a
// time, across test processes and build folders: a lock file of the temporary folder per port,
// held for the life of the object. The wait is bounded; the test fails when it runs out.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace km::test {

class TPortLock {
 public:
  explicit TPortLock(uint16_t aPort, std::chrono::seconds aLimit = std::chrono::seconds(300)) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("km-test-port-" + std::to_string(aPort) + ".lock")).string();
    FFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    const auto deadline = std::chrono::steady_clock::now() + aLimit;
    while (FFd >= 0 && flock(FFd, LOCK_EX | LOCK_NB) != 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        close(FFd);
        FFd = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~TPortLock() {
    if (FFd >= 0) close(FFd);
  }
  TPortLock(const TPortLock&) = delete;
  TPortLock& operator=(const TPortLock&) = delete;

  bool Held() const { return FFd >= 0; }

 private:
  int FFd = -1;
};

}  // namespace km::test
