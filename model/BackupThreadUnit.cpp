#include "model/BackupThreadUnit.h"

#include "model/DevicesUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/JournalUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/SecretsStoreUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "base/StringUtils.h"
#include "model/UserUnit.h"
#include "base/VersionUnit.h"
#include "platform/Clock.h"
#include "platform/ConfigurationFolder.h"
#include "platform/FolderSharing.h"
#include "platform/MainThreadDispatcher.h"
#include "model/DeviceDatabaseUnit.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace km {

namespace fs = std::filesystem;

KM_RESOURCESTRING(SBackupDeterminingFiles, "Определение списка файлов");
KM_RESOURCESTRING(SBackupJournal, "Журнал событий");
KM_RESOURCESTRING(SBackupGeneratingInfo, "Создание описания резервной копии");
KM_RESOURCESTRING(SBackupSaving, "Сохранение архива на диск");
KM_RESOURCESTRING(SBackupAborted, "Процесс создания резервной копии был прерван пользователем!");
KM_RESOURCESTRING(SBackupArchiveError, "Ошибка архива \"%s\": %s");
KM_RESOURCESTRING(SBackupEntryNameUnsafe, "Недопустимое имя файла в архиве: \"%s\"");

namespace {

constexpr const char* kBackupInfoEntry = "backup.info";
constexpr const char* kBackupInfoSection = "BackupInfo";
// A description is a few lines; anything larger is no description of ours.
constexpr zip_uint64_t kMaxBackupInfoSize = 1 << 20;
// zlib's own default: the library's choice when none is given is its slowest level, which costs
// a database backup several times the time for a few bytes less.
constexpr zip_uint32_t kDeflateLevel = 6;

// The running program: the global device list and the process-wide journal.
class TProgramBackupHost : public IBackupHost {
 public:
  std::vector<TBackupDatabase> DeviceDatabases() override {
    std::vector<TBackupDatabase> databases;
    for (const auto& device : Devices().Snapshot())
      databases.push_back({device->Name(), DatabaseFile(*device), device->FDConnection()});
    return databases;
  }
  TBackupDatabase JournalDatabase() override {
    if (!Journal) throw std::runtime_error(TJournal::DatabaseFile() + ": no journal");
    // The journal outlives every backup: the scheduler and the windows that start backups are
    // freed before it.
    std::shared_ptr<TSQLiteConnection> connection(std::shared_ptr<void>(), &Journal->FDConnection());
    return {LoadResString(SBackupJournal), TJournal::DatabaseFile(), connection};
  }
  void JournalBackupStart(const TUser* aUser) override {
    if (Journal) Journal->JournalBackupStart(aUser);
  }
  void JournalBackupSuccess(const std::string& aBackupFile) override {
    if (Journal) Journal->JournalBackupSuccess(aBackupFile);
  }
  void JournalBackupAbort(const TUser* aUser) override {
    if (Journal) Journal->JournalBackupAbort(aUser);
  }
  void JournalBackupException(const std::string& aMessage) override {
    if (Journal) Journal->JournalBackupException(aMessage);
  }
  void JournalSchedulerException(const std::string& aMessage) override {
    if (Journal) Journal->JournalSchedulerException(aMessage);
  }
};

std::shared_ptr<IBackupHost>& HostSlot() {
  static std::shared_ptr<IBackupHost> host = std::make_shared<TProgramBackupHost>();
  return host;
}
std::mutex& HostLock() {
  static std::mutex lock;
  return lock;
}

[[noreturn]] void RaiseArchiveError(const std::string& aFile, const std::string& aMessage) {
  throw std::runtime_error(LoadResStringFormat(SBackupArchiveError, {aFile, aMessage}));
}

[[noreturn]] void RaiseZipError(const std::string& aFile, int aCode) {
  zip_error_t error;
  zip_error_init_with_code(&error, aCode);
  std::string message = zip_error_strerror(&error);
  zip_error_fini(&error);
  RaiseArchiveError(aFile, message);
}

[[noreturn]] void RaiseZipError(const std::string& aFile, zip_t* aZip) { RaiseArchiveError(aFile, zip_strerror(aZip)); }

// Archive entry names use "\" between folders, whatever the system that wrote them.
std::string EntryName(const fs::path& aRelative) {
  std::string name;
  for (const auto& part : aRelative) {
    if (!name.empty()) name += '\\';
    name += part.string();
  }
  return name;
}

bool IsIniFileName(const std::string& aName) {
  return aName.size() > 4 && SameText(std::string_view(aName).substr(aName.size() - 4), ".ini");
}

struct TListedFile {
  std::string Path;
  std::string EntryName;
};

// Every "*.ini" under aFolder, depth first, each folder's entries in name order (the order the
// archive lists them in is then the same on every file system). Symbolic links to folders are
// not followed, so a link loop cannot trap the backup.
void ListIniFiles(const fs::path& aFolder, const fs::path& aRelative, std::vector<TListedFile>& aFiles) {
  std::vector<fs::directory_entry> entries{fs::directory_iterator(aFolder), fs::directory_iterator()};
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    fs::path name = entry.path().filename();
    // A restore under way (or one cut short) holds whole configurations there.
    if (IsRestoreWorkPath((aRelative / name).generic_string())) continue;
    if (entry.is_directory() && !entry.is_symlink()) {
      ListIniFiles(entry.path(), aRelative / name, aFiles);
    } else if (entry.is_regular_file() && IsIniFileName(name.string())) {
      aFiles.push_back({entry.path().string(), EntryName(aRelative / name)});
    }
  }
}

