#pragma once
// The record (fcntl) locks a process holds on a file, as the kernel lists them in /proc/locks:
// SQLite's locks on a database, its -wal and its -shm tell other programs that it is in use.
#include <sys/stat.h>
#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>

namespace km::test {

// The number of granted record locks of process aPid on the file at aFile (0 when it is missing).
inline int RecordLocksHeld(pid_t aPid, const std::string& aFile) {
  struct stat st {};
  if (stat(aFile.c_str(), &st) != 0) return 0;
  const std::string inode = ":" + std::to_string(st.st_ino);
  std::ifstream locks("/proc/locks");
  int count = 0;
  // "7: POSIX  ADVISORY  READ 4242 08:01:1234567 128 128"; a waiter's line has "->" after the
  // number and is not counted.
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, owner, file;
    fields >> number >> kind >> mode >> access >> owner >> file;
    if (kind == "POSIX" && owner == std::to_string(aPid) && file.size() > inode.size() &&
        file.compare(file.size() - inode.size(), inode.size(), inode) == 0)
      ++count;
  }
  return count;
}

// The inode of aFile, 0 when it is missing: a file deleted and made again has another.
inline ino_t InodeOf(const std::string& aFile) {
  struct stat st {};
  return stat(aFile.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace km::test
