#include "service/BackupRestoreUnit.h"

#include "base/DateUtils.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "model/JournalUnit.h"
#include "model/ScheduleHandoverUnit.h"
#include "model/SecretsStoreUnit.h"
#include "model/UserUnit.h"
#include "platform/ConfigurationFolder.h"
#include "platform/FolderSharing.h"
#include "platform/InstanceLock.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "service/RestorePlanUnit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace km {

namespace fs = std::filesystem;

KM_RESOURCESTRING(SRestoreLeftForNextStart,
                  "План восстановления \"%s\" и его рабочие папки оставлены на месте: следующий запуск программы "
                  "завершит восстановление или вернёт прежнюю конфигурацию");

namespace {

KM_RESOURCESTRING(SRestoreEntryTooLarge,
                  "Файл \"%s\" резервной копии \"%s\" больше допустимого: %s байт при наибольших %s");
KM_RESOURCESTRING(SRestoreEntrySizeUnknown, "Размер файла \"%s\" резервной копии \"%s\" не указан в архиве");
KM_RESOURCESTRING(SRestoreEntrySizeLies,
                  "Файл \"%s\" резервной копии \"%s\" распаковывается не в тот размер, что указан в архиве (%s байт)");
KM_RESOURCESTRING(SRestoreNoSpace,
                  "Для восстановления из резервной копии \"%s\" на диске папки \"%s\" нужно %s МБ, а свободно %s МБ "
                  "(%s МБ из них остаются в запасе для работы программы)");
KM_RESOURCESTRING(SRestoreMountInside,
                  "Папка \"%s\" — отдельный диск внутри папки \"%s\": восстановление переносит файлы только в "
                  "пределах одного диска");
KM_RESOURCESTRING(SRestoreFinishedAtStart,
                  "Восстановление конфигурации и баз данных из резервной копии от %s было прервано и завершено при "
                  "запуске");
KM_RESOURCESTRING(
    SRestorePutBackAtStart,
    "Восстановление конфигурации и баз данных из резервной копии от %s было прервано, и завершить его при "
    "запуске не удалось (%s): прежняя конфигурация возвращена на место");
KM_RESOURCESTRING(SRestoreOldFilesRemoved,
                  "При запуске удалены оставшиеся без плана рабочие папки прерванного восстановления с файлами "
                  "прежней конфигурации: %s");
KM_RESOURCESTRING(SRestoreCannotRecover,
                  "Восстановление конфигурации и баз данных из резервной копии было прервано, и при запуске его не "
                  "удалось ни завершить, ни отменить (%s). Файлы восстановления остались в папке \"%s\"; работа с ней "
                  "невозможна, пока администратор не разберёт их.");

constexpr const char* kMarkerName = "backup.info";
// The folder of the device databases and the journal.
constexpr const char* kDatabasesFolder = "databases";
// More entries than any installation has files is no backup of ours.
constexpr zip_uint64_t kMaxEntries = 1000000;
// What a file takes on a disk beyond its bytes, at most (its last block, its folder entry).
constexpr uint64_t kPerFileOverhead = 8192;

struct TZipCloser {
  void operator()(zip_t* aZip) const { zip_discard(aZip); }
};
using TZip = std::unique_ptr<zip_t, TZipCloser>;

TZip OpenArchive(const std::string& aFile) {
  int error = 0;
  zip_t* zip = zip_open(aFile.c_str(), ZIP_RDONLY, &error);
  if (!zip) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    std::string message = aFile + ": " + zip_error_strerror(&e);
    zip_error_fini(&e);
    throw std::runtime_error(message);
  }
  return TZip(zip);
}

bool IsSettingsFileName(std::string_view aName) {
  return aName.size() > 4 && SameText(aName.substr(aName.size() - 4), ".ini");
}

// A database with its logs; one set aside as damaged carries its time after the extension.
bool IsDatabaseFileName(std::string_view aName) {
  for (const char* tail : {".sqlite3", ".sqlite3-wal", ".sqlite3-shm", ".sqlite3-journal"})
    if (aName.ends_with(tail)) return true;
  return false;
}

// Where a restore never puts an archive's file: the lock a service meets the desktop on, the word
// it leaves the desktop on its schedules, and the restore's own work folders and plan.
bool IsReservedPath(const fs::path& aRelative) {
  return IsRestoreWorkPath(aRelative.generic_string()) || aRelative == XMVServiceLockFileName ||
         aRelative == ScheduleHandoverFileName;
}

// The mode a restored file is written with, as the program itself writes a file of its kind:
// settings may hold secrets and the key decrypts them.
mode_t PrivateModeOf(const std::string& aRelativePath) {
  if (IsSettingsFileName(aRelativePath) || aRelativePath == SecretsKeyFileName || aRelativePath == kMarkerName)
    return 0600;
  return IsDatabaseFileName(aRelativePath) ? 0640 : 0644;
}

// The largest an entry of its kind may unpack to: the bound a start reads settings with, the
// key's own size; anything else is bounded by its declared size alone.
std::optional<unsigned long long> LargestOfItsKind(const std::string& aRelativePath) {
  if (aRelativePath == SecretsKeyFileName) return SecretsKeySize;
  if (IsSettingsFileName(aRelativePath) || aRelativePath == kMarkerName) return MaxSettingsFileSize;
  return std::nullopt;
}

