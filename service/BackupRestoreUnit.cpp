#include "service/BackupRestoreUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "model/SecretsStoreUnit.h"
#include "platform/ConfigurationFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace km {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarkerName = "backup.info";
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

// A new empty folder beside aFolder, on the same file system, so that a rename can swap them.
std::string SiblingFolder(const std::string& aFolder, const std::string& aTag) {
  const fs::path folder = fs::path(aFolder).lexically_normal();
  fs::path name = folder.filename();
  if (name.empty()) name = folder.parent_path().filename();
  std::string pattern = (fs::path(aFolder).parent_path() / ("." + name.string() + "-" + aTag + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) RaiseSystemError(pattern);
  return pattern;
}

void RemoveFolder(const std::string& aFolder) {
  std::error_code ignored;  // a leftover beside the configuration folder harms nothing
  fs::remove_all(aFolder, ignored);
}

void ExtractEntry(zip_t* aZip, zip_uint64_t aIndex, const std::string& aArchive, const std::string& aTarget) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(aZip, aIndex, 0, &st) != 0) throw std::runtime_error(aArchive + ": " + zip_strerror(aZip));
  zip_file_t* entry = zip_fopen_index(aZip, aIndex, 0);
  if (!entry) throw std::runtime_error(aArchive + ": " + zip_strerror(aZip));
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(entry, zip_fclose);
  // Settings files may hold secrets: only the owner reads them, as the program writes them.
  const bool settings = aTarget.size() > 4 && SameText(std::string_view(aTarget).substr(aTarget.size() - 4), ".ini");
  const int fd = ::open(aTarget.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, settings ? 0600 : 0644);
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
    FEntries.push_back({i, fs::path(target).lexically_relative(FConfigFolder).generic_string(), directory});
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

void TBackupRestore::Extract() {
  fs::create_directories(FConfigFolder);
  const std::string folder = SiblingFolder(FConfigFolder, "restore");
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
      ExtractEntry(zip.get(), entry.Index, FBackupFile, target.string());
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
  // The key of this installation's secrets is the machine's, not the backup's.
  const fs::path key = fs::path(FConfigFolder) / SecretsKeyFileName;
  if (fs::exists(key)) {
    const fs::path copy = fs::path(FExtracted) / SecretsKeyFileName;
    std::error_code ignored;
    fs::remove(copy, ignored);
    fs::copy_file(key, copy);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  }
  // The new folder was made private; it takes the access the configuration folder had.
  struct stat st {};
  if (::stat(FConfigFolder.c_str(), &st) == 0 && ::chmod(FExtracted.c_str(), st.st_mode & 07777) != 0)
    RaiseSystemError(FExtracted);
  // Renamed over an empty folder of its own, so that no other name is taken on the way.
  const std::string old = SiblingFolder(FConfigFolder, "old");
  if (::rename(FConfigFolder.c_str(), old.c_str()) != 0) {
    const int error = errno;
    RemoveFolder(old);
    errno = error;
    RaiseSystemError(FConfigFolder);
  }
  if (::rename(FExtracted.c_str(), FConfigFolder.c_str()) != 0) {
    const int error = errno;
    // The old configuration goes back; it was only renamed.
    if (::rename(old.c_str(), FConfigFolder.c_str()) != 0) {
      errno = error;
      RaiseSystemError(FConfigFolder + " (" + old + ")");
    }
    errno = error;
    RaiseSystemError(FConfigFolder);
  }
  FExtracted.clear();
  RemoveFolder(old);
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

}  // namespace km
