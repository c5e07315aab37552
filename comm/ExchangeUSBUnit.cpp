/*
 * Reaches instruments attached as USB HID devices through Linux hidraw nodes, addressing them by
 * tech number instead of by path. An operation looks up the connection last used for that number,
 * confirms by the device identity that the node still belongs to the same plug-in, and otherwise
 * walks the nodes to find the instrument again. It then runs the shared Kavex read, write or
 * command routines over a link that carries each request and reply in feature reports. The
 * connection cache and the replaceable backend are shared by all threads, each behind its own
 * lock, and neither lock is held during device traffic.
 */
#include "comm/ExchangeUSBUnit.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <functional>

#include "base/StringUtils.h"
#include "comm/ExchangeUtilityUnit.h"
#include "comm/KavexLinkUnit.h"
#include "comm/KavexUSBFramingUnit.h"

namespace km {

namespace {

// ---- hidraw ----

}  // namespace

// Adds up the bits of the Feature items per report ID and returns the largest report in bytes,
// plus one for the report ID byte. The bytes 75 08 95 40 B1 02 set size 8 and count 64, then
// declare a feature: 512 bits, 64 bytes, result 65.
size_t HIDFeatureReportLength(std::span<const uint8_t> aDescriptor) {
  struct TGlobals {
    uint32_t Size = 0, Count = 0;
  };
  TGlobals globals;
  std::vector<TGlobals> stack;
  uint8_t reportID = 0;
  std::map<uint8_t, uint64_t> bits;
  for (size_t i = 0; i < aDescriptor.size();) {
    const uint8_t prefix = aDescriptor[i];
    if (prefix == 0xFE) {  // long item: skipped
      if (i + 1 >= aDescriptor.size()) break;
      // Prefix, size byte and tag make the 3; the size byte counts the data that follows.
      i += 3 + aDescriptor[i + 1];
      continue;
    }
    // The two low bits code the data length, with 3 standing for four bytes. A truncated last item
    // ends the parse, and what was summed before it still counts.
    const size_t size = (prefix & 3) == 3 ? 4 : prefix & 3;
    if (i + 1 + size > aDescriptor.size()) break;
    uint32_t value = 0;
    for (size_t k = 0; k < size; ++k) value |= static_cast<uint32_t>(aDescriptor[i + 1 + k]) << (8 * k);
    switch (prefix & 0xFC) {
      case 0x74: globals.Size = value; break;
      case 0x94: globals.Count = value; break;
      case 0x84: reportID = static_cast<uint8_t>(value); break;
      // Push and pop save and restore size and count. The depth is capped, so a descriptor full of
      // pushes cannot grow the stack without bound.
      case 0xA4:
        if (stack.size() < 16) stack.push_back(globals);
        break;
      case 0xB4:
        if (!stack.empty()) {
          globals = stack.back();
          stack.pop_back();
        }
        break;
      // Several Feature items under one report ID share a report, so their bits add up. The
      // product is taken in 64 bits because both factors come from the device and may fill 32.
      case 0xB0: bits[reportID] += static_cast<uint64_t>(globals.Size) * globals.Count; break;
      default: break;
    }
    i += 1 + size;
  }
  uint64_t largest = 0;
  for (const auto& [id, count] : bits) largest = std::max(largest, (count + 7) / 8);
  // 0 means no usable feature report, and Exchange refuses to work with it. The extra byte is
  // there because hidraw puts the report ID first in the buffer, even for unnumbered reports.
  return largest == 0 || largest > 4096 ? 0 : static_cast<size_t>(largest) + 1;
}

namespace {

// Owns the file handle and closes it on destruction. The attributes hold real values only after
// Describe has succeeded.
class THidrawDevice final : public IHIDDevice {
 public:
  explicit THidrawDevice(int aHandle) : FHandle(aHandle) {}
  ~THidrawDevice() override { close(FHandle); }