zip_stat_t StatEntry(zip_t* aZip, zip_uint64_t aIndex, const std::string& aArchive) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(aZip, aIndex, 0, &st) != 0) throw std::runtime_error(aArchive + ": " + zip_strerror(aZip));
  return st;
}

// An entry's bytes, at most aLimit of them (more raises).
std::string ReadEntry(zip_t* aZip, zip_uint64_t aIndex, const std::string& aArchive, zip_uint64_t aLimit) {
  const zip_stat_t st = StatEntry(aZip, aIndex, aArchive);
  if (!(st.valid & ZIP_STAT_SIZE) || st.size > aLimit)
    throw std::runtime_error(aArchive + ": " + (st.name ? st.name : "") + ": " + std::to_string(st.size));
  zip_file_t* entry = zip_fopen_index(aZip, aIndex, 0);
  if (!entry) throw std::runtime_error(aArchive + ": " + zip_strerror(aZip));
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(entry, zip_fclose);
  std::string data(static_cast<size_t>(st.size), '\0');
  const zip_int64_t n = st.size == 0 ? 0 : zip_fread(entry, data.data(), st.size);
  if (n < 0) throw std::runtime_error(aArchive + ": " + zip_file_strerror(entry));
  if (static_cast<zip_uint64_t>(n) != st.size) throw std::runtime_error(aArchive + ": " + zip_strerror(aZip));
  return data;
}

// Unpacks one entry into aTarget, never past the size the archive declares for it: an entry that
// inflates to more is refused before its surplus is written.
void ExtractEntry(zip_t* aZip, const std::string& aArchive, zip_uint64_t aIndex, const std::string& aEntry,
                  zip_uint64_t aDeclared, const std::string& aTarget, mode_t aMode) {
  zip_file_t* entry = zip_fopen_index(aZip, aIndex, 0);
  if (!entry) throw std::runtime_error(aArchive + ": " + zip_strerror(aZip));
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(entry, zip_fclose);
  const int fd = ::open(aTarget.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, aMode);
  if (fd < 0) RaiseRestoreError(aTarget);
  struct TFd {
    int Fd;
    ~TFd() { ::close(Fd); }
  } file{fd};
  if (fchmod(fd, aMode) != 0) RaiseRestoreError(aTarget);  // whatever the umask
  char buffer[64 * 1024];
  zip_uint64_t total = 0;
  for (;;) {
    // One byte more than is left tells an entry that goes on past its size.
    const zip_uint64_t want = std::min<zip_uint64_t>(sizeof buffer, aDeclared - total + 1);
    const zip_int64_t n = zip_fread(entry, buffer, want);
    if (n < 0) throw std::runtime_error(aArchive + ": " + aEntry + ": " + zip_file_strerror(entry));
    if (n == 0) break;
    total += static_cast<zip_uint64_t>(n);
    if (total > aDeclared)
      throw std::runtime_error(LoadResStringFormat(SRestoreEntrySizeLies, {aEntry, aArchive, aDeclared}));
    WriteRestoreFile(fd, std::string_view(buffer, static_cast<size_t>(n)), aTarget);
  }
  if (total != aDeclared)
    throw std::runtime_error(LoadResStringFormat(SRestoreEntrySizeLies, {aEntry, aArchive, aDeclared}));
  if (::fsync(fd) != 0) RaiseRestoreError(aTarget);
}

// False when there is no key or the value was altered or protected under another key.
bool Decrypts(const TSecretsStore* aStore, const std::string& aValue) {
  if (!aStore) return false;
  try {
    aStore->Unprotect(aValue);
    return true;
  } catch (const ESecretsStoreError&) {
    return false;
  }
}

// The file names a file of the archive replaces: a database's logs belong to the database it
// replaces (a log left beside another database would be read into it).
std::vector<std::string> ReplacedNames(const std::string& aRelative) {
  if (!IsDatabaseFileName(aRelative)) return {aRelative};
  return {aRelative, aRelative + "-wal", aRelative + "-shm", aRelative + "-journal"};
}

// What an unpacked folder holds, parents before what they hold.
struct TUnpacked {
  std::string Relative;
  bool Directory;
};

std::vector<TUnpacked> ListUnpacked(const fs::path& aFolder) {
  std::vector<TUnpacked> items;
  for (auto it = fs::recursive_directory_iterator(aFolder); it != fs::recursive_directory_iterator(); ++it)
    items.push_back({it->path().lexically_relative(aFolder).generic_string(), it->is_directory() && !it->is_symlink()});
  return items;
}

// The files of the configuration folder of the kinds a backup holds, which a restore replaces
// whether the archive has them or not. Links to folders are not followed, as the backup follows
// none: what lies behind them was not saved. The databases' folder is where the program keeps its
// databases, also when it is a link.
void ListReplacedFiles(const fs::path& aFolder, const fs::path& aRelative, bool aKey,
                       std::vector<std::string>& aFiles) {
  for (const auto& entry : fs::directory_iterator(aFolder)) {
    const std::string name = entry.path().filename().string();
    const fs::path relative = aRelative / name;
    if (IsReservedPath(relative)) continue;
    const bool top = aRelative.empty();
    if (entry.is_directory() && (!entry.is_symlink() || (top && name == kDatabasesFolder))) {
      ListReplacedFiles(entry.path(), relative, aKey, aFiles);
      continue;
    }
    if (IsSettingsFileName(name) || (top && name == kMarkerName) || (top && aKey && name == SecretsKeyFileName) ||
        (aRelative == kDatabasesFolder && IsDatabaseFileName(name)))
      aFiles.push_back(relative.generic_string());
  }
}

