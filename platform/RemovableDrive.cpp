/*
 * Finds removable drives through sysfs, adds their mount points and volume labels, and reads raw
 * sectors from the block devices behind them. The public calls share one replaceable drive source,
 * fetched under a lock and then used without it. A root from the list is what OpenDrive takes; the
 * source turns it back into a device path at each opening. A handle from OpenDrive serves several
 * reads and has to go to CloseDrive, while ReadDrive opens and closes its own.
 */
#include "platform/RemovableDrive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace km {

namespace fs = std::filesystem;

namespace {

std::string ReadLine(const fs::path& aFile) {
  // A file that cannot be opened gives an empty line, so a disk without the attribute counts as
  // not removable.
  std::ifstream file(aFile);
  std::string line;
  std::getline(file, line);
  return line;
}

// "\040" and the like of /proc/mounts and "\x20" of by-label names back to their characters.
std::string Unescape(const std::string& aText) {
  std::string text;
  for (size_t i = 0; i < aText.size(); ++i) {
    // Two hex digits follow the x, so \x20 is read as 32, a space; the octal digits of \040 give
    // the same. Each branch skips 3 characters and the loop one more, which passes the whole
    // escape.
    if (aText[i] == '\\' && i + 3 < aText.size() && aText[i + 1] == 'x') {
      text += static_cast<char>(std::stoi(aText.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else if (aText[i] == '\\' && i + 3 < aText.size() && isdigit(static_cast<unsigned char>(aText[i + 1]))) {
      text += static_cast<char>(std::stoi(aText.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      text += aText[i];
    }
  }
  return text;
}

class TSystemRemovableDrives : public IRemovableDrives {
 public:
  std::vector<TRemovableDrive> List() override {
    std::vector<TRemovableDrive> drives;
    std::error_code error;
    std::vector<std::pair<std::string, std::string>> mounts = Mounts();
    for (const auto& disk : fs::directory_iterator("/sys/block", error)) {
      if (ReadLine(disk.path() / "removable") != "1") continue;
      // The partitions of the disk, or the disk itself when it has none.
      std::vector<std::string> nodes;
      // A partition's folder under the disk holds a file named partition: sdb/sdb1/partition
      // yields the node sdb1.
      for (const auto& entry : fs::directory_iterator(disk.path(), error))
        if (fs::exists(entry.path() / "partition")) nodes.push_back(entry.path().filename().string());
      if (nodes.empty()) nodes.push_back(disk.path().filename().string());
      for (const std::string& node : nodes) {
        const std::string device = "/dev/" + node;
        TRemovableDrive drive{device, Label(device)};
        for (const auto& [source, target] : mounts)
          if (source == device) {
            // Root held the device path until now and keeps it for a card that is not mounted; the
            // first mount of a device wins.
            drive.Root = target.back() == '/' ? target : target + "/";
            break;
          }
        drives.push_back(drive);
      }
    }
    return drives;
  }

  std::string RawPath(const std::string& aRoot) override {
    if (aRoot.rfind("/dev/", 0) == 0) return aRoot;
    // List adds a slash to the mount point, so /media/card has to match /media/card/ too.
    for (const auto& [source, target] : Mounts())
      if (target == aRoot || target + "/" == aRoot) return source;
    return {};
  }

 private:
  static std::vector<std::pair<std::string, std::string>> Mounts() {
    std::vector<std::pair<std::string, std::string>> mounts;
    std::ifstream file("/proc/mounts");
    for (std::string line; std::getline(file, line);) {
      std::istringstream fields(line);
      std::string source, target;
      // Split first, unescape after: a space inside a mount point is written \040, and unescaping
      // it earlier would cut the path short.
      if (fields >> source >> target) mounts.emplace_back(Unescape(source), Unescape(target));
    }
    return mounts;
  }
  static std::string Label(const std::string& aDevice) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev/disk/by-label", error))
      if (fs::canonical(entry.path(), error) == fs::path(aDevice)) return Unescape(entry.path().filename().string());
    return {};
  }
};

std::mutex& DrivesLock() {
  static std::mutex lock;
  return lock;
}
std::shared_ptr<IRemovableDrives>& DrivesSlot() {
  static std::shared_ptr<IRemovableDrives> slot = std::make_shared<TSystemRemovableDrives>();
  return slot;
}
// Returns a copy of the pointer, so a source replaced meanwhile lives on until the call running on
// it ends.
std::shared_ptr<IRemovableDrives> Drives() {
  std::lock_guard lock(DrivesLock());
  return DrivesSlot();
}

}  // namespace

void SetRemovableDrives(std::shared_ptr<IRemovableDrives> aDrives) {
  std::lock_guard lock(DrivesLock());
  DrivesSlot() = aDrives ? std::move(aDrives) : std::make_shared<TSystemRemovableDrives>();
}

std::vector<TRemovableDrive> GetRemovableDrives() {
  std::vector<TRemovableDrive> drives;
  for (const TRemovableDrive& drive : Drives()->List()) {
    uint8_t sector[512];
    if (ReadDrive(drive.Root, sizeof sector, sector, 0)) drives.push_back(drive);
  }
  return drives;
}

int OpenDrive(const std::string& aRoot) {
  const std::string path = Drives()->RawPath(aRoot);
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool ReadOpenedDrive(int aHandle, int32_t aCount, uint8_t* aBuffer, int64_t aOffset) {
  if (aHandle < 0 || aCount < 0 || aOffset < 0) return false;
  int32_t done = 0;
  while (done < aCount) {
    // pread may return less than asked: after 200 of 512 bytes the next call wants 312 at aOffset
    // + 200. The end of the device gives 0 and so false, with the buffer possibly filled in part.
    const ssize_t n = pread(aHandle, aBuffer + done, static_cast<size_t>(aCount - done), aOffset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<int32_t>(n);
  }
  return true;
}

void CloseDrive(int& aHandle) {
  if (aHandle >= 0) close(aHandle);
  aHandle = -1;
}

bool ReadDrive(const std::string& aRoot, int32_t aCount, uint8_t* aBuffer, int64_t aOffset) {
  int handle = OpenDrive(aRoot);
  if (handle < 0) return false;
  const bool result = ReadOpenedDrive(handle, aCount, aBuffer, aOffset);
  CloseDrive(handle);
  return result;
}

}  // namespace km