  bool Describe() {
    hidraw_devinfo info{};
    if (ioctl(FHandle, HIDIOCGRAWINFO, &info) < 0) return false;
    FVendorID = static_cast<uint16_t>(info.vendor);
    FProductID = static_cast<uint16_t>(info.product);
    int size = 0;
    hidraw_report_descriptor descriptor{};
    // A descriptor that cannot be read is not fatal: the report length stays 0 and the device can
    // still be listed.
    if (ioctl(FHandle, HIDIOCGRDESCSIZE, &size) == 0 && size > 0 && size <= HID_MAX_DESCRIPTOR_SIZE) {
      descriptor.size = static_cast<uint32_t>(size);
      if (ioctl(FHandle, HIDIOCGRDESC, &descriptor) == 0)
        FReportLength = HIDFeatureReportLength(std::span(descriptor.value, descriptor.size));
    }
    // The HID device behind the node: its name ends in a sequence number the kernel gives each
    // plug-in anew, so it tells a reused node from the device that had it before.
    struct stat status {};
    if (fstat(FHandle, &status) != 0) return false;
    // The sysfs entry is found by the device number of the open handle, not by the node name, so
    // the identity belongs to the device actually opened.
    const std::string link = "/sys/dev/char/" + std::to_string(major(status.st_rdev)) + ":" +
                             std::to_string(minor(status.st_rdev)) + "/device";
    char resolved[PATH_MAX];
    if (realpath(link.c_str(), resolved) != nullptr) FIdentity = resolved;
    return true;
  }

  uint16_t VendorID() const override { return FVendorID; }
  uint16_t ProductID() const override { return FProductID; }
  std::string Identity() const override { return FIdentity; }
  size_t FeatureReportLength() const override { return FReportLength; }
  void FlushInput() override {
    std::array<uint8_t, 4096> buffer;
    // Drops input reports still queued. The handle is non-blocking, so an empty queue ends the
    // loop, and the limit of 64 reads stops a device that keeps sending from holding it here.
    for (int i = 0; i < 64 && read(FHandle, buffer.data(), buffer.size()) > 0; ++i) {
    }
  }
  bool SetFeature(std::span<const uint8_t> aReport) override {
    return ioctl(FHandle, HIDIOCSFEATURE(aReport.size()), aReport.data()) >= 0;
  }
  bool GetFeature(std::span<uint8_t> aReport) override {
    return ioctl(FHandle, HIDIOCGFEATURE(aReport.size()), aReport.data()) >= 0;
  }

 private:
  int FHandle;
  uint16_t FVendorID = 0, FProductID = 0;
  size_t FReportLength = 0;
  std::string FIdentity;
};

class THidrawBackend final : public IHIDBackend {
 public:
  std::vector<std::string> DevicePaths() override {
    std::vector<std::pair<long, std::string>> found;
    if (DIR* folder = opendir("/sys/class/hidraw")) {
      while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.rfind("hidraw", 0) == 0 && name.size() > 6)
          found.emplace_back(std::strtol(name.c_str() + 6, nullptr, 10), "/dev/" + name);
      }
      closedir(folder);
    }
    // Sorting by the number puts hidraw2 before hidraw10, which sorting by name would not.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& entry : found) paths.push_back(std::move(entry.second));
    return paths;
  }
  std::unique_ptr<IHIDDevice> Open(const std::string& aPath) override {
    // WithUSBInstrument passes its path on even after a cache miss; an empty one ends here as a
    // failed open and so leads to a search.
    if (aPath.empty()) return nullptr;
    const int handle = open(aPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) return nullptr;
    // The device takes over the handle at once, so a failing Describe closes it through the
    // destructor.
    auto device = std::make_unique<THidrawDevice>(handle);
    if (!device->Describe()) return nullptr;
    return device;
  }
};