// The entry name of a database: its path relative to the configuration folder, or the database
// folder's name and its file name when it lies elsewhere.
std::string DatabaseEntryName(const std::string& aConfigFolder, const std::string& aDatabaseFile) {
  fs::path relative =
      fs::path(aDatabaseFile).lexically_normal().lexically_relative(fs::path(aConfigFolder).lexically_normal());
  if (relative.empty() || relative.is_absolute() || *relative.begin() == "..")
    relative = fs::path("databases") / fs::path(aDatabaseFile).filename();
  return EntryName(relative);
}

// The attribute byte of the archive's own host convention: read-only and archive bits.
zip_uint32_t DOSAttributes(mode_t aMode) {
  constexpr zip_uint32_t kReadOnly = 0x01, kArchive = 0x20;
  return kArchive | ((aMode & S_IWUSR) ? 0 : kReadOnly);
}

// A private folder for the database copies, removed with everything in it.
class TTemporaryFolder {
 public:
  TTemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "km-backup-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp: " + pattern + ": " + std::strerror(errno));
    FPath = pattern;
  }
  ~TTemporaryFolder() {
    std::error_code ignored;  // nothing else can be done about a leftover in the temporary folder
    fs::remove_all(FPath, ignored);
  }
  TTemporaryFolder(const TTemporaryFolder&) = delete;
  TTemporaryFolder& operator=(const TTemporaryFolder&) = delete;
  std::string File(const std::string& aName) const { return (FPath / aName).string(); }

 private:
  fs::path FPath;
};

// The archive being written. libzip reads the added files and writes the archive only when it
// is closed, into a temporary file renamed over the target at the end: the previous archive
// stays whole until the new one is complete, and a discarded archive writes nothing. The
// archive holds the users file, so it is written inside a private folder beside the target
// (libzip gives a new archive 0666 less the umask), made 0600 there (0660 when the target's
// folder is a group's, whose members may read what the programs store) and only then moved into
// place: nobody else can open it at any moment.
class TArchiveWriter {
 public:
  explicit TArchiveWriter(std::string aFile) : FTarget(std::move(aFile)) {
    const fs::path target(FTarget);
    std::string pattern = (target.parent_path() / ".xmvzip-XXXXXX").string();
    if (!mkdtemp(pattern.data())) RaiseArchiveError(FTarget, std::strerror(errno));
    FFolder = pattern;
    FFile = (FFolder / target.filename()).string();
    int error = 0;
    FZip = zip_open(FFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!FZip) {
      RemoveFolder();
      RaiseZipError(FTarget, error);
    }
  }
  ~TArchiveWriter() {
    if (FZip) zip_discard(FZip);
    RemoveFolder();
  }
  TArchiveWriter(const TArchiveWriter&) = delete;
  TArchiveWriter& operator=(const TArchiveWriter&) = delete;

