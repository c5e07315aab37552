#pragma once
// Removable drives (card readers holding a card): their list with volume labels, and raw reads
// of their sectors with plain file I/O on the block device. Tests put image files in their place.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace km {

struct TRemovableDrive {
  // Where the drive's files are (its mount point, with a trailing "/"), or the block device
  // itself for a card that is not mounted.
  std::string Root;
  std::string Label;
  friend bool operator==(const TRemovableDrive&, const TRemovableDrive&) = default;
};

// Where the drives come from: the system's (sysfs, /proc/mounts, /dev/disk/by-label) unless a
// test installs image files.
class IRemovableDrives {
 public:
  virtual ~IRemovableDrives() = default;
  // Every removable drive, card or not, in the system's order.
  virtual std::vector<TRemovableDrive> List() = 0;
  // The file a root is read raw from (its block device); empty when there is none.
  virtual std::string RawPath(const std::string& aRoot) = 0;
};
// Null puts the system's drives back.
void SetRemovableDrives(std::shared_ptr<IRemovableDrives> aDrives);

// The drives whose first 512 bytes can be read (a reader without a card is left out).
std::vector<TRemovableDrive> GetRemovableDrives();
// A read-only handle of the drive's raw volume; -1 on failure.
int OpenDrive(const std::string& aRoot);
// aCount bytes at byte aOffset; true only when exactly that many were read.
bool ReadOpenedDrive(int aHandle, int32_t aCount, uint8_t* aBuffer, int64_t aOffset);
// Closes the handle and sets it to -1.
void CloseDrive(int& aHandle);
bool ReadDrive(const std::string& aRoot, int32_t aCount, uint8_t* aBuffer, int64_t aOffset);

}  // namespace km
