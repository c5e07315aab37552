/*
 * Keeps numbered backup archives in one folder and removes the lowest numbers after a successful
 * backup. StartThread derives the target name from the files present and hands it to a backup
 * thread; when that ends, BackupThreadTerminate runs the rotation, which lists the folder afresh.
 * No counter is stored: the highest number found names the next archive, and the lowest is deleted
 * first.
 */
#include "model/AutobackupUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "platform/ConfigurationFolder.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace km {

namespace fs = std::filesystem;

KM_RESOURCESTRING(SAutobackupFolderNotSet, "Не задана папка для сохранения резервных копий");
KM_RESOURCESTRING(SAutobackupFolderNotFound, "Не удалось прочитать папку для сохранения резервных копий \"%s\": %s");

std::unique_ptr<TAutobackup> Autobackup;

namespace {

constexpr const char* kSection = "Autobackup";
constexpr const char* kSchedulePrefix = "Schedule";
constexpr std::string_view kNamePrefix = "xmv_autobackup_";
constexpr std::string_view kNameSuffix = ".xmvzip";
constexpr const char* kListingPattern = "xmv_autobackup_*.xmvzip";

}  // namespace

bool AutobackupFileNumber(const std::string& aFileName, int32_t& aNumber) {
  std::string_view name(aFileName);
  // At least one character must lie between the prefix (15) and the suffix (7), so names of 22
  // characters or fewer fail; this also keeps the subtraction below from wrapping.
  if (name.size() <= kNamePrefix.size() + kNameSuffix.size() || !name.starts_with(kNamePrefix) ||
      !name.ends_with(kNameSuffix))
    return false;
  std::string_view digits = name.substr(kNamePrefix.size(), name.size() - kNamePrefix.size() - kNameSuffix.size());
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however many digits follow:
    // 2147483647 passes, 2147483648 fails.
    if (value > std::numeric_limits<int32_t>::max()) return false;
  }
  aNumber = static_cast<int32_t>(value);
  return true;
}

std::string TAutobackup::AutobackupConfigFile() {
  return IncludeTrailingPathDelimiter(ConfigurationDirectory()) + "autobackup.ini";
}

void TAutobackup::SaveAutobackup() const {
  TMemIniFile ini(AutobackupConfigFile(), false);
  ini.Clear();
  ini.WriteBool(kSection, "Active", Active);
  SaveSchedules(Schedules, ini, kSection, kSchedulePrefix);
  ini.WriteString(kSection, "SaveFolder", SaveFolder);
  ini.WriteInteger(kSection, "Count", Count);
  ini.UpdateFile();
}

void TAutobackup::LoadAutobackup() {
  // Read as users.ini is: a file from a system whose code page was CP1251 still reads.
  TMemIniFile ini;
  std::string file = AutobackupConfigFile();
  std::error_code ec;
  // Without a file the ini stays empty, and the Read calls below return their defaults, the
  // current values.
  if (std::filesystem::exists(file, ec)) ini.SetStrings(SettingsTextToUTF8(ReadFileToString(file)));
  Active = ini.ReadBool(kSection, "Active", Active);
  SaveFolder = ini.ReadString(kSection, "SaveFolder", SaveFolder);
  Count = ini.ReadInteger(kSection, "Count", Count);
  LoadSchedules(Schedules, ini, kSection, kSchedulePrefix);
}

const std::string& TAutobackup::CheckedSaveFolder() const {
  // An empty folder would put the archives into the root of the file system.
  if (Trim(SaveFolder).empty()) throw std::runtime_error(LoadResString(SAutobackupFolderNotSet));
  return SaveFolder;
}

std::vector<std::string> TAutobackup::AutobackupFiles() const {
  const std::string& folder = CheckedSaveFolder();
  std::vector<std::string> files;
  try {
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && fnmatch(kListingPattern, name.c_str(), FNM_PERIOD) == 0)
        files.push_back(entry.path().string());
    }
  } catch (const fs::filesystem_error& e) {
    throw std::runtime_error(LoadResStringFormat(SAutobackupFolderNotFound, {folder, e.code().message()}));
  }
  // Directory order is unspecified. The sort is by text, so number 10 comes before 2; age is
  // judged by the parsed number instead.
  std::sort(files.begin(), files.end());
  return files;
}