  // Adds a file read now (small files that may change before the archive is closed).
  void AddFileContents(const std::string& aEntryName, const std::string& aFile) {
    struct stat st {};
    if (::stat(aFile.c_str(), &st) != 0) throw std::runtime_error(aFile + ": " + std::strerror(errno));
    AddBuffer(aEntryName, ReadFileToString(aFile), st.st_mtime, DOSAttributes(st.st_mode));
  }

  // Adds a file that stays unchanged until the archive is closed; it is read then.
  void AddFile(const std::string& aEntryName, const std::string& aFile, time_t aTime) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(aFile.c_str(), 0, -1, &error);
    if (!source) {
      std::string message = zip_error_strerror(&error);
      zip_error_fini(&error);
      RaiseArchiveError(FTarget, message);
    }
    Add(aEntryName, source, aTime, DOSAttributes(S_IWUSR));
  }

  void AddBuffer(const std::string& aEntryName, std::string aData, time_t aTime, zip_uint32_t aAttributes) {
    const std::string& data = FBuffers.emplace_back(std::move(aData));
    zip_source_t* source = zip_source_buffer(FZip, data.data(), data.size(), 0);
    if (!source) RaiseZipError(FTarget, FZip);
    Add(aEntryName, source, aTime, aAttributes);
  }

  // Writes the archive. aCancel is asked now and then while it is written; true stops it.
  void Close(std::function<bool()> aCancel) {
    FCancel = std::move(aCancel);
    if (FCancel) zip_register_cancel_callback_with_state(FZip, &CancelCallback, nullptr, &FCancel);
    if (zip_close(FZip) != 0) {
      if (zip_error_code_zip(zip_get_error(FZip)) == ZIP_ER_CANCELLED) throw EAbort(LoadResString(SBackupAborted));
      RaiseZipError(FTarget, FZip);
    }
    FZip = nullptr;
    if (chmod(FFile.c_str(), FileModeIn(FolderOf(FTarget), 0600)) != 0 || rename(FFile.c_str(), FTarget.c_str()) != 0)
      RaiseArchiveError(FTarget, std::strerror(errno));
  }

 private:
  static int CancelCallback(zip_t*, void* aState) { return (*static_cast<std::function<bool()>*>(aState))() ? 1 : 0; }

  void Add(const std::string& aEntryName, zip_source_t* aSource, time_t aTime, zip_uint32_t aAttributes) {
    zip_int64_t index = zip_file_add(FZip, aEntryName.c_str(), aSource, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(aSource);
      RaiseZipError(FTarget, FZip);
    }
    auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(FZip, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_mtime(FZip, i, aTime, 0) != 0 ||
        zip_file_set_external_attributes(FZip, i, 0, ZIP_OPSYS_DOS, aAttributes) != 0)
      RaiseZipError(FTarget, FZip);
  }

  void RemoveFolder() {
    std::error_code ignored;  // a leftover private folder holds nothing anybody else can read
    fs::remove_all(FFolder, ignored);
  }

  std::string FTarget;
  fs::path FFolder;
  std::string FFile;  // the archive inside FFolder
  zip_t* FZip = nullptr;
  // Contents handed to libzip without a copy; they must live until the archive is closed.
  std::deque<std::string> FBuffers;
  std::function<bool()> FCancel;
};

time_t NowUnixSeconds() { return static_cast<time_t>(NowUnixMs() / 1000); }

// "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64 x86_64)", or the kernel part alone.
std::string OSVersionText() {
  std::string pretty;
  std::ifstream release("/etc/os-release");
  for (std::string line; std::getline(release, line);) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    pretty = Trim(line.substr(12));
    if (pretty.size() >= 2 && (pretty.front() == '"' || pretty.front() == '\'') && pretty.back() == pretty.front())
      pretty = pretty.substr(1, pretty.size() - 2);
    pretty = SanitizeUTF8(pretty);
  }
  std::string kernel = "Linux";
  if (utsname name{}; uname(&name) == 0) kernel = std::string(name.sysname) + " " + name.release + " " + name.machine;
  return pretty.empty() ? kernel : pretty + " (" + kernel + ")";
}

}  // namespace

