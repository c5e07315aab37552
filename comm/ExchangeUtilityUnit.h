#pragma once
// What every exchange with an instrument shares: the cross-process link lock, the pauses and
// time-outs (one place, so tests can watch and shorten them), and the splitting of a transfer
// into blocks.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/NamedMutex.h"
#include "platform/StopRequest.h"

namespace km {

using TExchangeMutexHandle = TNamedMutexHandle;

// An exchange that could not take its link: the link stayed busy for the whole time-out, or its
// lock file cannot be trusted. The message names the link; the exchange does not go on unlocked.
class EExchangeMutexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Takes the lock of one physical link ("XMV_" + aKey, shared with the other program), waiting at
// most aTimeoutMs (the one-argument form: ExchangeTimeouts().LinkLockMs); re-entrant for the
// owning thread. Raises EExchangeMutexError when the lock cannot be had.
TExchangeMutexHandle AcquireExchangeMutex(const std::string& aKey);
TExchangeMutexHandle AcquireExchangeMutex(const std::string& aKey, uint32_t aTimeoutMs);
// Waits for the lock as long as the link stays busy, looking at aGiveUp every 50 ms: nullptr when
// aGiveUp said true first. A lock file that cannot be trusted raises EExchangeMutexError at once.
TExchangeMutexHandle AcquireExchangeMutex(const std::string& aKey, const std::function<bool()>& aGiveUp);
// Releases one acquisition; a null handle does nothing.
void ReleaseExchangeMutex(TExchangeMutexHandle aHandle);

// Holds the link lock for one exchange routine and releases it on every way out.
class TExchangeMutexLock {
 public:
  explicit TExchangeMutexLock(const std::string& aKey) : FHandle(AcquireExchangeMutex(aKey)) {}
  ~TExchangeMutexLock() { ReleaseExchangeMutex(FHandle); }
  TExchangeMutexLock(const TExchangeMutexLock&) = delete;
  TExchangeMutexLock& operator=(const TExchangeMutexLock&) = delete;

 private:
  TExchangeMutexHandle FHandle;
};

// Every protocol pause goes through ExchangePause. The hook, when installed, is called with the
// nominal pause instead of sleeping; nullptr restores real sleeping. Tests only.
using TExchangePauseHook = std::function<void(uint32_t aMs)>;
void ExchangePause(uint32_t aMs);
void SetExchangePauseHook(TExchangePauseHook aHook);

// Waits on sockets, in milliseconds.
struct TExchangeTimeouts {
  uint32_t UDPReceiveMs = 2000;
  uint32_t UDPSearchListenMs = 3000;
  uint32_t WiFiConnectMs = 2000;
  uint32_t WiFiReadMs = 3000;
  // Longest wait for a link another thread or program is using; a whole exchange of the
  // holder (a block transfer with its repetitions) fits in it.
  uint32_t LinkLockMs = 10000;
  bool operator==(const TExchangeTimeouts&) const = default;
};
TExchangeTimeouts ExchangeTimeouts();
// Replaces the time-outs for the whole process (tests keep loaded machines from timing out and
// silent peers from costing seconds).
void SetExchangeTimeouts(const TExchangeTimeouts& aTimeouts);

// Walks a transfer of aCount bytes at aAddress in blocks of aBlockSize: full blocks first, then
// the remainder; addresses wrap at aAddressMask. aBlock (address, buffer offset, count) returns
// false to end the transfer with failure. A transfer of 0 bytes fails without a block.
// A template: each exchange walks its blocks, and a function object would cost it an allocation.
template <class TBlock>
bool TransferInBlocks(uint32_t aAddress, uint32_t aCount, uint32_t aBlockSize, uint32_t aAddressMask, TBlock&& aBlock) {
  if (aCount == 0 || aBlockSize == 0) return false;
  const uint32_t fullBlocks = aCount / aBlockSize;
  for (uint32_t i = 0; i < fullBlocks; ++i) {
    if (StopRequested()) return false;
    const uint32_t offset = i * aBlockSize;
    if (!aBlock((aAddress + offset) & aAddressMask, offset, aBlockSize)) return false;
  }
  const uint32_t rest = aCount % aBlockSize;
  if (rest == 0) return true;
  const uint32_t offset = aCount - rest;
  return aBlock((aAddress + offset) & aAddressMask, offset, rest);
}

}  // namespace km