// The mounts a restore of aFolder works on: the folder's own ("."), and each top-level folder of
// it (or link to a folder) among aTouched that lies on another mount. A rename between two mounts
// fails even where both are one disk (a bind mount), so each gets work folders of its own; a
// mount the restore puts nothing into and takes nothing from (a small, full or read-only one of
// the administrator's) gets none, and nothing on it can refuse the restore.
std::vector<std::string> FileSystemAreas(const fs::path& aFolder, const std::set<std::string>& aTouched) {
  std::vector<std::string> areas{"."};
  const uint64_t root = RestoreMountOf(aFolder.string());
  for (const std::string& name : aTouched) {
    const fs::path path = aFolder / name;
    if (IsRestoreWorkPath(name) || !IsRestoreFolder(path.string())) continue;
    if (RestoreMountOf(path.string()) != root) areas.push_back(name);
  }
  return areas;
}

// The top-level folder aRelative lies in; nothing for a file at the top.
std::optional<std::string> TopFolderOf(const std::string& aRelative) {
  const size_t slash = aRelative.find('/');
  if (slash == std::string::npos) return std::nullopt;
  return aRelative.substr(0, slash);
}

std::string InArea(const std::string& aArea, const std::string& aInside) {
  return aArea == "." ? aInside : aArea + "/" + aInside;
}

// A new empty work folder inside aArea of aFolder, on that area's file system, so that a rename
// moves a file between them whatever is mounted where; returned relative to aFolder.
std::string MakeWorkFolder(const fs::path& aFolder, const std::string& aArea, const std::string& aTag) {
  std::string pattern =
      (aFolder / InArea(aArea, std::string(BackupRestoreWorkFolderPrefix) + aTag + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) RaiseRestoreError(pattern);
  // Another member of the folder's group may have to finish or clear it.
  ShareFolderLikeItsParent(pattern);
  return fs::path(pattern).lexically_relative(aFolder).generic_string();
}

void SyncFolderTree(const fs::path& aFolder) {
  std::vector<fs::path> folders{aFolder, aFolder.parent_path()};
  for (auto it = fs::recursive_directory_iterator(aFolder); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_directory() && !it->is_symlink()) folders.push_back(it->path());
  for (const fs::path& folder : folders) SyncRestoreFolder(folder.string());
}

std::string Megabytes(uint64_t aBytes) { return std::to_string((aBytes + (1 << 20) - 1) >> 20); }

}  // namespace

// The work folders this restore made, each held with an flock while the restore may use it.
struct TBackupRestore::TWorkLocks {
  std::vector<int> Descriptors;
  void Lock(const std::string& aFolder) {
    const int fd = open(aFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) RaiseRestoreError(aFolder);
    Descriptors.push_back(fd);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) RaiseRestoreError(aFolder);
  }
  ~TWorkLocks() {
    for (const int fd : Descriptors) close(fd);
  }
};

TBackupRestore::TBackupRestore(std::string aBackupFile)
    : FBackupFile(std::move(aBackupFile)), FConfigFolder(TBackupThread::ConfigFolder()) {
  TZip zip = OpenArchive(FBackupFile);
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count < 0 || static_cast<zip_uint64_t>(count) > kMaxEntries)
    throw std::runtime_error(FBackupFile + ": " + std::to_string(count));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = zip_get_name(zip.get(), i, ZIP_FL_ENC_GUESS);
    if (!raw) throw std::runtime_error(FBackupFile + ": " + zip_strerror(zip.get()));
    std::string name = raw;
    // A folder entry ends with a delimiter; the rest of its name is checked as any other.
    bool directory = false;
    while (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
      name.pop_back();
      directory = true;
    }
    // Raises with the entry's name for absolute paths, drives, ".." and empty parts.
    const std::string target = BackupEntryFileName(FConfigFolder, directory && name.empty() ? raw : name);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip.get(), i, 0, &system, &attributes) != 0)
      throw std::runtime_error(FBackupFile + ": " + zip_strerror(zip.get()));
    const mode_t mode = static_cast<mode_t>(attributes >> 16);
    if (system == ZIP_OPSYS_UNIX && (mode & S_IFMT) != 0 && !S_ISREG(mode) && !S_ISDIR(mode))
      throw std::runtime_error(LoadResStringFormat(SBackupEntryNameUnsafe, {raw}));
    if (system == ZIP_OPSYS_UNIX && S_ISDIR(mode)) directory = true;
    const fs::path relative = fs::path(target).lexically_relative(FConfigFolder);
    if (IsReservedPath(relative)) continue;
    const std::string path = relative.generic_string();
    const zip_stat_t st = StatEntry(zip.get(), i, FBackupFile);
    if (!directory && !(st.valid & ZIP_STAT_SIZE))
      throw std::runtime_error(LoadResStringFormat(SRestoreEntrySizeUnknown, {path, FBackupFile}));
    const unsigned long long size = directory ? 0 : st.size;
    if (const std::optional<unsigned long long> largest = LargestOfItsKind(path); !directory && largest) {
      // A key of another size would make every stored secret unreadable after the restore.
      if (path == SecretsKeyFileName ? size != *largest : size > *largest)
        throw std::runtime_error(LoadResStringFormat(SRestoreEntryTooLarge, {path, FBackupFile, size, *largest}));
    }
    if (!directory && path == SecretsKeyFileName) FHoldsSecretsKey = true;
    FEntries.push_back({i, path, directory, size});
  }
}