std::mutex HIDBackendLock;
// Call only with HIDBackendLock held; the reference gives direct access to the shared pointer.
std::shared_ptr<IHIDBackend>& CurrentHIDBackend() {
  static std::shared_ptr<IHIDBackend> backend;
  return backend;
}

// Lookups take it shared, changes exclusive. Entries are copied out under the lock, never used by
// reference after it.
std::shared_mutex CacheLock;
std::map<std::string, TUSBConnInfo>& Cache() {
  static std::map<std::string, TUSBConnInfo> cache;
  return cache;
}

// ---- the link over one open device ----

class TKavexUSBLink final : public IKavexLink {
 public:
  // The key has the same form as the one WalkUSBDevices locks, so both name the same link. The
  // device is only referenced and must outlive the link.
  TKavexUSBLink(IHIDDevice& aDevice, const std::string& aPath, bool aCheckSum)
      : FDevice(aDevice), FKey("USB_" + USBPathHash(aPath)), FCheckSum(aCheckSum) {}
  std::string LinkKey() const override { return FKey; }
  uint32_t BlockSize() const override {
    // The data size is cut to 255: a report of 512 bytes gives 255, not 503.
    const size_t length = FDevice.FeatureReportLength();
    return length > KavexUSBReportOverhead ? static_cast<uint32_t>(std::min<size_t>(length - 9, 255)) : 0;
  }
  uint32_t PauseAfterBlockMs() const override { return 0; }
  bool MemoryCode(char aMemory, uint8_t& aCode) const override { return KavexUSBMemoryCode(aMemory, aCode); }

  // Makes up to USBAttempts attempts with pauses that grow with the attempt number. The inner loop
  // repeats an attempt without counting it while the device still returns the request itself; the
  // limits on that cover the whole exchange and do not restart with a new attempt.
  bool Exchange(const TKavexRequest& aRequest, std::vector<uint8_t>& aData) override {
    const size_t length = FDevice.FeatureReportLength();
    if (length == 0) return false;
    const std::vector<uint8_t> request = USBRequestReport(aRequest, length);
    if (request.empty()) return false;
    std::vector<uint8_t> reply(length);
    const auto start = std::chrono::steady_clock::now();
    int unanswered = 0;
    for (int attempt = 1; attempt <= USBAttempts; ++attempt) {
      for (;;) {
        FDevice.FlushInput();
        if (!FDevice.SetFeature(request)) {
          ExchangePause(attempt * USBAttemptPauseMs);
          break;
        }
        if (attempt > 1) ExchangePause((attempt - 1) * USBAttemptPauseMs);
        // Clears the previous answer, so its bytes cannot pass for part of a shorter new one.
        std::fill(reply.begin(), reply.end(), 0);
        if (!FDevice.GetFeature(reply)) {
          ExchangePause(attempt * USBAttemptPauseMs);
          break;
        }
        if (reply == request) {
          // Not answered yet: does not count, but an instrument that never answers must not
          // hold the link lock for ever.
          if (++unanswered >= USBUnansweredLimit ||
              std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(USBUnansweredTimeMs))
            return false;
          // Goes back to the flush and sends the request again, not just the read.
          continue;
        }
        if (ParseUSBReply(aRequest, FCheckSum, reply, aData)) return true;
        break;
      }
    }
    return false;
  }

 private:
  IHIDDevice& FDevice;
  std::string FKey;
  bool FCheckSum;
};

// Fills what the attributes and the descriptor give; false unless a maker's device of aPID.
bool DescribeDevice(IHIDDevice& aDevice, const std::string& aPath, uint16_t aPID, TUSBConnInfo& aInfo) {
  if (aDevice.VendorID() != KavexUSBVendorID) return false;
  // Product IDs 0 and 0xFFFF both match any product.
  if (aPID != 0 && aPID != 0xFFFF && aDevice.ProductID() != aPID) return false;
  aInfo = TUSBConnInfo{};
  aInfo.Path = aPath;
  aInfo.PID = aDevice.ProductID();
  aInfo.CheckSum = USBProductHasChecksum(aInfo.PID);
  const size_t length = aDevice.FeatureReportLength();
  aInfo.BlockLength = static_cast<uint16_t>(length > KavexUSBReportOverhead ? length - KavexUSBReportOverhead : 0);
  aInfo.Identity = aDevice.Identity();
  return true;
}