std::shared_ptr<IBackupHost> BackupHost() {
  std::lock_guard lock(HostLock());
  return HostSlot();
}

void SetBackupHost(std::shared_ptr<IBackupHost> aHost) {
  std::lock_guard lock(HostLock());
  HostSlot() = aHost ? std::move(aHost) : std::make_shared<TProgramBackupHost>();
}

TBackupThread::TBackupThread(std::string aBackupFile, const TUser* aUser, std::shared_ptr<IProgressForm> aProgressForm)
    : FBackupFile(std::move(aBackupFile)),
      FProgressForm(std::move(aProgressForm)),
      FSelf(std::make_shared<TBackupThread*>(this)) {
  if (aUser) {
    FUser = std::make_unique<TUser>(aUser->GUID());
    FUser->Assign(*aUser);
  }
}

TBackupThread::~TBackupThread() {
  Terminate();
  try {
    WaitFor();
  } catch (const std::exception& e) {
    // An OnTerminate handler failed while the thread was freed: report it where every other
    // main-thread failure goes instead of ending the program in a destructor.
    MainThread().Queue([message = std::string(e.what())] { throw std::runtime_error(message); });
  }
  FSelf.reset();
  std::lock_guard lock(FProgressLock);
  FProgressForm.reset();
}

void TBackupThread::Start() {
  if (FThread.joinable()) throw std::logic_error("the backup thread is already started");
  FThread = std::thread(&TBackupThread::ThreadProc, this);
}

void TBackupThread::Terminate() { FTerminated = true; }

void TBackupThread::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
  if (!FThread.joinable() && FSelf && MainThread().IsMainThread() && FEnded.load()) HandleEnd();
}

std::exception_ptr TBackupThread::FatalException() const {
  std::lock_guard lock(FStateLock);
  return FFatalException;
}

std::string TBackupThread::FatalExceptionMessage() const { return ExceptionText(FatalException()); }

void TBackupThread::CloseProgress() {
  std::lock_guard lock(FProgressLock);
  FProgressForm.reset();
}

void TBackupThread::ThreadProc() {
  try {
    Execute();
  } catch (...) {
    std::lock_guard lock(FStateLock);
    FFatalException = std::current_exception();
  }
  FEnded = true;
  MainThread().Queue([self = std::weak_ptr<TBackupThread*>(FSelf)] {
    if (auto thread = self.lock()) (*thread)->HandleEnd();
  });
}

void TBackupThread::HandleEnd() {
  if (FFinished.exchange(true)) return;
  if (OnTerminate) OnTerminate(*this);
}

bool TBackupThread::CancelRequested() {
  std::lock_guard lock(FProgressLock);
  return FProgressForm && (FTerminated || FProgressForm->Cancelled());
}

void TBackupThread::Progress(const std::string& aText) {
  std::lock_guard lock(FProgressLock);
  if (!FProgressForm) return;
  if (FTerminated || FProgressForm->Cancelled()) throw EAbort(LoadResString(SBackupAborted));
  MainThread().Queue([form = std::weak_ptr<IProgressForm>(FProgressForm), aText] {
    if (auto shown = form.lock()) shown->UpdateIndicator(aText);
  });
}

