/*
 * Registers a SQLite file layer (a VFS) that forwards its calls to the system's own and changes
 * one of them, the cut of a write-ahead log to zero. SQLite gives Open one block of memory holding
 * a TFile and the system layer's file behind it; Open fills both and installs kMethods, and from
 * then on file calls pass through the thin forwarders to Real. KeepLogSizeAtClose marks the log's
 * TFile, and Truncate reads that mark when SQLite later cuts the log. One TLayer, built at first
 * use, holds both the system's layer and the registered one.
 */
#include "base/SQLiteKeptLogUnit.h"

#include <sqlite3.h>

#include <cstddef>
#include <new>

namespace km {

namespace {

// The log's header: magic, version, page size, checkpoint sequence, two salts, two checksums.
// A header of zeros has no magic, and the next open reads no frame behind it.
constexpr int kLogHeaderBytes = 32;

// What SQLite allocates per file: this, then the system layer's own file.
struct TFile {
  // Must stay the first member: SQLite knows the file by its sqlite3_file pointer, and the casts
  // to TFile* rely on both having the same address.
  sqlite3_file Base;
  // Points into the same block, kRealOffset bytes from its start, so it is closed but not freed on
  // its own.
  sqlite3_file* Real;
  bool Log;
  // Starts false and, once KeepLogSizeAtClose has set it, stays set until the file is closed.
  bool KeepSize;
};

// The size of TFile rounded up to the strictest ordinary alignment, so that the system layer's
// struct behind it starts at a properly aligned address. With 8-byte pointers and an alignment of
// 16, TFile takes 24 bytes and the offset is (24 + 15) / 16 * 16 = 32.
constexpr size_t kRealOffset =
    (sizeof(TFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

// Declared ahead because Open and the forwarders call it, while its definition needs TLayer, whose
// table names those same functions.
sqlite3_vfs* RealVfs();
sqlite3_file* Real(sqlite3_file* aFile) { return reinterpret_cast<TFile*>(aFile)->Real; }
// Valid only on a file that the system layer has opened; Open installs kMethods after that, so
// SQLite cannot reach a forwarder earlier.
const sqlite3_io_methods& RealMethods(sqlite3_file* aFile) { return *Real(aFile)->pMethods; }

int Close(sqlite3_file* aFile) {
  sqlite3_file* real = Real(aFile);
  return real->pMethods->xClose(real);
}
int Read(sqlite3_file* aFile, void* aBuffer, int aAmount, sqlite3_int64 aOffset) {
  return RealMethods(aFile).xRead(Real(aFile), aBuffer, aAmount, aOffset);
}
int Write(sqlite3_file* aFile, const void* aBuffer, int aAmount, sqlite3_int64 aOffset) {
  return RealMethods(aFile).xWrite(Real(aFile), aBuffer, aAmount, aOffset);
}
// With the mark set, a log of 4 MB asked down to 0 keeps its 4 MB and gets zeros in bytes 0 to 31.
// A cut to another size, or of a file that is no marked log, goes to the system layer unchanged.
int Truncate(sqlite3_file* aFile, sqlite3_int64 aSize) {
  const TFile& file = *reinterpret_cast<TFile*>(aFile);
  if (aSize == 0 && file.Log && file.KeepSize) {
    sqlite3_int64 size = 0;
    // A log no longer than its header has no frames to hide and is really cut, so the write below
    // cannot make a file longer. A failed size query falls back to the real cut as well.
    if (RealMethods(aFile).xFileSize(file.Real, &size) == SQLITE_OK && size > kLogHeaderBytes) {
      static const char zeros[kLogHeaderBytes] = {};
      // The result of the write is returned as that of the cut, so SQLite sees a failed overwrite
      // as a failed truncation.
      return RealMethods(aFile).xWrite(file.Real, zeros, kLogHeaderBytes, 0);
    }
  }
  return RealMethods(aFile).xTruncate(file.Real, aSize);
}
int Sync(sqlite3_file* aFile, int aFlags) { return RealMethods(aFile).xSync(Real(aFile), aFlags); }
int FileSize(sqlite3_file* aFile, sqlite3_int64* aSize) { return RealMethods(aFile).xFileSize(Real(aFile), aSize); }
int Lock(sqlite3_file* aFile, int aLevel) { return RealMethods(aFile).xLock(Real(aFile), aLevel); }
int Unlock(sqlite3_file* aFile, int aLevel) { return RealMethods(aFile).xUnlock(Real(aFile), aLevel); }
int CheckReservedLock(sqlite3_file* aFile, int* aOut) {
  return RealMethods(aFile).xCheckReservedLock(Real(aFile), aOut);
}
int FileControl(sqlite3_file* aFile, int aOp, void* aArg) {
  return RealMethods(aFile).xFileControl(Real(aFile), aOp, aArg);
}
int SectorSize(sqlite3_file* aFile) { return RealMethods(aFile).xSectorSize(Real(aFile)); }
int DeviceCharacteristics(sqlite3_file* aFile) { return RealMethods(aFile).xDeviceCharacteristics(Real(aFile)); }
// The shared memory is the system layer's own, so connections opened with and without this layer
// meet on the same log index and locks.
int ShmMap(sqlite3_file* aFile, int aRegion, int aSize, int aExtend, void volatile** aOut) {
  return RealMethods(aFile).xShmMap(Real(aFile), aRegion, aSize, aExtend, aOut);
}
int ShmLock(sqlite3_file* aFile, int aOffset, int aCount, int aFlags) {
  return RealMethods(aFile).xShmLock(Real(aFile), aOffset, aCount, aFlags);
}
void ShmBarrier(sqlite3_file* aFile) { RealMethods(aFile).xShmBarrier(Real(aFile)); }
int ShmUnmap(sqlite3_file* aFile, int aDelete) { return RealMethods(aFile).xShmUnmap(Real(aFile), aDelete); }
int Fetch(sqlite3_file* aFile, sqlite3_int64 aOffset, int aAmount, void** aOut) {
  return RealMethods(aFile).xFetch(Real(aFile), aOffset, aAmount, aOut);
}
int Unfetch(sqlite3_file* aFile, sqlite3_int64 aOffset, void* aPage) {
  return RealMethods(aFile).xUnfetch(Real(aFile), aOffset, aPage);
}

// Version 3 throughout: the system layer's files all are (shared memory and mapped reads), and
// any that were not would be refused at the open.
const sqlite3_io_methods kMethods = {3,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReservedLock,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     ShmMap,
                                     ShmLock,
                                     ShmBarrier,
                                     ShmUnmap,
                                     Fetch,
                                     Unfetch};

int Open(sqlite3_vfs*, sqlite3_filename aName, sqlite3_file* aFile, int aFlags, int* aOutFlags) {
  // pMethods starts null and stays null on every return but the last, which tells SQLite that
  // there is no file to close.
  auto* file = new (aFile) TFile{{nullptr},
                                 reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(aFile) + kRealOffset),
                                 (aFlags & SQLITE_OPEN_WAL) != 0,
                                 false};
  const int rc = RealVfs()->xOpen(RealVfs(), aName, file->Real, aFlags, aOutFlags);
  if (rc != SQLITE_OK) return rc;
  if (file->Real->pMethods == nullptr) return SQLITE_OK;  // a layer's way to say no file is open
  if (file->Real->pMethods->iVersion < 3) {
    // SQLite will not call Close for a file whose pMethods is null, so the system's file has to be
    // closed here or its handle would leak.
    file->Real->pMethods->xClose(file->Real);
    return SQLITE_CANTOPEN;
  }
  // Set last, once the system's table is known to reach version 3; the forwarders call its shared
  // memory and mapping entries without checking for them.
  file->Base.pMethods = &kMethods;
  return SQLITE_OK;
}

// The layer argument is ignored here and in the functions below: the system's functions expect
// their own sqlite3_vfs, with their own data in it, not this layer's.
int Delete(sqlite3_vfs*, const char* aName, int aSyncDirectory) {
  return RealVfs()->xDelete(RealVfs(), aName, aSyncDirectory);
}
int Access(sqlite3_vfs*, const char* aName, int aFlags, int* aOut) {
  return RealVfs()->xAccess(RealVfs(), aName, aFlags, aOut);
}
int FullPathname(sqlite3_vfs*, const char* aName, int aSize, char* aOut) {
  return RealVfs()->xFullPathname(RealVfs(), aName, aSize, aOut);
}
void* DlOpen(sqlite3_vfs*, const char* aName) { return RealVfs()->xDlOpen(RealVfs(), aName); }
void DlError(sqlite3_vfs*, int aSize, char* aOut) { RealVfs()->xDlError(RealVfs(), aSize, aOut); }
// A function that returns a pointer to a function, hence the nested declarator; the shape is the
// one xDlSym has in sqlite3_vfs.
void (*DlSym(sqlite3_vfs*, void* aLibrary, const char* aSymbol))(void) {
  return RealVfs()->xDlSym(RealVfs(), aLibrary, aSymbol);
}
void DlClose(sqlite3_vfs*, void* aLibrary) { RealVfs()->xDlClose(RealVfs(), aLibrary); }
int Randomness(sqlite3_vfs*, int aSize, char* aOut) { return RealVfs()->xRandomness(RealVfs(), aSize, aOut); }
int Sleep(sqlite3_vfs*, int aMicroseconds) { return RealVfs()->xSleep(RealVfs(), aMicroseconds); }
int CurrentTime(sqlite3_vfs*, double* aOut) { return RealVfs()->xCurrentTime(RealVfs(), aOut); }
int GetLastError(sqlite3_vfs*, int aSize, char* aOut) { return RealVfs()->xGetLastError(RealVfs(), aSize, aOut); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* aOut) { return RealVfs()->xCurrentTimeInt64(RealVfs(), aOut); }
int SetSystemCall(sqlite3_vfs*, const char* aName, sqlite3_syscall_ptr aCall) {
  return RealVfs()->xSetSystemCall(RealVfs(), aName, aCall);
}
sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs*, const char* aName) {
  return RealVfs()->xGetSystemCall(RealVfs(), aName);
}
const char* NextSystemCall(sqlite3_vfs*, const char* aName) { return RealVfs()->xNextSystemCall(RealVfs(), aName); }

// SQLite keeps this pointer rather than a copy, so the text has to outlive the registration.
constexpr const char* kName = "km-kept-log";

struct TLayer {
  sqlite3_vfs* Real = nullptr;
  sqlite3_vfs Vfs{};

