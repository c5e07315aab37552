#include "model/DeviceFileReadAheadUnit.h"

#include "platform/SideBySide.h"
#include "platform/StopRequest.h"

#include <algorithm>

namespace km {

TDeviceFileReadAhead::TDeviceFileReadAhead(std::vector<std::filesystem::path> aFiles, uintmax_t aBudgetBytes)
    : FFiles(std::move(aFiles)), FBudgetBytes(aBudgetBytes), FSlots(FFiles.size()) {
  for (size_t i = 0; i < FFiles.size(); ++i) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(FFiles[i], ec);
    // A bigger file is refused unread; one that cannot be asked costs nothing either.
    FSlots[i].Bytes = ec ? 0 : std::min<uintmax_t>(size, MaxSettingsFileSize);
  }
  // A few files are not worth a thread.
  const size_t helpers = FFiles.empty() ? 0 : std::min(MostThreads - 1, (FFiles.size() - 1) / 8);
  FHelpers.reserve(helpers);
  for (size_t i = 0; i < helpers; ++i) {
    std::thread helper = StartHelperThread([this] { Help(); });
    if (!helper.joinable()) break;  // the loading thread reads what they would have
    FHelpers.push_back(std::move(helper));
  }
}

TDeviceFileReadAhead::~TDeviceFileReadAhead() {
  {
    std::lock_guard lock(FLock);
    FStopping = true;
  }
  FChanged.notify_all();
  for (std::thread& helper : FHelpers) helper.join();
}

size_t TDeviceFileReadAhead::ClaimLocked() {
  TSlot& slot = FSlots[FNext];
  slot.State = TState::Reading;
  FBytesAhead += slot.Bytes;
  return FNext++;
}

void TDeviceFileReadAhead::Read(size_t aIndex) {
  TRead result;
  try {
    std::error_code ec;
    if (std::filesystem::is_regular_file(FFiles[aIndex], ec))
      result.Ini = std::make_unique<TMemIniFile>(FFiles[aIndex].string());
  } catch (...) {
    result.Error = std::current_exception();
  }
  {
    std::lock_guard lock(FLock);
    FSlots[aIndex].Result = std::move(result);
    FSlots[aIndex].State = TState::Read;
  }
  FChanged.notify_all();
}

void TDeviceFileReadAhead::Help() {
  std::unique_lock lock(FLock);
  for (;;) {
    // Only what fits: a file bigger than the room is left to the loading thread, which takes
    // every file it finds not taken. So big files are parsed one at a time, on one thread, whose
    // memory the next one reuses (what a helper thread frees stays with that thread's heap). The
    // files are taken in order, so whatever is ahead lies beyond the file being made: the loading
    // thread's next file is never kept waiting for room.
    FChanged.wait(lock, [this] {
      return FStopping || FNext >= FFiles.size() || FBytesAhead + FSlots[FNext].Bytes <= FBudgetBytes;
    });
    // A stop during the start reads nothing more.
    if (FStopping || FNext >= FFiles.size() || ProcessStopRequested()) return;
    const size_t index = ClaimLocked();
    lock.unlock();
    Read(index);
    lock.lock();
  }
}

TDeviceFileReadAhead::TRead TDeviceFileReadAhead::Take(size_t aIndex) {
  std::unique_lock lock(FLock);
  if (FNext == aIndex) {
    ClaimLocked();
    lock.unlock();
    Read(aIndex);
    lock.lock();
  }
  FChanged.wait(lock, [&] { return FSlots[aIndex].State == TState::Read; });
  return std::move(FSlots[aIndex].Result);
}

void TDeviceFileReadAhead::Done(size_t aIndex) {
  {
    std::lock_guard lock(FLock);
    FBytesAhead -= FSlots[aIndex].Bytes;
  }
  FChanged.notify_all();
}

}  // namespace km
