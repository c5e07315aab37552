#pragma once
// The backup archive (".xmvzip"): every INI file of the configuration folder, the key of the
// stored secrets, an online copy of every device database and of the journal, and the
// description "backup.info". Written by a thread of its own while the devices keep being polled.
#include "base/GUID.h"
#include "base/LanguageManagerUnit.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace km {

class IProgressForm;
class TMemIniFile;
class TSQLiteConnection;
class TUser;

KM_RESOURCESTRING_EXTERN(SBackupDeterminingFiles);
KM_RESOURCESTRING_EXTERN(SBackupJournal);
KM_RESOURCESTRING_EXTERN(SBackupGeneratingInfo);
KM_RESOURCESTRING_EXTERN(SBackupSaving);
KM_RESOURCESTRING_EXTERN(SBackupAborted);
KM_RESOURCESTRING_EXTERN(SBackupArchiveError);
KM_RESOURCESTRING_EXTERN(SBackupEntryNameUnsafe);

// One live database the backup copies.
struct TBackupDatabase {
  // Shown as the progress text while it is copied (the device's name).
  std::string Caption;
  // Its file; the path relative to the configuration folder names its entry.
  std::string DatabaseFile;
  // The open connection the online copy is taken through, under the connection's monitor.
  std::shared_ptr<TSQLiteConnection> Connection;
};

// What the backup, the autobackup and the scheduler need of the running program: the device
// databases in global-list order, the journal database, and the journal's entries about them.
// Unless another is installed, the program's own: the global device list and the journal.
class IBackupHost {
 public:
  virtual ~IBackupHost() = default;
  virtual std::vector<TBackupDatabase> DeviceDatabases() = 0;
  virtual TBackupDatabase JournalDatabase() = 0;
  // aUser is the acting user, null for an automatic backup.
  virtual void JournalBackupStart(const TUser* aUser) = 0;
  virtual void JournalBackupSuccess(const std::string& aBackupFile) = 0;
  virtual void JournalBackupAbort(const TUser* aUser) = 0;
  virtual void JournalBackupException(const std::string& aMessage) = 0;
  virtual void JournalSchedulerException(const std::string& aMessage) = 0;
};

std::shared_ptr<IBackupHost> BackupHost();
// Null puts the program's own host back.
void SetBackupHost(std::shared_ptr<IBackupHost> aHost);

class TBackupThread {
 public:
  // Operating-system families as "backup.info" numbers them.
  enum class TPlatform : uint8_t { pfWindows = 0, pfMacOS = 1, pfiOS = 2, pfAndroid = 3, pfWinRT = 4, pfLinux = 5 };

  struct TBackupInfo {
    int64_t Timestamp = 0;  // Unix seconds, UTC
    std::string OSVersionString;
    TPlatform Platform = TPlatform::pfWindows;
    int MajorVersion = -1;
    int MinorVersion = -1;
    int MicroVersion = -1;
    std::string LiteralVersion;
  };

  using TNotifyEvent = std::function<void(TBackupThread&)>;

  // Created suspended. aUser: the acting user (may be null), of whom the thread keeps a copy.
  // The thread owns aProgressForm (may be null) until CloseProgress or its end.
  TBackupThread(std::string aBackupFile, const TUser* aUser, std::shared_ptr<IProgressForm> aProgressForm);
  // Terminates the thread and waits for its end. On the main thread, an end not handled yet
  // (OnTerminate) is handled before it returns.
  virtual ~TBackupThread();
  TBackupThread(const TBackupThread&) = delete;
  TBackupThread& operator=(const TBackupThread&) = delete;

  const std::string& BackupFile() const { return FBackupFile; }
  // The copy of the acting user, or null.
  const TUser* User() const { return FUser.get(); }

  // Run on the main thread once the thread has ended; set it before Start.
  TNotifyEvent OnTerminate;

  void Start();
  // Asks the thread to stop; only a thread with a progress form stops, at its next step.
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  // Waits for the thread's end; on the main thread also handles the end (OnTerminate).
  void WaitFor();
  // True once the end has been handled on the main thread (OnTerminate has run).
  bool Finished() const { return FFinished.load(); }
  // The exception that ended the thread (EAbort when cancelled), or null.
  std::exception_ptr FatalException() const;
  // The fatal exception's message, empty when there is none.
  std::string FatalExceptionMessage() const;

  // Frees the progress form now; later steps show nothing and cannot be cancelled.
  void CloseProgress();

  // False unless section "BackupInfo" holds "Timestamp", "OSVersionString" and "Platform".
  static bool ExtractBackupInfo(const TMemIniFile& aBackupInfoMemIniFile, TBackupInfo& aBackupInfo);
  // False when the archive has no entry "backup.info"; raises when it cannot be read.
  static bool ExtractBackupInfo(const std::string& aBackupFile, TBackupInfo& aBackupInfo);
  static std::string ConfigFolder();

  // The description of this installation at this moment, as "backup.info" holds it.
  static TBackupInfo CurrentBackupInfo();
  static std::string BackupInfoText(const TBackupInfo& aBackupInfo);

 protected:
  virtual void Execute();

 private:
  void ThreadProc();
  void HandleEnd();
  // One progress step: raises EAbort when cancelled, else shows aText.
  void Progress(const std::string& aText);
  bool CancelRequested();

  const std::string FBackupFile;
  std::unique_ptr<TUser> FUser;
  std::mutex FProgressLock;
  std::shared_ptr<IProgressForm> FProgressForm;

  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  // The worker has left Execute; Finished follows once the end is handled on the main thread.
  std::atomic<bool> FEnded{false};
  std::atomic<bool> FFinished{false};
  mutable std::mutex FStateLock;
  std::exception_ptr FFatalException;
  // Dropped by the destructor so that an end queued to the main thread never reaches a freed object.
  std::shared_ptr<TBackupThread*> FSelf;
};

// The folders a restore works in inside the configuration folder begin with this name: at the
// top of the folder (its plan too), and as ".restore-new-…" or ".restore-old-…" in a top-level
// folder that is a file system of its own. A backup leaves them out, and a restore never writes an
// archive's entry there.
inline constexpr std::string_view BackupRestoreWorkFolderPrefix = ".restore-";
// aRelativePath (to the configuration folder, "/" between folders) lies in such a folder.
bool IsRestoreWorkPath(std::string_view aRelativePath);

// The path inside aConfigFolder that an archive entry name stands for ("\" or "/" between
// folders). Raises for names that would leave the folder (absolute, drive, "..", empty parts),
// so that a restore never writes outside the configuration folder.
std::string BackupEntryFileName(const std::string& aConfigFolder, const std::string& aEntryName);

}  // namespace km
