#pragma once
// A lock shared by every process of the computer under one name: the desktop program and the
// service take it around each use of a physical link. It is an exclusive flock on a lock file
// in the system lock folder, plus an in-process owner so that one thread may take it again and
// other threads of the same process wait their turn (flock alone cannot tell threads apart).
#include <string>
#include <string_view>

namespace km {

struct TNamedMutexState;
// nullptr is "no lock"; releasing it does nothing.
using TNamedMutexHandle = TNamedMutexState*;

// Waits without a time limit until this thread owns aName. A thread that owns it already gets
// it again at once and must release it as often as it took it. When the lock file cannot be
// opened the threads of this process are still serialised, only other processes are not.
TNamedMutexHandle AcquireNamedMutex(std::string_view aName);
// Gives back one acquisition; the last one unlocks the file. Raises std::logic_error when the
// calling thread does not own the lock.
void ReleaseNamedMutex(TNamedMutexHandle aHandle);

// "/run/lock" when this process may create files there, else the temporary folder.
std::string NamedMutexFolder();
// Points every later acquisition at another folder (tests); an empty text restores the default.
void SetNamedMutexFolder(std::string aFolder);
// The lock file of aName inside the folder: every byte outside [A-Za-z0-9_-] is written as
// %XX, so a name can never reach a path outside the folder; over-long names end in a hash.
std::string NamedMutexFileName(std::string_view aName);

}  // namespace km