// Each device examined under its own link lock; aAccept ends the walk when it answers true.
template <class TAccept>
void WalkUSBDevices(uint16_t aPID, bool aReadTechNumber, TAccept aAccept) {
  // Holding the pointer keeps this backend alive should SetHIDBackend replace it during the walk.
  const std::shared_ptr<IHIDBackend> backend = HIDBackend();
  for (const std::string& path : backend->DevicePaths()) {
    // Declared before the device, so the device is closed before the lock is released. aAccept
    // also runs under this lock.
    TExchangeMutexLock lock("USB_" + USBPathHash(path));
    std::unique_ptr<IHIDDevice> device = backend->Open(path);
    TUSBConnInfo info;
    // Vendor and product are checked first, so no command is sent to foreign HID devices.
    if (device == nullptr || !DescribeDevice(*device, path, aPID, info)) continue;
    if (aReadTechNumber && !ReadUSBTechNumber(*device, info)) continue;
    if (aAccept(info)) return;
  }
}

// Opens the cached path of aTechNumber when it still belongs to the same plug-in, else finds the
// instrument anew; runs aOperation over the link and caches the path after a success.
template <class TOperation>
bool WithUSBInstrument(const std::string& aTechNumber, TOperation aOperation) {
  TUSBConnInfo info;
  {
    std::shared_lock guard(CacheLock);
    auto entry = Cache().find(aTechNumber);
    if (entry != Cache().end()) info = entry->second;
  }
  const std::shared_ptr<IHIDBackend> backend = HIDBackend();
  std::unique_ptr<IHIDDevice> device = backend->Open(info.Path);
  // The same path may now lead to another device; a differing identity discards the handle and
  // forces a search.
  if (device != nullptr && device->Identity() != info.Identity) device.reset();
  if (device == nullptr) {
    info = FindUSBDevice(aTechNumber, 0);
    // The search closed its own handle when it ended, so the device is opened again and its
    // identity compared once more.
    device = backend->Open(info.Path);
    // Unplugged again between the search and this open: the next operation searches anew.
    if (device == nullptr || device->Identity() != info.Identity) return false;
  }
  TKavexUSBLink link(*device, info.Path, info.CheckSum);
  // A failed operation leaves the cache as it was; a stale entry is caught by the identity check
  // next time.
  if (!aOperation(link)) return false;
  std::unique_lock guard(CacheLock);
  Cache()[aTechNumber] = info;
  return true;
}

}  // namespace

std::shared_ptr<IHIDBackend> HidrawBackend() { return std::make_shared<THidrawBackend>(); }

// Operations under way keep the backend they started with. Setting null makes the next HIDBackend
// call create the hidraw one.
void SetHIDBackend(std::shared_ptr<IHIDBackend> aBackend) {
  std::lock_guard guard(HIDBackendLock);
  CurrentHIDBackend() = std::move(aBackend);
}

std::shared_ptr<IHIDBackend> HIDBackend() {
  std::lock_guard guard(HIDBackendLock);
  if (CurrentHIDBackend() == nullptr) CurrentHIDBackend() = HidrawBackend();
  return CurrentHIDBackend();
}