TBackupRestore::~TBackupRestore() { RemoveWorkFolders(); }

std::vector<std::string> TBackupRestore::EntryPaths() const {
  std::vector<std::string> paths;
  for (const TEntry& entry : FEntries) paths.push_back(entry.RelativePath);
  return paths;
}

std::vector<std::string> TBackupRestore::SecretsToEnterAgain() const {
  TZip zip = OpenArchive(FBackupFile);
  std::unique_ptr<TSecretsStore> store;
  for (const TEntry& entry : FEntries) {
    if (entry.Directory || entry.RelativePath != SecretsKeyFileName) continue;
    const std::string bytes = ReadEntry(zip.get(), entry.Index, FBackupFile, SecretsKeySize);
    std::array<uint8_t, SecretsKeySize> key{};
    if (bytes.size() != key.size()) continue;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    store = std::make_unique<TSecretsStore>(key);  // the last of the same name is the one unpacked
  }
  const std::string machineKey = IncludeTrailingPathDelimiter(FConfigFolder) + SecretsKeyFileName;
  if (!store && ::access(machineKey.c_str(), F_OK) == 0) {
    try {
      store = std::make_unique<TSecretsStore>(machineKey);
    } catch (const ESecretsStoreError&) {
      // A damaged key decrypts nothing: every stored secret is then to be entered again.
    }
  }
  std::vector<std::string> lost;
  for (const TEntry& entry : FEntries) {
    if (entry.Directory || !IsSettingsFileName(entry.RelativePath)) continue;
    TMemIniFile ini;
    try {
      ini.SetStrings(ReadEntry(zip.get(), entry.Index, FBackupFile, MaxSettingsFileSize));
    } catch (const std::runtime_error&) {
      continue;  // a settings file that big is not read at the start either
    }
    for (const std::string& section : ini.ReadSections())
      for (const std::string& key : ini.ReadSection(section)) {
        const std::string value = ini.ReadString(section, key, "");
        if (TSecretsStore::IsProtected(value) && !Decrypts(store.get(), value))
          lost.push_back(entry.RelativePath + " [" + section + "] " + key);
      }
  }
  return lost;
}

const TBackupRestore::TArea& TBackupRestore::AreaOf(const std::string& aRelativePath, std::string& aInside) const {
  const size_t slash = aRelativePath.find('/');
  if (slash != std::string::npos)
    for (const TArea& area : FAreas)
      if (area.Name != "." && aRelativePath.compare(0, slash, area.Name) == 0 && slash == area.Name.size()) {
        aInside = aRelativePath.substr(slash + 1);
        return area;
      }
  aInside = aRelativePath;
  return FAreas.front();
}

void TBackupRestore::CheckFreeSpace() const {
  std::vector<uint64_t> needed(FAreas.size(), 0);
  for (const TEntry& entry : FEntries) {
    std::string inside;
    const TArea& area = AreaOf(entry.RelativePath, inside);
    uint64_t& sum = needed[static_cast<size_t>(&area - FAreas.data())];
    sum += kPerFileOverhead + std::min<uint64_t>(entry.Size, UINT64_MAX / 4);
    sum = std::min<uint64_t>(sum, UINT64_MAX / 4);
  }
  for (size_t i = 0; i < FAreas.size(); ++i) {
    const std::string folder =
        FAreas[i].Name == "." ? FConfigFolder : (fs::path(FConfigFolder) / FAreas[i].Name).string();
    struct statvfs vfs {};
    if (statvfs(folder.c_str(), &vfs) != 0) RaiseRestoreError(folder);
    const uint64_t free = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (needed[i] + FreeSpaceMargin > free)
      throw std::runtime_error(LoadResStringFormat(
          SRestoreNoSpace, {FBackupFile, folder, Megabytes(needed[i]), Megabytes(free), Megabytes(FreeSpaceMargin)}));
  }
}

void TBackupRestore::CheckOneMountPerArea(const std::vector<std::string>& aFiles) const {
  std::map<std::string, uint64_t> mounts;  // by folder, each asked once
  const auto mountOf = [&](const fs::path& aFolder) {
    const auto [it, added] = mounts.try_emplace(aFolder.string(), 0);
    if (added) it->second = RestoreMountOf(aFolder.string());
    return it->second;
  };
  for (const std::string& file : aFiles) {
    std::string inside;
    const TArea& area = AreaOf(file, inside);
    const fs::path areaFolder = area.Name == "." ? fs::path(FConfigFolder) : fs::path(FConfigFolder) / area.Name;
    // The folder the file is moved out of or into, or the nearest of its parents that exists: the
    // restore makes the others on the area's mount.
    fs::path folder = (fs::path(FConfigFolder) / file).parent_path();
    while (folder != areaFolder && !IsRestoreFolder(folder.string())) folder = folder.parent_path();
    if (mountOf(folder) != mountOf(areaFolder))
      throw std::runtime_error(LoadResStringFormat(SRestoreMountInside, {folder.string(), areaFolder.string()}));
  }
}