  TLayer() {
    sqlite3_initialize();
    // Asked for by name, so that another layer registered as the default is not wrapped by
    // accident; the default serves where no "unix" exists.
    Real = sqlite3_vfs_find("unix");
    if (Real == nullptr) Real = sqlite3_vfs_find(nullptr);
    // The second field is the number of bytes SQLite allocates per file, enough for TFile, its
    // padding and the system layer's struct. The two nulls are the list link, which SQLite fills
    // in when registering, and the unused application data.
    Vfs = {3,
           static_cast<int>(kRealOffset) + Real->szOsFile,
           Real->mxPathname,
           nullptr,
           kName,
           nullptr,
           Open,
           Delete,
           Access,
           FullPathname,
           DlOpen,
           DlError,
           DlSym,
           DlClose,
           Randomness,
           Sleep,
           CurrentTime,
           GetLastError,
           CurrentTimeInt64,
           SetSystemCall,
           GetSystemCall,
           NextSystemCall};
    // The 0 keeps the system's layer the default, so databases opened without this layer's name
    // are unaffected. SQLite links Vfs itself into its list, so it must not move afterwards.
    sqlite3_vfs_register(&Vfs, 0);
  }
};

TLayer& Layer() {
  // A local static is built once even when threads race to the first call, and its address stays
  // fixed as the registration needs.
  static TLayer layer;
  return layer;
}

sqlite3_vfs* RealVfs() { return Layer().Real; }

}  // namespace

const char* KeptLogFilesName() { return Layer().Vfs.zName; }

bool KeepLogSizeAtClose(sqlite3* aHandle) {
  sqlite3_file* log = nullptr;
  // SQLite answers this request itself with the file object it uses for the journal or log.
  // Comparing pMethods shows that the object is a TFile before the cast below; a file that is not
  // open has a null there and fails the same test.
  if (sqlite3_file_control(aHandle, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || log == nullptr ||
      log->pMethods != &kMethods)
    return false;
  auto* file = reinterpret_cast<TFile*>(log);
  // Outside write-ahead mode the pointer leads to the rollback journal, which is opened without
  // SQLITE_OPEN_WAL and is refused here.
  if (!file->Log) return false;
  file->KeepSize = true;
  return true;
}

}  // namespace km
