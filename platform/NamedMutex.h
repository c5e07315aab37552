#pragma once
// A lock shared by every process of the computer under one name: the desktop program and the
// service take it around each use of a physical link. It is a process-shared robust mutex in a
// small lock file of a lock folder of ours, mapped by every process that uses the link (taken
// and given back without a system call while nobody else wants it; a holder that dies frees
// it), plus an in-process owner so that one thread may take it again.
//
// The lock folder is "kavexmerovia" inside the system lock folder (/run/lock, else the temporary
// folder). It is created 0700, or 03770 with the group of the configuration folder when this
// process may give it that group, so an operator's desktop program and the service started as
// root share it while no other local user can create, hold or replace a lock file in it (the
// service's unit install has the system make it so at boot).
//
// A program that sets a report handler goes on when the lock folder or a lock file in it is
// refused: the lock is taken in a private folder of its own instead (so it serialises only its
// own threads and the processes of its user), and, when even that is refused, inside the
// process only. Each refusal is reported once, the loss of every file lock once and its end once.
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace km {

struct TNamedMutexState;
// nullptr is "no lock"; releasing it does nothing.
using TNamedMutexHandle = TNamedMutexState*;

// Why a lock could not be taken: bkBusy when another holder kept it for the whole time-out,
// bkUnusable when the lock folder or file is not ours to trust (what() says why).
class ENamedMutexError : public std::runtime_error {
 public:
  enum class TKind { bkBusy, bkUnusable };
  ENamedMutexError(TKind aKind, const std::string& aMessage) : std::runtime_error(aMessage), FKind(aKind) {}
  TKind Kind() const { return FKind; }

 private:
  TKind FKind;
};

// Waits at most aTimeout until this thread owns aName, then raises ENamedMutexError(bkBusy); a
// stop request (StopRequested) ends the wait early the same way. A thread that owns it already
// gets it again at once and must release it as often as it took it. A lock folder or file that
// cannot be trusted (owned by another user, writable by others, a symbolic link, not a regular
// file, not holding our mutex) raises ENamedMutexError(bkUnusable) unless a report handler is
// set (see above): never unlocked.
TNamedMutexHandle AcquireNamedMutex(std::string_view aName, std::chrono::milliseconds aTimeout);
// Gives back one acquisition; the last one unlocks the shared mutex. Raises std::logic_error when the
// calling thread does not own the lock.
void ReleaseNamedMutex(TNamedMutexHandle aHandle);

// The lock folder: "kavexmerovia" in /run/lock when this process may create files there, else
// in the temporary folder; or the folder set by SetNamedMutexFolder.
std::string NamedMutexFolder();
// The lock folder in the system lock folder, "/run/lock/kavexmerovia": the one the service's
// unit install has the system make at boot.
std::string NamedMutexSystemFolder();
// Points every later acquisition at another lock folder (tests); an empty text restores the
// default. The folder is checked and, when missing, created like the default one.
void SetNamedMutexFolder(std::string aFolder);
// What the report handler is told: a refusal of the lock folder or a lock file (aText says why;
// the lock goes to NamedMutexPrivateFolder()), told once per refusal; that even the private
// folder is refused, so links are locked inside this process only (aText says why), and that a
// file lock is had again, each told once per spell.
enum class TNamedMutexEvent { neRefused, neInProcessOnly, neFileLocksBack };
using TNamedMutexReport = std::function<void(TNamedMutexEvent aEvent, const std::string& aText)>;
// nullptr (the default) makes a refusal raise bkUnusable. Called on the thread that takes a lock.
void SetNamedMutexReport(TNamedMutexReport aReport);
// The private folder: "/run/kavexmerovia" for root, else "kavexmerovia" in $XDG_RUNTIME_DIR, else
// "kavexmerovia-<uid>" in the temporary folder; or the folder set by SetNamedMutexPrivateFolder.
// Created 0700 and accepted only when this user alone may use it.
std::string NamedMutexPrivateFolder();
// Tests; an empty text restores the default.
void SetNamedMutexPrivateFolder(std::string aFolder);

// The file of a lock held by one process of the computer at a time (the desktop program's single
// instance): in the lock folder, made when missing and checked as for the link locks; when that
// folder is refused, in the private folder, and then aRefusal says why (a process of another
// user does not see that file). Raises ENamedMutexError(bkUnusable) when both are refused.
std::string InstanceLockFileName(std::string_view aName, std::string& aRefusal);

// Whether nobody, in this process or another, holds aName right now (a probe: the answer may be
// stale as soon as it is given). A name never taken is free.
bool NamedMutexFree(std::string_view aName);
// The lock file of aName inside the folder: every byte outside [A-Za-z0-9_-] is written as
// %XX, so a name can never reach a path outside the folder; over-long names end in a hash.
std::string NamedMutexFileName(std::string_view aName);

}  // namespace km
