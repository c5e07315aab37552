#pragma once
// The floor of a program's stop: the file work of closing its databases, done by a plain loop in
// the same run, so that a stop's seconds are read beside what the disk and the file system take
// for the same number of files at that minute. Two loops over scratch databases: the programs'
// own close (the rows copied, the log kept at its size without frames) and SQLite's own, which
// removes the log and the shared-memory file. And one over a killed program's own databases, as
// it left them: the same closes, with the same log frames still to be written to the disk.
#include "base/SQLiteConnectionUnit.h"
#include "base/SQLiteKeptLogUnit.h"
#include "platform/OpenFileLimit.h"
#include "platform/SideBySide.h"
#include "tests/support/TempFolder.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace km::bench {

// As many threads as a stop closes the devices' databases on side by side (TDevices::Clear).
inline constexpr size_t kStopClosingThreads = 8;

// The databases of a folder and the bytes their logs hold, read while the program still runs.
struct TDatabaseFiles {
  size_t Databases = 0;
  uint64_t LogBytes = 0;
  uint64_t MeanLogBytes() const { return Databases > 0 ? LogBytes / Databases : 0; }
};

inline TDatabaseFiles DatabaseFilesIn(const std::string& aFolder) {
  TDatabaseFiles files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(aFolder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".sqlite3")) ++files.Databases;
    if (name.ends_with(".sqlite3-wal")) files.LogBytes += entry.file_size(ec);
  }
  return files;
}

// How the loop closes each database.
enum class TFloorClose {
  Kept,  // as the programs do: a passive checkpoint, then a close that keeps the log's blocks
  Plain  // as SQLite does by itself: its checkpoint, then the log and shared memory removed
};

// Seconds a plain loop takes to close as many databases as aFiles counts, on as many threads
// side by side as a stop closes them, each made in a scratch folder with the programs' page size
// and log and given a log of the mean size. With aPending the last row of each is still only in
// its log, as a polled device's is at a stop: its close copies it and syncs both files.
inline double CloseFloorSeconds(const TDatabaseFiles& aFiles, bool aPending, TFloorClose aClose = TFloorClose::Kept) {
  const bool kept = aClose == TFloorClose::Kept;
  test::TTempFolder folder;
  std::vector<sqlite3*> handles(aFiles.Databases, nullptr);
  const int64_t pageSize = 32768;
  // The log's frames beyond the one pending row, in a blob of whole pages.
  const int64_t blob = std::max<int64_t>(0, static_cast<int64_t>(aFiles.MeanLogBytes()) - 2 * pageSize);
  RunSideBySide(handles.size(), kStopClosingThreads, [&](size_t i) {
    const std::string file = folder.File(std::to_string(i) + ".sqlite3");
    sqlite3_open_v2(file.c_str(), &handles[i], SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    kept ? km::KeptLogFilesName() : nullptr);
    const std::string fill =
        "PRAGMA page_size = 32768; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
        "PRAGMA wal_autocheckpoint = 0; PRAGMA journal_size_limit = 4194304; CREATE TABLE t(v BLOB);" +
        (blob > 0 ? "INSERT INTO t VALUES (zeroblob(" + std::to_string(blob) + "));" : std::string()) +
        // Every frame so far copied: the log keeps its size (none when the programs' logs are
        // empty) and the pending row starts it again at its head.
        (aFiles.LogBytes > 0 ? "PRAGMA wal_checkpoint(PASSIVE);" : "PRAGMA wal_checkpoint(TRUNCATE);") +
        (aPending ? "INSERT INTO t VALUES (1);" : "");
    sqlite3_exec(handles[i], fill.c_str(), nullptr, nullptr, nullptr);
  });
  // A program's databases have lived long enough for the kernel to write their pages back, but
  // for the last rows; the floor's, just made, are written back first likewise, so that the syncs
  // of its closes wait for what a stop's wait for.
  sync();
  const auto start = std::chrono::steady_clock::now();
  RunSideBySide(handles.size(), kStopClosingThreads, [&](size_t i) {
    if (kept) {
      sqlite3_wal_checkpoint_v2(handles[i], nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      km::KeepLogSizeAtClose(handles[i]);
      int keep = 1;
      sqlite3_file_control(handles[i], nullptr, SQLITE_FCNTL_PERSIST_WAL, &keep);
    }
    sqlite3_close(handles[i]);
  });
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The log frames of a folder's databases that no checkpoint has copied yet, read from each
// database's shared memory while its program runs (the log index's header: the last frame at
// byte 16, the frames a checkpoint copied at byte 96, the page size at byte 14, in the machine's
// byte order). A checkpoint syncs them before it copies them: nothing else makes them reach the
// disk before the kernel writes them back on its own, so they are what a stop's closes write.
struct TPendingLogFrames {
  size_t Logs = 0;
  uint64_t Frames = 0;
  uint64_t Bytes = 0;
  double Megabytes() const { return static_cast<double>(Bytes) / 1e6; }
};

inline TPendingLogFrames PendingLogFramesIn(const std::string& aFolder) {
  TPendingLogFrames pending;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(aFolder, ec)) {
    if (!entry.path().filename().string().ends_with(".sqlite3-shm")) continue;
    char header[100] = {};
    std::ifstream shm(entry.path(), std::ios::binary);
    if (!shm.read(header, sizeof header)) continue;
    uint16_t pageSize = 0;
    uint32_t last = 0, copied = 0;
    std::memcpy(&pageSize, header + 14, sizeof pageSize);
    std::memcpy(&last, header + 16, sizeof last);
    std::memcpy(&copied, header + 96, sizeof copied);
    ++pending.Logs;
    if (last <= copied) continue;
    pending.Frames += last - copied;
    pending.Bytes += (last - copied) * ((pageSize == 1 ? 65536u : pageSize) + 24u);
  }
  return pending;
}

// Every device database of a folder, opened by this process while a program polls them, so that
// once the program is killed (nothing closed or synced) these are their last connections and
// find its logs as it left them: closed by a plain loop as the programs close them
// (TSQLiteConnection::CloseCheckpointed), on as many threads side by side as a stop closes them,
// they do the file work of its stop from the very state it would have begun in, at once.
class TAttachedDatabases {
 public:
  explicit TAttachedDatabases(const std::string& aFolder) {
    RaiseOpenFileLimit();
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(aFolder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".sqlite3") && name != "journal.sqlite3") files.push_back(entry.path().string());
    }
    FConnections.resize(files.size());
    RunSideBySide(files.size(), kStopClosingThreads, [&](size_t i) {
      FConnections[i] = std::make_unique<TSQLiteConnection>(files[i]);
      FConnections[i]->Open();
    });
  }
  // The seconds the closes took.
  double CloseSeconds() {
    const auto start = std::chrono::steady_clock::now();
    RunSideBySide(FConnections.size(), kStopClosingThreads, [&](size_t i) { FConnections[i]->CloseCheckpointed(); });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  std::vector<std::unique_ptr<TSQLiteConnection>> FConnections;
};

}  // namespace km::bench