// Asks for the identification text first; if that yields no number, reads it from the memory place
// known for the product. Works on the caller's open device and needs Path, PID and CheckSum filled
// in.
bool ReadUSBTechNumber(IHIDDevice& aDevice, TUSBConnInfo& aInfo) {
  TKavexUSBLink link(aDevice, aInfo.Path, aInfo.CheckSum);
  std::string identification;
  if (IDReadKavex(std::bind_front(CommandKavex, std::ref(link)), identification)) {
    const std::string techNumber = TechNumberInText(identification);
    if (!techNumber.empty()) {
      aInfo.TechNumber = techNumber;
      return true;
    }
  }
  const auto place = USBTechNumberPlace(aInfo.PID);
  if (!place) return false;
  // The place's Count must not exceed these 16 bytes.
  std::array<uint8_t, 16> bytes{};
  if (!ReadKavex(link, 'I', place->Address, bytes.data(), place->Count)) return false;
  aInfo.TechNumber = TechNumberFromMemory(*place, std::span(bytes.data(), place->Count));
  return !aInfo.TechNumber.empty();
}

TUSBConnInfo FindUSBDevice(const std::string& aTechNumber, uint16_t aPID) {
  TUSBConnInfo found;
  const bool any = aTechNumber == KavexAnyTechNumber;
  // For any instrument the number is not read, so the first matching device is taken and its
  // TechNumber stays unset. Without a match the result is a default entry.
  WalkUSBDevices(aPID, !any, [&](const TUSBConnInfo& aInfo) {
    if (!any && aInfo.TechNumber != aTechNumber) return false;
    found = aInfo;
    return true;
  });
  return found;
}

std::vector<TUSBConnInfo> EnumerateUSBDevices(uint16_t aPID) {
  std::vector<TUSBConnInfo> found;
  WalkUSBDevices(aPID, true, [&](const TUSBConnInfo& aInfo) {
    found.push_back(aInfo);
    // Answering false keeps the walk going to the last device.
    return false;
  });
  std::stable_sort(found.begin(), found.end(),
                   [](const TUSBConnInfo& a, const TUSBConnInfo& b) { return a.TechNumber < b.TechNumber; });
  return found;
}

bool ReadUSB(const std::string& aTechNumber, char aMemory, uint32_t aAddress, uint8_t* aBuffer, uint16_t aCount) {
  uint8_t code;
  // Rejects an unknown memory letter before any device is opened; the code itself is not used
  // here.
  if (!KavexUSBMemoryCode(aMemory, code)) return false;
  return WithUSBInstrument(aTechNumber,
                           [&](IKavexLink& aLink) { return ReadKavex(aLink, aMemory, aAddress, aBuffer, aCount); });
}

bool WriteUSB(const std::string& aTechNumber, char aMemory, uint32_t aAddress, const uint8_t* aBuffer,
              uint16_t aCount) {
  uint8_t code;
  if (!KavexUSBMemoryCode(aMemory, code)) return false;
  return WithUSBInstrument(aTechNumber,
                           [&](IKavexLink& aLink) { return WriteKavex(aLink, aMemory, aAddress, aBuffer, aCount); });
}

bool CommandUSB(const std::string& aTechNumber, uint8_t aCommand, uint16_t& aLength, std::span<uint8_t> aData) {
  return WithUSBInstrument(aTechNumber,
                           [&](IKavexLink& aLink) { return CommandKavex(aLink, aCommand, aLength, aData); });
}

bool IDReadUSB(const std::string& aTechNumber, std::string& aIDString) {
  // Each command sent this way is a separate CommandUSB call that opens and closes the device
  // itself.
  if (!IDReadKavex(std::bind_front(CommandUSB, std::cref(aTechNumber)), aIDString)) return false;
  aIDString = Trim(aIDString);
  return true;
}

bool USBConnectionCacheEntry(const std::string& aTechNumber, TUSBConnInfo& aInfo) {
  std::shared_lock guard(CacheLock);
  auto entry = Cache().find(aTechNumber);
  if (entry == Cache().end()) return false;
  aInfo = entry->second;
  return true;
}

void ClearUSBConnectionCache() {
  std::unique_lock guard(CacheLock);
  Cache().clear();
}

}  // namespace km
