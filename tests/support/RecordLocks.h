#pragma once
// The record (fcntl) locks a process holds on a file: SQLite's locks on a database, its -wal and
// its -shm tell other programs that it is in use.
//
// They are read from the process's own open files: /proc/<pid>/fdinfo/<fd> lists the locks taken
// through that file, made whole under the kernel's lock of the file before the first byte is read.
// /proc/locks, which lists every lock of the machine, comes a page at a time, each page found
// again by its position in the list: when other processes free locks between two pages, the list
// moves up under the reader and a lock held all along is passed over (on a busy machine, a few
// reads in a thousand).
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace km::test {

// The number of granted record locks of process aPid on the file at aFile (0 when it is missing).
inline int RecordLocksHeld(pid_t aPid, const std::string& aFile) {
  struct stat file {};
  if (stat(aFile.c_str(), &file) != 0) return 0;
  const std::string process = "/proc/" + std::to_string(aPid);
  // A lock of the process shows under each descriptor of the open file it was taken through; the
  // process's locks on one file never overlap, so their ranges tell them apart.
  std::set<std::string> locks;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(process + "/fd", error)) {
    struct stat open {};
    // A descriptor closed meanwhile is no longer the file's.
    if (stat(entry.path().c_str(), &open) != 0 || open.st_dev != file.st_dev || open.st_ino != file.st_ino) continue;
    std::ifstream info(process + "/fdinfo/" + entry.path().filename().string());
    // "lock:\t1: POSIX  ADVISORY  READ 4242 08:01:1234567 128 128"
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("lock:", 0) != 0) continue;
      std::istringstream fields(line.substr(5));
      std::string number, kind, mode, access, owner, inode, start, end;
      fields >> number >> kind >> mode >> access >> owner >> inode >> start >> end;
      if (kind == "POSIX") locks.insert(access + " " + start + " " + end);
    }
  }
  return static_cast<int>(locks.size());
}

// Whether process aPid holds a record lock on aFile, asked until it does or aLimit has passed: a
// lock the process holds all along is found at the first look, one it is about to take once it
// has. Use as EXPECT_TRUE(HoldsRecordLocks(...)).
inline ::testing::AssertionResult HoldsRecordLocks(pid_t aPid, const std::string& aFile,
                                                   std::chrono::milliseconds aLimit = std::chrono::seconds(10)) {
  return WaitUntil([&] { return RecordLocksHeld(aPid, aFile) > 0; },
                   "process " + std::to_string(aPid) + " to hold a record lock on " + aFile, aLimit);
}

// The inode of aFile, 0 when it is missing: a file deleted and made again has another.
inline ino_t InodeOf(const std::string& aFile) {
  struct stat st {};
  return stat(aFile.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace km::test