void TBackupThread::Execute() {
  std::shared_ptr<IBackupHost> hostRef = BackupHost();
  IBackupHost& host = *hostRef;
  host.JournalBackupStart(FUser.get());
  try {
    const std::string configFolder = ConfigFolder();
    TArchiveWriter archive(FBackupFile);

    Progress(LoadResString(SBackupDeterminingFiles));
    std::vector<TListedFile> files;
    ListIniFiles(configFolder, {}, files);
    // The key of the stored secrets goes along, so that they decrypt wherever the backup is
    // restored; the archive is its owner's alone, as the key file is.
    const fs::path key = fs::path(configFolder) / SecretsKeyFileName;
    if (std::error_code ec; fs::is_regular_file(key, ec)) files.push_back({key.string(), SecretsKeyFileName});
    for (const auto& file : files) {
      Progress(fs::path(file.Path).filename().string());
      archive.AddFileContents(file.EntryName, file.Path);
    }

    // Each database is locked only for its own copy, and never while the main thread is waited
    // for: a poll, the journal writer or a journal window is held off for one copy at a time.
    TTemporaryFolder temporary;
    int copies = 0;
    auto copyDatabase = [&](const TBackupDatabase& aDatabase) {
      if (!aDatabase.Connection) throw std::runtime_error(aDatabase.DatabaseFile + ": no connection");
      std::string copy = temporary.File(std::to_string(copies++) + ".sqlite3");
      TSQLiteBackup(*aDatabase.Connection).Backup(copy);
      archive.AddFile(DatabaseEntryName(configFolder, aDatabase.DatabaseFile), copy, NowUnixSeconds());
    };
    for (const auto& database : host.DeviceDatabases()) {
      Progress(database.Caption);
      copyDatabase(database);
    }
    Progress(LoadResString(SBackupJournal));
    copyDatabase(host.JournalDatabase());

    Progress(LoadResString(SBackupGeneratingInfo));
    archive.AddBuffer(kBackupInfoEntry, BackupInfoText(CurrentBackupInfo()), NowUnixSeconds(), DOSAttributes(S_IWUSR));

    Progress(LoadResString(SBackupSaving));
    bool cancellable;
    {
      std::lock_guard lock(FProgressLock);
      cancellable = FProgressForm != nullptr;
    }
    archive.Close(cancellable ? std::function<bool()>([this] { return CancelRequested(); }) : std::function<bool()>());
  } catch (const EAbort&) {
    host.JournalBackupAbort(FUser.get());
    throw;
  } catch (const std::exception& e) {
    host.JournalBackupException(e.what());
    throw;
  }
  host.JournalBackupSuccess(FBackupFile);
}

TBackupThread::TBackupInfo TBackupThread::CurrentBackupInfo() {
  TBackupInfo info;
  info.Timestamp = NowUnixMs() / 1000;
  info.OSVersionString = OSVersionText();
  info.Platform = TPlatform::pfLinux;
  info.MajorVersion = MajorVersion();
  info.MinorVersion = MinorVersion();
  info.MicroVersion = MicroVersion();
  info.LiteralVersion = LiteralVersion();
  return info;
}

std::string TBackupThread::BackupInfoText(const TBackupInfo& aBackupInfo) {
  TMemIniFile ini;
  ini.WriteInt64(kBackupInfoSection, "Timestamp", aBackupInfo.Timestamp);
  ini.WriteString(kBackupInfoSection, "OSVersionString", aBackupInfo.OSVersionString);
  ini.WriteInteger(kBackupInfoSection, "Platform", static_cast<int>(aBackupInfo.Platform));
  ini.WriteInteger(kBackupInfoSection, "MajorVersion", aBackupInfo.MajorVersion);
  ini.WriteInteger(kBackupInfoSection, "MinorVersion", aBackupInfo.MinorVersion);
  ini.WriteInteger(kBackupInfoSection, "MicroVersion", aBackupInfo.MicroVersion);
  ini.WriteString(kBackupInfoSection, "LiteralVersion", aBackupInfo.LiteralVersion);
  return ini.GetStrings();
}

bool TBackupThread::ExtractBackupInfo(const TMemIniFile& aIni, TBackupInfo& aBackupInfo) {
  if (!aIni.ValuesExist(kBackupInfoSection, {"Timestamp", "OSVersionString", "Platform"})) return false;
  aBackupInfo.Timestamp = aIni.ReadInt64(kBackupInfoSection, "Timestamp", 0);
  aBackupInfo.OSVersionString = aIni.ReadString(kBackupInfoSection, "OSVersionString", "");
  aBackupInfo.Platform = static_cast<TPlatform>(aIni.ReadInteger(kBackupInfoSection, "Platform", 0) & 0xFF);
  aBackupInfo.MajorVersion = aIni.ReadInteger(kBackupInfoSection, "MajorVersion", -1);
  aBackupInfo.MinorVersion = aIni.ReadInteger(kBackupInfoSection, "MinorVersion", -1);
  aBackupInfo.MicroVersion = aIni.ReadInteger(kBackupInfoSection, "MicroVersion", -1);
  aBackupInfo.LiteralVersion = aIni.ReadString(kBackupInfoSection, "LiteralVersion", "");
  return true;
}