void TBackupRestore::Extract() {
  if (!FAreas.empty()) throw std::logic_error("the archive is unpacked already");
  fs::create_directories(FConfigFolder);
  // Every check that can refuse the restore runs here, while the system still runs: the mounts it
  // touches, the room on each, and work folders for the unpacked files and for those they replace
  // on each (a mount that may not be written refuses it now, not after the system has stopped).
  std::set<std::string> touched;
  std::vector<std::string> replaced;
  ListReplacedFiles(FConfigFolder, {}, FHoldsSecretsKey, replaced);
  for (const std::string& file : replaced)
    if (const std::optional<std::string> top = TopFolderOf(file)) touched.insert(*top);
  for (const TEntry& entry : FEntries)
    if (const std::optional<std::string> top = TopFolderOf(entry.RelativePath)) touched.insert(*top);
  for (const std::string& name : FileSystemAreas(FConfigFolder, touched)) FAreas.push_back({name, {}, {}});
  std::vector<std::string> moved = replaced;
  for (const TEntry& entry : FEntries)
    if (!entry.Directory) moved.push_back(entry.RelativePath);
  CheckOneMountPerArea(moved);
  FLocks = std::make_unique<TWorkLocks>();
  try {
    CheckFreeSpace();
    for (TArea& area : FAreas) {
      area.Unpacked = MakeWorkFolder(FConfigFolder, area.Name, "new");
      FLocks->Lock((fs::path(FConfigFolder) / area.Unpacked).string());
      area.Aside = MakeWorkFolder(FConfigFolder, area.Name, "old");
      FLocks->Lock((fs::path(FConfigFolder) / area.Aside).string());
    }
    ExtractEntries();
    // Every file is synced as it is written; its folder entries now too, before any move.
    for (const TArea& area : FAreas) {
      SyncFolderTree(fs::path(FConfigFolder) / area.Unpacked);
      SyncFolderTree(fs::path(FConfigFolder) / area.Aside);
    }
  } catch (...) {
    RemoveWorkFolders();
    throw;
  }
}

void TBackupRestore::RemoveWorkFolders() {
  for (const TArea& area : FAreas)
    for (const std::string& folder : {area.Unpacked, area.Aside}) {
      std::error_code ignored;  // a leftover work folder is removed by the next start
      if (!folder.empty()) fs::remove_all(fs::path(FConfigFolder) / folder, ignored);
    }
  FAreas.clear();
  FLocks.reset();
}

void TBackupRestore::KeepWorkFolders() {
  FAreas.clear();
  FLocks.reset();
}

void TBackupRestore::ExtractEntries() {
  TZip zip = OpenArchive(FBackupFile);
  for (const TEntry& entry : FEntries) {
    std::string inside;
    const TArea& area = AreaOf(entry.RelativePath, inside);
    const fs::path unpacked = fs::path(FConfigFolder) / area.Unpacked;
    const fs::path target = unpacked / inside;
    if (entry.Directory || inside.empty()) {
      if (!inside.empty()) fs::create_directories(target);
      continue;
    }
    fs::create_directories(target.parent_path());
    // A second entry of the same name replaces the first, as unpacking over a folder would.
    std::error_code ignored;
    fs::remove(target, ignored);
    const mode_t mode = FileModeIn((fs::path(FConfigFolder) / area.Name).string(), PrivateModeOf(entry.RelativePath));
    ExtractEntry(zip.get(), FBackupFile, entry.Index, entry.RelativePath, entry.Size, target.string(), mode);
  }
  // Folders made below the work folders are the group's too, so another member can clear them.
  for (const TArea& area : FAreas) {
    const fs::path unpacked = fs::path(FConfigFolder) / area.Unpacked;
    for (auto it = fs::recursive_directory_iterator(unpacked); it != fs::recursive_directory_iterator(); ++it)
      if (it->is_directory() && !it->is_symlink()) ShareFolderLikeItsParent(it->path().string());
  }
}

TRestorePlan TBackupRestore::MakePlan() const {
  const fs::path folder(FConfigFolder);
  TRestorePlan plan;
  for (const TArea& area : FAreas) plan.WorkFolders.push_back({area.Name, area.Unpacked, area.Aside});
  std::set<std::string> asideFiles, madeFolders;
  const auto setAside = [&](const std::string& aFile) {
    std::string inside;
    const TArea& area = AreaOf(aFile, inside);
    plan.Steps.push_back({TRestorePlan::TKind::MoveAside, aFile, area.Aside + "/" + inside});
    asideFiles.insert(aFile);
  };
  std::vector<std::string> outgoing;
  ListReplacedFiles(folder, {}, FHoldsSecretsKey, outgoing);
  for (const std::string& file : outgoing) setAside(file);
  // A folder the archive needs that the configuration lacks, its parents first.
  const std::function<void(const std::string&)> makeFolder = [&](const std::string& aFolder) {
    if (aFolder.empty() || madeFolders.contains(aFolder) || IsRestoreFolder(folder / aFolder)) return;
    makeFolder(fs::path(aFolder).parent_path().generic_string());
    plan.Steps.push_back({TRestorePlan::TKind::MakeFolder, {}, aFolder});
    madeFolders.insert(aFolder);
  };
  for (const TArea& area : FAreas)
    for (const TUnpacked& item : ListUnpacked(folder / area.Unpacked)) {
      const std::string target = InArea(area.Name, item.Relative);
      if (item.Directory) {
        makeFolder(target);
        continue;
      }
      makeFolder(fs::path(target).parent_path().generic_string());
      // A file still where this one goes (reached through a link to a folder) steps aside too.
      for (const std::string& name : ReplacedNames(target))
        if (!asideFiles.contains(name) && RestorePathExists(folder / name) && !IsRestoreFolder(folder / name))
          setAside(name);
      plan.Steps.push_back({TRestorePlan::TKind::MoveIn, area.Unpacked + "/" + item.Relative, target});
    }
  return plan;
}

