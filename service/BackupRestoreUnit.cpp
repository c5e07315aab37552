#include "service/BackupRestoreUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "model/SecretsStoreUnit.h"
#include "platform/ConfigurationFolder.h"
#include "platform/XMVServiceUtilityUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace km {

namespace fs = std::filesystem;

KM_RESOURCESTRING(SRestoreFilesLeftAside,
                  "Файлы прежней конфигурации, которые не удалось вернуть на место, остались в папке \"%s\"");

namespace {

constexpr const char* kMarkerName = "backup.info";
// The folder of the device databases and the journal.
constexpr const char* kDatabasesFolder = "databases";
// More entries than any installation has files is no backup of ours.
constexpr zip_uint64_t kMaxEntries = 1000000;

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

[[noreturn]] void RaiseSystemError(const std::string& aWhat) {
  throw std::runtime_error(aWhat + ": " + std::strerror(errno));
}

// A new empty work folder inside aFolder: on the folder's own file system, so that a rename moves
// a file between them whatever is mounted where.
std::string WorkFolder(const std::string& aFolder, const std::string& aTag) {
  std::string pattern = (fs::path(aFolder) / (std::string(BackupRestoreWorkFolderPrefix) + aTag + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) RaiseSystemError(pattern);
  return pattern;
}

void RemoveFolder(const std::string& aFolder) {
  std::error_code ignored;  // a leftover work folder harms nothing: no backup takes it
  fs::remove_all(aFolder, ignored);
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

// Where a restore never puts an archive's file: the lock a service meets the desktop on, and the
// restore's own work folders.
bool IsReservedPath(const fs::path& aRelative) {
  const std::string first = aRelative.begin()->string();
  return first.starts_with(BackupRestoreWorkFolderPrefix) || aRelative == XMVServiceLockFileName;
}

// An entry's bytes, at most aLimit of them (more raises).
std::string ReadEntry(zip_t* aZip, zip_uint64_t aIndex, const std::string& aArchive, zip_uint64_t aLimit) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(aZip, aIndex, 0, &st) != 0) throw std::runtime_error(aArchive + ": " + zip_strerror(aZip));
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

void ExtractEntry(zip_t* aZip, zip_uint64_t aIndex, const std::string& aArchive, const std::string& aTarget,
                  bool aSecret) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(aZip, aIndex, 0, &st) != 0) throw std::runtime_error(aArchive + ": " + zip_strerror(aZip));
  zip_file_t* entry = zip_fopen_index(aZip, aIndex, 0);
  if (!entry) throw std::runtime_error(aArchive + ": " + zip_strerror(aZip));
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(entry, zip_fclose);
  // Settings files may hold secrets, and the key decrypts them: only the owner reads them, as
  // the program writes them.
  const int fd = ::open(aTarget.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, aSecret ? 0600 : 0644);
  if (fd < 0) RaiseSystemError(aTarget);
  struct TFd {
    int Fd;
    ~TFd() { ::close(Fd); }
  } file{fd};
  char buffer[64 * 1024];
  zip_uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry, buffer, sizeof buffer);
    if (n < 0) throw std::runtime_error(aArchive + ": " + zip_file_strerror(entry));
    if (n == 0) break;
    total += static_cast<zip_uint64_t>(n);
    for (zip_int64_t written = 0; written < n;) {
      const ssize_t w = ::write(fd, buffer + written, static_cast<size_t>(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        RaiseSystemError(aTarget);
      }
      written += w;
    }
  }
  if ((st.valid & ZIP_STAT_SIZE) && total != st.size) throw std::runtime_error(aArchive + ": " + zip_strerror(aZip));
  if (::fsync(fd) != 0) RaiseSystemError(aTarget);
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
std::vector<std::string> ReplacedNames(const fs::path& aRelative) {
  const std::string name = aRelative.string();
  if (!IsDatabaseFileName(name)) return {name};
  return {name, name + "-wal", name + "-shm", name + "-journal"};
}

// What an unpacked folder holds, parents before what they hold.
struct TUnpacked {
  fs::path Relative;
  bool Directory;
};

std::vector<TUnpacked> ListUnpacked(const fs::path& aFolder) {
  std::vector<TUnpacked> items;
  for (auto it = fs::recursive_directory_iterator(aFolder); it != fs::recursive_directory_iterator(); ++it)
    items.push_back({it->path().lexically_relative(aFolder), it->is_directory() && !it->is_symlink()});
  return items;
}

// The files of the configuration folder of the kinds a backup holds, which a restore replaces
// whether the archive has them or not. Links to folders are not followed, as the backup follows
// none: what lies behind them was not saved.
void ListReplacedFiles(const fs::path& aFolder, const fs::path& aRelative, bool aKey, std::vector<fs::path>& aFiles) {
  for (const auto& entry : fs::directory_iterator(aFolder)) {
    const std::string name = entry.path().filename().string();
    const fs::path relative = aRelative / name;
    if (IsReservedPath(relative)) continue;
    if (entry.is_directory() && !entry.is_symlink()) {
      ListReplacedFiles(entry.path(), relative, aKey, aFiles);
      continue;
    }
    const bool top = aRelative.empty();
    if (IsSettingsFileName(name) || (top && name == kMarkerName) || (top && aKey && name == SecretsKeyFileName) ||
        (aRelative == kDatabasesFolder && IsDatabaseFileName(name)))
      aFiles.push_back(relative);
  }
}

