/*
 * Runs whole operations over whichever IKavexLink it is given. Reads and writes share
 * TransferKavex, which cuts the transfer into requests and holds the link lock from before the
 * first block until after the closing pause; a command is a single request under the same lock.
 * Identification takes no lock here and leaves that to the command routine it calls.
 */
#include "comm/KavexLinkUnit.h"

#include <algorithm>
#include <array>

#include "comm/ExchangeUtilityUnit.h"

namespace km {

namespace {

// A read into aTarget, or a write from aSource when aTarget is null.
bool TransferKavex(IKavexLink& aLink, char aMemory, uint32_t aAddress, uint16_t aCount, uint8_t* aTarget,
                   const uint8_t* aSource) {
  uint8_t code;
  // Tested before the lock is taken, so a call that cannot succeed does not wait for a busy link.
  if (!aLink.MemoryCode(aMemory, code) || aCount == 0 || (aTarget == nullptr && aSource == nullptr)) return false;
  TExchangeMutexLock lock(aLink.LinkKey());
  const uint32_t blockSize = aLink.BlockSize();
  const uint32_t pause = aLink.PauseAfterBlockMs();
  std::vector<uint8_t> data;
  // With blocks of 128, 300 bytes go as 128, 128 and 44 at offsets 0, 128 and 256. If the link
  // asks for a pause, that makes three: one after each full block and the closing one below.
  const bool ok = TransferInBlocks(
      aAddress, aCount, blockSize, 0xFFFFFFFF, [&](uint32_t aBlockAddress, uint32_t aOffset, uint32_t aBlockCount) {
        TKavexRequest request;
        request.Kind = aTarget != nullptr ? TKavexReplyKind::rkRead : TKavexReplyKind::rkWrite;
        request.Code = code;
        request.Address = aBlockAddress;
        request.Count = static_cast<uint16_t>(aBlockCount);
        request.Data = aTarget != nullptr ? nullptr : aSource + aOffset;
        if (!aLink.Exchange(request, data)) return false;
        if (aTarget != nullptr) {
          // The copy below takes its length from data, so a longer answer would run past the
          // caller's buffer.
          if (data.size() != aBlockCount) return false;
          std::copy(data.begin(), data.end(), aTarget + aOffset);
        }
        if (pause != 0 && aBlockCount == blockSize) ExchangePause(pause);
        return true;
      });
  if (ok && pause != 0) ExchangePause(pause);
  return ok;
}

}  // namespace

bool ReadKavex(IKavexLink& aLink, char aMemory, uint32_t aAddress, uint8_t* aBuffer, uint16_t aCount) {
  return aBuffer != nullptr && TransferKavex(aLink, aMemory, aAddress, aCount, aBuffer, nullptr);
}

bool WriteKavex(IKavexLink& aLink, char aMemory, uint32_t aAddress, const uint8_t* aBuffer, uint16_t aCount) {
  return aBuffer != nullptr && TransferKavex(aLink, aMemory, aAddress, aCount, nullptr, aBuffer);
}

bool CommandKavex(IKavexLink& aLink, uint8_t aCommand, uint16_t& aLength, std::span<uint8_t> aData) {
  // The frame takes aLength bytes out of aData, so aData must hold that many.
  if (aLength > aData.size()) return false;
  TExchangeMutexLock lock(aLink.LinkKey());
  TKavexRequest request;
  request.Kind = TKavexReplyKind::rkCommand;
  request.Code = aCommand;
  request.Count = aLength;
  request.Data = aData.data();
  std::vector<uint8_t> reply;
  if (!aLink.Exchange(request, reply)) return false;
  // A 300-byte reply into a 256-byte aData gives aLength 256; the rest is dropped and the call
  // still succeeds.
  const size_t length = std::min(reply.size(), aData.size());
  std::copy_n(reply.begin(), length, aData.begin());
  aLength = static_cast<uint16_t>(length);
  return true;
}

bool IDReadKavex(const TKavexCommand& aCommand, std::string& aIDString) {
  aIDString.clear();
  std::array<uint8_t, KavexCommandBufferSize> data{};
  uint16_t length = 0;
  if (!aCommand(KavexIdentificationCommand, length, data)) return false;
  aIDString = KavexIdentificationText(data, length);
  return true;
}

}  // namespace km