void TBackupRestore::Swap(int64_t aBackupTimestamp, const std::string& aUser) {
  if (FAreas.empty()) throw std::logic_error("the archive is not unpacked");
  TRestorePlan plan = MakePlan();
  plan.BackupTimestamp = aBackupTimestamp;
  plan.User = aUser;
  // From the moment the plan may be on disk, a failure leaves either the old configuration whole
  // and no plan, or the plan with every work folder it names for the next start: never a plan
  // whose folders are gone, which no start could carry out.
  try {
    plan.WriteMarker(FConfigFolder);
    plan.RunForward(FConfigFolder);
    plan.RemoveEmptiedFolders(FConfigFolder);
    plan.SyncTouchedFolders(FConfigFolder);
  } catch (const std::exception&) {
    FailSwap(plan, std::current_exception());
  }
  FMoveCount = 0;
  for (const TRestorePlan::TStep& step : plan.Steps) FMoveCount += step.Kind != TRestorePlan::TKind::MakeFolder;
  // The plan goes before its work folders: a start that found the plan without them could not
  // tell what was done.
  try {
    TRestorePlan::RemoveMarker(FConfigFolder);
  } catch (const std::exception&) {
    if (RestorePathExists((fs::path(FConfigFolder) / TRestorePlan::MarkerName).string()))
      FailSwap(plan, std::current_exception());
    // Removed, but its removal may not outlast a power loss: the work folders stay, for the plan
    // should it come back; else the next start removes them and journals what they held.
    KeepWorkFolders();
    return;
  }
  RemoveWorkFolders();
}

void TBackupRestore::FailSwap(const TRestorePlan& aPlan, std::exception_ptr aError) {
  const TRestorePlan::TAssessment state = aPlan.Assess(FConfigFolder);
  std::string errors = JoinStrings(state.Problems, "; ");
  bool undone = state.Backward && aPlan.RunBackward(FConfigFolder, state.Done, errors);
  if (undone) {
    try {
      aPlan.SyncTouchedFolders(FConfigFolder);
      TRestorePlan::RemoveMarker(FConfigFolder);
    } catch (const std::exception& e) {
      errors = e.what();
      undone = false;
    }
  }
  // The old configuration is whole and no plan is left: the work folders go with this object.
  if (undone) std::rethrow_exception(aError);
  std::string what;
  try {
    std::rethrow_exception(aError);
  } catch (const std::exception& e) {
    what = e.what();
  }
  KeepWorkFolders();
  throw std::runtime_error(
      what + "\n" + errors + "\n" +
      LoadResStringFormat(SRestoreLeftForNextStart, {(fs::path(FConfigFolder) / TRestorePlan::MarkerName).string()}));
}

// ---------------------------------------------------------------------------------------------
// A restore cut short