// The renames of a restore and the folders it made, undone in reverse order when it fails.
class TRestoreMoves {
 public:
  void Move(const fs::path& aFrom, const fs::path& aTo) {
    if (::rename(aFrom.c_str(), aTo.c_str()) != 0) RaiseSystemError(aFrom.string() + " -> " + aTo.string());
    FMoves.push_back({aFrom, aTo});
  }
  // Makes aFolder and its missing parents below aRoot.
  void MakeFolders(const fs::path& aRoot, const fs::path& aFolder) {
    if (aFolder == aRoot || fs::is_directory(aFolder)) return;
    MakeFolders(aRoot, aFolder.parent_path());
    if (::mkdir(aFolder.c_str(), 0777) != 0) RaiseSystemError(aFolder.string());
    FFolders.push_back(aFolder);
  }
  // True when every file is back where it was.
  bool Undo(std::string& aErrors) {
    bool whole = true;
    for (auto it = FMoves.rbegin(); it != FMoves.rend(); ++it) {
      if (::rename(it->second.c_str(), it->first.c_str()) == 0) continue;
      aErrors += "\n" + it->second.string() + " -> " + it->first.string() + ": " + std::strerror(errno);
      whole = false;
    }
    for (auto it = FFolders.rbegin(); it != FFolders.rend(); ++it) ::rmdir(it->c_str());
    FMoves.clear();
    FFolders.clear();
    return whole;
  }

 private:
  std::vector<std::pair<fs::path, fs::path>> FMoves;
  std::vector<fs::path> FFolders;
};

// The folders below aRoot that the files moved out of leave empty, deepest first, go too.
void RemoveEmptiedFolders(const fs::path& aRoot, const std::vector<fs::path>& aMovedOut) {
  std::set<fs::path> folders;
  for (const fs::path& file : aMovedOut)
    for (fs::path folder = file.parent_path(); !folder.empty(); folder = folder.parent_path()) folders.insert(folder);
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::rmdir((aRoot / *it).c_str());  // kept unless empty
}

}  // namespace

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
    if (!directory && relative == SecretsKeyFileName) {
      // A key of another size would make every stored secret unreadable after the restore.
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(zip.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size != SecretsKeySize)
        throw std::runtime_error(LoadResStringFormat(
            SBackupArchiveError, {FBackupFile, std::string(SecretsKeyFileName) + ": " + std::to_string(st.size)}));
      FHoldsSecretsKey = true;
    }
    FEntries.push_back({i, relative.generic_string(), directory});
  }
}

TBackupRestore::~TBackupRestore() {
  if (!FExtracted.empty()) RemoveFolder(FExtracted);
}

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

void TBackupRestore::Extract() {
  fs::create_directories(FConfigFolder);
  const std::string folder = WorkFolder(FConfigFolder, "new");
  try {
    TZip zip = OpenArchive(FBackupFile);
    for (const TEntry& entry : FEntries) {
      const fs::path target = fs::path(folder) / entry.RelativePath;
      if (entry.Directory) {
        fs::create_directories(target);
        continue;
      }
      fs::create_directories(target.parent_path());
      // A second entry of the same name replaces the first, as unpacking over a folder would.
      std::error_code ignored;
      fs::remove(target, ignored);
      const bool secret = IsSettingsFileName(entry.RelativePath) || entry.RelativePath == SecretsKeyFileName;
      ExtractEntry(zip.get(), entry.Index, FBackupFile, target.string(), secret);
    }
  } catch (...) {
    RemoveFolder(folder);
    throw;
  }
  if (!FExtracted.empty()) RemoveFolder(FExtracted);
  FExtracted = folder;
}

void TBackupRestore::Swap() {
  if (FExtracted.empty()) throw std::logic_error("the archive is not unpacked");
  const fs::path folder(FConfigFolder), unpacked(FExtracted);
  const std::vector<TUnpacked> incoming = ListUnpacked(unpacked);
  std::vector<fs::path> outgoing;
  ListReplacedFiles(folder, {}, FHoldsSecretsKey, outgoing);

  const fs::path aside = WorkFolder(FConfigFolder, "old");
  TRestoreMoves moves;
  try {
    for (const fs::path& file : outgoing) {
      fs::create_directories((aside / file).parent_path());
      moves.Move(folder / file, aside / file);
    }
    for (const TUnpacked& item : incoming) {
      if (item.Directory) {
        moves.MakeFolders(folder, folder / item.Relative);
        continue;
      }
      moves.MakeFolders(folder, (folder / item.Relative).parent_path());
      // A file still where this one goes (reached through a link to a folder) steps aside too.
      for (const std::string& name : ReplacedNames(item.Relative)) {
        const fs::file_status there = fs::symlink_status(folder / name);
        if (!fs::exists(there) || fs::is_directory(there)) continue;
        fs::create_directories((aside / name).parent_path());
        moves.Move(folder / name, aside / name);
      }
      moves.Move(unpacked / item.Relative, folder / item.Relative);
    }
  } catch (const std::exception& e) {
    std::string errors;
    if (moves.Undo(errors)) {
      RemoveFolder(aside.string());
      throw;
    }
    // What could not be moved back stays where the administrator finds it.
    throw std::runtime_error(std::string(e.what()) + errors + "\n" +
                             LoadResStringFormat(SRestoreFilesLeftAside, {aside.string()}));
  }
  FExtracted.clear();
  RemoveFolder(aside.string());
  RemoveFolder(unpacked.string());
  RemoveEmptiedFolders(folder, outgoing);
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
      {&SRestoreFilesLeftAside,
       "The files of the previous configuration that could not be moved back remain in the folder \"%s\""},
  });
}

}  // namespace km