int TAutobackup::OldestAutobackupFileIndex(const std::vector<std::string>& aFiles) {
  int oldest = -1;
  int32_t oldestNumber = 0;
  for (size_t i = 0; i < aFiles.size(); ++i) {
    int32_t number;
    if (!AutobackupFileNumber(fs::path(aFiles[i]).filename().string(), number)) continue;
    if (oldest < 0 || number < oldestNumber) {
      oldest = static_cast<int>(i);
      oldestNumber = number;
    }
  }
  return oldest;
}

std::string TAutobackup::NextAutobackupFileName() const {
  // Gaps are not refilled: 3 and 9 give 10. With 64 bits, adding 1 to 2147483647 does not
  // overflow.
  int64_t largest = 0;
  for (const auto& file : AutobackupFiles()) {
    int32_t number;
    if (AutobackupFileNumber(fs::path(file).filename().string(), number)) largest = std::max<int64_t>(largest, number);
  }
  return std::string(kNamePrefix) + std::to_string(largest + 1) + std::string(kNameSuffix);
}

void TAutobackup::DeleteOldAutobackups(const std::string& aNewestFile) {
  std::vector<std::string> files = AutobackupFiles();
  // A negative Count cast directly would become a huge size_t, and nothing would be deleted. With
  // Count 3 and archives 4 to 8, numbers 4 and 5 go.
  const size_t keep = static_cast<size_t>(std::max(Count, 1));
  while (files.size() > keep) {
    std::vector<std::string> candidates;
    // Compared by file name alone, as the folder part may be spelled differently. The default
    // empty name matches no file, so every file is then a candidate.
    for (const auto& file : files)
      if (fs::path(file).filename() != fs::path(aNewestFile).filename()) candidates.push_back(file);
    int oldest = OldestAutobackupFileIndex(candidates);
    // Listed names without a number count towards the limit but are not chosen; without this exit
    // the loop would not end once only those remain.
    if (oldest < 0) return;
    std::error_code ec;
    if (!fs::remove(candidates[oldest], ec) || ec) return;
    files.erase(std::find(files.begin(), files.end(), candidates[oldest]));
  }
}

std::unique_ptr<TBackupThread> TAutobackup::StartThread() {
  std::string target = IncludeTrailingPathDelimiter(CheckedSaveFolder()) + NextAutobackupFileName();
  auto thread = std::make_unique<TBackupThread>(target, nullptr, nullptr);
  // The handler keeps a pointer to this object, which must therefore outlive the thread. It is set
  // before Start so that the end cannot be missed.
  thread->OnTerminate = [this](TBackupThread& aThread) { BackupThreadTerminate(aThread); };
  if (OnThreadStart) OnThreadStart(*thread);
  thread->Start();
  return thread;
}

void TAutobackup::BackupThreadTerminate(TBackupThread& aThread) {
  try {
    // A failed backup rotates nothing, so the older archives stay.
    if (!aThread.FatalException()) DeleteOldAutobackups(aThread.BackupFile());
  } catch (...) {
    // The indicator of a running backup goes off even when the rotation fails.
    if (OnThreadEnd) OnThreadEnd(aThread);
    throw;
  }
  // Outside the try, so that a handler that throws is not called again by the catch.
  if (OnThreadEnd) OnThreadEnd(aThread);
}

// The English twins of this module's texts.
void RegisterAutobackupTexts() {
  AddEnglishResourceStrings({
      {&SAutobackupFolderNotSet, "The folder to save automatic backups is not set"},
      {&SAutobackupFolderNotFound, "Cannot read the folder to save automatic backups \"%s\": %s"},
  });
}

}  // namespace km