namespace {

std::mutex gRecoveryLock;
std::optional<TRestoreRecovery> gRecoveryToJournal;

// A folder a restore made with mkdtemp: ".restore-new-" or ".restore-old-" and six characters of
// mkdtemp's.
bool IsWorkFolderName(std::string_view aName) {
  constexpr size_t kRandom = 6;
  if (!aName.starts_with(".restore-new-") && !aName.starts_with(".restore-old-")) return false;
  const std::string_view random = aName.substr(std::string_view(".restore-new-").size());
  return random.size() == kRandom &&
         std::all_of(random.begin(), random.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

bool IsRealFolder(const fs::directory_entry& aEntry) {
  std::error_code ec;
  return aEntry.is_directory(ec) && !aEntry.is_symlink(ec);
}

// What a restore leaves in aFolder and nothing else: its plan, and its work folders at the top and
// one folder down (those of a top-level folder on a mount of its own), relative to aFolder. A file
// or folder of the administrator's named alike is not the restore's.
std::vector<std::string> RestoreLeftovers(const fs::path& aFolder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(aFolder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == TRestorePlan::MarkerName || (IsWorkFolderName(name) && IsRealFolder(entry))) {
      found.push_back(name);
      continue;
    }
    if (!IsRealFolder(entry)) continue;
    std::error_code inner;
    for (const auto& below : fs::directory_iterator(entry.path(), inner))
      if (IsWorkFolderName(below.path().filename().string()) && IsRealFolder(below))
        found.push_back(name + "/" + below.path().filename().string());
  }
  return found;
}

// The files a folder of old files still holds, as "<folder>" (<count>: <file>, ...), the first
// few named; empty when it holds none.
std::string OldFilesHeld(const fs::path& aFolder, const std::string& aLeftover) {
  constexpr size_t kNamed = 20;
  std::vector<std::string> files;
  size_t count = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(aFolder / aLeftover, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (IsRealFolder(*it)) continue;
    if (++count <= kNamed) files.push_back(it->path().lexically_relative(aFolder / aLeftover).generic_string());
  }
  if (count == 0) return {};
  if (count > kNamed) files.push_back("…");
  return "\"" + (aFolder / aLeftover).string() + "\" (" + std::to_string(count) + ": " + JoinStrings(files, ", ") + ")";
}

// Removes the leftovers of a restore cut while it unpacked, or after its plan was removed; a
// work folder a live restore holds (its flock) is its own. Old files that go with them are told.
void ClearLeftovers(const fs::path& aFolder, const std::vector<std::string>& aLeftovers,
                    std::vector<std::string>& aOldFilesRemoved) {
  for (const std::string& leftover : aLeftovers) {
    const fs::path path = aFolder / leftover;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    if (fs::path(leftover).filename().string().starts_with(".restore-old-"))
      if (std::string held = OldFilesHeld(aFolder, leftover); !held.empty())
        aOldFilesRemoved.push_back(std::move(held));
    std::error_code ignored;
    fs::remove_all(path, ignored);
    if (fd >= 0) close(fd);
  }
}

std::string ReadMarker(const fs::path& aFile) { return ReadFileToString(aFile.string(), TRestorePlan::MaxMarkerSize); }

// Carries the plan out where the files account for every step, else undoes it where they account
// for every old file, else touches nothing.
TRestoreRecovery CarryOut(const fs::path& aFolder, const TRestorePlan& aPlan) {
  TRestoreRecovery recovery;
  recovery.BackupTimestamp = aPlan.BackupTimestamp;
  recovery.User = aPlan.User;
  const std::string folder = aFolder.string();
  TRestorePlan::TAssessment state = aPlan.Assess(folder);
  if (state.Forward) {
    try {
      aPlan.RunForward(folder);
      recovery.Outcome = TRestoreRecovery::TOutcome::Finished;
    } catch (const std::exception& e) {
      recovery.Reason = e.what();
      state = aPlan.Assess(folder);
    }
  } else {
    recovery.Reason = JoinStrings(state.Problems, "; ");
  }
  if (recovery.Outcome != TRestoreRecovery::TOutcome::Finished) {
    std::string errors = state.Backward ? std::string() : JoinStrings(state.Problems, "; ");
    if (!state.Backward || !aPlan.RunBackward(folder, state.Done, errors)) {
      recovery.Outcome = TRestoreRecovery::TOutcome::Refused;
      if (!errors.empty() && errors != recovery.Reason) recovery.Reason += "; " + errors;
      recovery.Folder = folder;
      return recovery;
    }
    recovery.Outcome = TRestoreRecovery::TOutcome::PutBack;
  }
  if (recovery.Outcome == TRestoreRecovery::TOutcome::Finished) aPlan.RemoveEmptiedFolders(folder);
  aPlan.SyncTouchedFolders(folder);
  TRestorePlan::RemoveMarker(folder);
  aPlan.RemoveWorkFolders(folder);
  return recovery;
}

TRestoreRecovery Recover(const fs::path& aFolder, const std::vector<std::string>& aLeftovers) {
  const fs::path marker = aFolder / TRestorePlan::MarkerName;
  TRestoreRecovery refused;
  refused.Outcome = TRestoreRecovery::TOutcome::Refused;
  refused.Folder = aFolder.string();
  std::optional<TRestorePlan> plan;
  if (RestorePathExists(marker)) {
    try {
      plan = TRestorePlan::Parse(ReadMarker(marker));
    } catch (const std::exception& e) {
      // Damaged after its moves began, perhaps: nothing is touched that the plan may still need.
      refused.Reason = e.what();
      return refused;
    }
  }
  // No plan, or one cut while it was written: not a file was moved.
  if (!plan) {
    TRestoreRecovery cleared{TRestoreRecovery::TOutcome::Cleared};
    ClearLeftovers(aFolder, aLeftovers, cleared.OldFilesRemoved);
    return cleared;
  }
  try {
    TRestoreRecovery recovery = CarryOut(aFolder, *plan);
    if (recovery.Outcome != TRestoreRecovery::TOutcome::Refused)
      ClearLeftovers(aFolder, RestoreLeftovers(aFolder), recovery.OldFilesRemoved);
    return recovery;
  } catch (const std::exception& e) {
    refused.Reason = e.what();
    return refused;
  }
}

}  // namespace

TRestoreRecovery RecoverInterruptedRestore() {
  TRestoreRecovery recovery;
  std::string name;
  try {
    name = ConfigurationDirectoryName();
  } catch (const std::runtime_error&) {
    return recovery;  // no folder to look at: the start says so itself
  }
  try {
    const fs::path folder = name;
    if (!IsRestoreFolder(folder)) return recovery;
    const std::vector<std::string> leftovers = RestoreLeftovers(folder);
    if (leftovers.empty()) return recovery;
    // A service on the folder, or the desktop program restoring it, has it: that program saw to
    // it at its own start or is restoring now.
    TInstanceLock lock((folder / XMVServiceLockFileName).string(), XMVServiceLockPatience);
    if (lock.Locked()) {
      recovery = Recover(folder, leftovers);
    } else if (lock.ErrorCode() != EWOULDBLOCK && RestorePathExists(folder / TRestorePlan::MarkerName)) {
      // A plan this process cannot carry out (a folder it may not write): nothing may run on it.
      recovery = {TRestoreRecovery::TOutcome::Refused, 0, {}, lock.Error(), name};
    }
  } catch (const std::exception& e) {
    recovery = {TRestoreRecovery::TOutcome::Refused, 0, {}, e.what(), name};
  }
  std::lock_guard lock(gRecoveryLock);
  gRecoveryToJournal = recovery;
  return recovery;
}

std::string RestoreRecoveryText(const TRestoreRecovery& aRecovery) {
  const std::string when =
      FormatDateTime("dd.mm.yyyy hh:nn", UnixMsToLocalDateTime(aRecovery.BackupTimestamp * int64_t(1000)));
  switch (aRecovery.Outcome) {
    case TRestoreRecovery::TOutcome::Finished: return LoadResStringFormat(SRestoreFinishedAtStart, {when});
    case TRestoreRecovery::TOutcome::PutBack:
      return LoadResStringFormat(SRestorePutBackAtStart, {when, aRecovery.Reason});
    case TRestoreRecovery::TOutcome::Refused:
      return LoadResStringFormat(SRestoreCannotRecover, {aRecovery.Reason, aRecovery.Folder});
    case TRestoreRecovery::TOutcome::None:
    case TRestoreRecovery::TOutcome::Cleared: break;
  }
  return {};
}

std::string RestoreOldFilesRemovedText(const TRestoreRecovery& aRecovery) {
  if (aRecovery.OldFilesRemoved.empty()) return {};
  return LoadResStringFormat(SRestoreOldFilesRemoved, {JoinStrings(aRecovery.OldFilesRemoved, "; ")});
}

void JournalRestoreRecovery() {
  std::optional<TRestoreRecovery> recovery;
  {
    std::lock_guard lock(gRecoveryLock);
    recovery.swap(gRecoveryToJournal);
  }
  if (!recovery || !Journal) return;
  TUserPtr user;
  if (const std::optional<TGUID> guid = TryStringToGUID(recovery->User)) user = FindUserByGUID(*guid);
  if (const std::string text = RestoreRecoveryText(*recovery); !text.empty()) {
    const bool finished = recovery->Outcome == TRestoreRecovery::TOutcome::Finished;
    Journal->AddEntry(text, finished ? TJournalEntry::TSeverity::Warning : TJournalEntry::TSeverity::Error, user.get());
  }
  if (const std::string text = RestoreOldFilesRemovedText(*recovery); !text.empty())
    Journal->AddEntry(text, TJournalEntry::TSeverity::Warning, nullptr);
}

bool ReadRestoreMarker(bool& aElsewhere) {
  aElsewhere = false;
  const std::string marker = IncludeTrailingPathDelimiter(TBackupThread::ConfigFolder()) + kMarkerName;
  std::error_code ec;
  if (!fs::exists(marker, ec)) return false;
  try {
    TMemIniFile ini(marker);
    TBackupThread::TBackupInfo info;
    if (TBackupThread::ExtractBackupInfo(ini, info)) {
      bool otherSystem = false, otherPlatform = false;
      CompareBackupOrigin(info, otherSystem, otherPlatform);
      aElsewhere = otherSystem || otherPlatform;
    }
  } catch (const std::exception&) {
    // An unreadable marker tells nothing of the backup's origin; it is consumed all the same.
  }
  fs::remove(marker, ec);
  return true;
}

void CompareBackupOrigin(const TBackupThread::TBackupInfo& aInfo, bool& aOtherSystem, bool& aOtherPlatform) {
  const TBackupThread::TBackupInfo current = TBackupThread::CurrentBackupInfo();
  aOtherSystem = aInfo.OSVersionString != current.OSVersionString;
  aOtherPlatform = aInfo.Platform != current.Platform;
}

// The English twins of this module's texts.
void RegisterBackupRestoreTexts() {
  AddEnglishResourceStrings({
      {&SRestoreLeftForNextStart,
       "The restore's plan \"%s\" and its work folders are left in place: the next start of the program finishes "
       "the restore or puts the previous configuration back"},
      {&SRestorePlanDamaged, "The restore plan \"%s\" is damaged or names paths outside its folders"},
      {&SRestoreEntryTooLarge, "The file \"%s\" of the backup \"%s\" is larger than allowed: %s bytes, at most %s"},
      {&SRestoreEntrySizeUnknown, "The archive does not give the size of the file \"%s\" of the backup \"%s\""},
      {&SRestoreEntrySizeLies,
       "The file \"%s\" of the backup \"%s\" does not unpack to the size the archive gives (%s bytes)"},
      {&SRestoreNoSpace,
       "Restoring from the backup \"%s\" needs, on the disk of the folder \"%s\", %s MB, and %s MB are free (%s MB "
       "of them are kept for the program's work)"},
      {&SRestoreMountInside,
       "The folder \"%s\" is a mount of its own inside the folder \"%s\": a restore moves files within one mount "
       "only"},
      {&SRestoreFinishedAtStart,
       "The restore of the configuration and databases from the backup of %s was cut short and has been finished at "
       "the start"},
      {&SRestorePutBackAtStart,
       "The restore of the configuration and databases from the backup of %s was cut short and could not be finished "
       "at the start (%s): the previous configuration was put back"},
      {&SRestoreOldFilesRemoved,
       "At the start, work folders a restore cut short left without its plan were removed with files of the "
       "previous configuration: %s"},
      {&SRestoreWorkFolderMissing, "the restore's work folder \"%s\" is missing"},
      {&SRestoreFileLost, "the file \"%s\" is neither in its place nor in \"%s\""},
      {&SRestoreFileInTheWay, "\"%s\" holds a file the restore did not put there"},
      {&SRestoreStepsOutOfOrder, "the plan's step for \"%s\" is done while the one before it, for \"%s\", is not"},
      {&SRestoreCannotRecover,
       "A restore of the configuration and databases from a backup was cut short, and at the start it could neither "
       "be finished nor undone (%s). The restore's files remain in the folder \"%s\"; nothing can work with it until "
       "an administrator has sorted them out."},
  });
}

}  // namespace km