bool TBackupThread::ExtractBackupInfo(const std::string& aBackupFile, TBackupInfo& aBackupInfo) {
  // An empty file opens as an empty archive in libzip, yet it is no archive at all.
  std::error_code ec;
  if (fs::is_regular_file(aBackupFile, ec) && fs::file_size(aBackupFile, ec) == 0 && !ec)
    RaiseZipError(aBackupFile, ZIP_ER_NOZIP);

  int error = 0;
  zip_t* zip = zip_open(aBackupFile.c_str(), ZIP_RDONLY, &error);
  if (!zip) RaiseZipError(aBackupFile, error);
  struct TCloser {
    zip_t* Zip;
    ~TCloser() { zip_discard(Zip); }
  } closer{zip};

  zip_int64_t index = zip_name_locate(zip, kBackupInfoEntry, 0);
  if (index < 0) return false;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) != 0) RaiseZipError(aBackupFile, zip);
  if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxBackupInfoSize)
    RaiseArchiveError(aBackupFile, std::string(kBackupInfoEntry) + ": " + std::to_string(st.size));

  zip_file_t* entry = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
  if (!entry) RaiseZipError(aBackupFile, zip);
  std::string text(static_cast<size_t>(st.size), '\0');
  zip_int64_t read = zip_fread(entry, text.data(), st.size);
  std::string readError = read < 0 ? zip_file_strerror(entry) : "";
  zip_fclose(entry);
  if (read < 0) RaiseArchiveError(aBackupFile, readError);
  if (static_cast<zip_uint64_t>(read) != st.size) RaiseZipError(aBackupFile, ZIP_ER_INCONS);

  TMemIniFile ini;
  ini.SetStrings(text);
  return ExtractBackupInfo(ini, aBackupInfo);
}

std::string TBackupThread::ConfigFolder() { return ConfigurationDirectory(); }

bool IsRestoreWorkPath(std::string_view aRelativePath) {
  const size_t slash = aRelativePath.find('/');
  if (aRelativePath.substr(0, slash).starts_with(BackupRestoreWorkFolderPrefix)) return true;
  if (slash == std::string_view::npos) return false;
  const std::string_view second = aRelativePath.substr(slash + 1);
  return second.starts_with(".restore-new-") || second.starts_with(".restore-old-");
}

std::string BackupEntryFileName(const std::string& aConfigFolder, const std::string& aEntryName) {
  auto unsafe = [&] { return std::runtime_error(LoadResStringFormat(SBackupEntryNameUnsafe, {aEntryName})); };
  std::string name = ReplaceAll(aEntryName, "\\", "/");
  if (name.empty() || name.front() == '/' || name.find(':') != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw unsafe();
  fs::path result(aConfigFolder);
  for (const auto& part : SplitString(name, '/')) {
    if (part.empty() || part == "." || part == "..") throw unsafe();
    result /= part;
  }
  return result.string();
}

// The English twins of this module's texts.
void RegisterBackupThreadTexts() {
  AddEnglishResourceStrings({
      {&SBackupDeterminingFiles, "Determining files to backup"},
      {&SBackupJournal, "Backuping event journal"},
      {&SBackupGeneratingInfo, "Generating backup info"},
      {&SBackupSaving, "Saving backup to disk"},
      {&SBackupAborted, "The backup process was interrupted by the user!"},
      {&SBackupArchiveError, "Archive error \"%s\": %s"},
      {&SBackupEntryNameUnsafe, "Unsafe file name in the archive: \"%s\""},
  });
}

}  // namespace km
