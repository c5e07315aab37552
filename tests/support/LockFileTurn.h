#pragma once
// One test at a time across test processes and build folders: an flock of a lock file of the
// temporary folder, held for the life of the object. The wait is bounded; Held() tells whether the
// turn came.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace km::test {

class TLockFileTurn {
 public:
  TLockFileTurn(const std::string& aName, std::chrono::seconds aLimit) {
    const std::string path = (std::filesystem::temp_directory_path() / aName).string();
    FFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    const auto deadline = std::chrono::steady_clock::now() + aLimit;
    while (FFd >= 0 && ::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::close(FFd);
        FFd = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~TLockFileTurn() {
    if (FFd >= 0) ::close(FFd);
  }
  TLockFileTurn(const TLockFileTurn&) = delete;
  TLockFileTurn& operator=(const TLockFileTurn&) = delete;

  bool Held() const { return FFd >= 0; }

 private:
  int FFd = -1;
};

}  // namespace km::test
