#pragma once
// Device files read and parsed ahead of the making of their devices, in the files' order, by a
// few helper threads and the loading thread itself. What is read ahead and not yet done with is
// bounded in bytes of file, so the memory of a start does not grow with the number of files:
// small files are read many at once, big ones one at a time.
#include "base/IniFilesClassHelperUnit.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace km {

class TDeviceFileReadAhead {
 public:
  // Bytes of the files read or being read and not yet done with; the loading thread's own file
  // passes whatever its size (the files are at most MaxSettingsFileSize).
  static constexpr uintmax_t DefaultBudgetBytes = 8u << 20;
  static constexpr size_t MostThreads = 4;

  struct TRead {
    // nullptr: the file is no regular file any more.
    std::unique_ptr<TMemIniFile> Ini;
    // Reading or parsing failed.
    std::exception_ptr Error;
  };

  explicit TDeviceFileReadAhead(std::vector<std::filesystem::path> aFiles, uintmax_t aBudgetBytes = DefaultBudgetBytes);
  // The helpers take no further file; those reading finish it and are joined.
  ~TDeviceFileReadAhead();
  TDeviceFileReadAhead(const TDeviceFileReadAhead&) = delete;
  TDeviceFileReadAhead& operator=(const TDeviceFileReadAhead&) = delete;

  // File aIndex, the files taken in order from 0: read here when no helper has begun it yet,
  // else waited for.
  TRead Take(size_t aIndex);
  // The file taken is done with (its device made): its bytes leave the budget.
  void Done(size_t aIndex);

 private:
  enum class TState { Waiting, Reading, Read };
  struct TSlot {
    uintmax_t Bytes = 0;
    TState State = TState::Waiting;
    TRead Result;
  };

  void Help();
  // Under the lock: the next file is taken for reading; returns its index.
  size_t ClaimLocked();
  void Read(size_t aIndex);

  const std::vector<std::filesystem::path> FFiles;
  const uintmax_t FBudgetBytes;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TSlot> FSlots;
  size_t FNext = 0;
  uintmax_t FBytesAhead = 0;
  bool FStopping = false;
  std::vector<std::thread> FHelpers;
};

}  // namespace km
