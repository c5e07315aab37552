#include "model/WindowFilesUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "model/JournalUnit.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace km {

KM_RESOURCESTRING(SWindowFileUnreadable, "Файл окна \"%s\" не прочитан (%s): файл оставлен на месте, окно не открыто");
KM_RESOURCESTRING(SWindowFileNotRegular, "Файл окна \"%s\" пропущен: это не обычный файл");
KM_RESOURCESTRING(SWindowFileWithoutGUID,
                  "Файл окна \"%s\" не содержит идентификатора окна: окно открыто под новым идентификатором %s, "
                  "настройки, которых в файле нет, взяты по умолчанию");
KM_RESOURCESTRING(SWindowFileDuplicate,
                  "Файл окна \"%s\" пропущен: окно с идентификатором %s уже открыто из файла \"%s\"");

namespace {

namespace fs = std::filesystem;

// The identifier of a window another file opened already, and that file.
struct EWindowFileDuplicate : std::runtime_error {
  EWindowFileDuplicate(const TGUID& aGUID, std::string aFirstFile)
      : std::runtime_error("duplicate window identifier"), GUID(aGUID), FirstFile(std::move(aFirstFile)) {}
  TGUID GUID;
  std::string FirstFile;
};

void JournalWindowFile(const std::string& aText, TJournalEntry::TSeverity aSeverity, const TGUID& aSource) {
  if (Journal)
    Journal->AddEntry(aSource, aText, nullptr, aSeverity);
  else
    std::fprintf(stderr, "%s\n", aText.c_str());
}

// The identifier a file's name gives, and the one its "AttachableFrame" names (none when empty or
// malformed, as the windows' tolerant reader takes it).
std::optional<TGUID> WindowFileNameGUID(const std::string& aFile) {
  return TryStringToGUID(fs::path(aFile).filename().string().substr(0, 38));
}

std::optional<TGUID> NamedWindowGUID(const TMemIniFile& aFile) {
  return TryStringToGUID(aFile.ReadString("AttachableFrame", "GUID", ""));
}

// One folder's files on their way to windows: which identifiers opened from which file.
class TWindowFilesLoad {
 public:
  using TLoad = std::function<TGUID(const TMemIniFile& aFile, const TWindowGUIDCheck& aCheck)>;
  explicit TWindowFilesLoad(const TLoad& aLoad) : FLoad(aLoad) {}

  void Open(const TMemIniFile& aFile) {
    TGUID guid;
    const TWindowGUIDCheck check = [&](const TGUID& aGUID) {
      if (auto it = FOpened.find(aGUID); it != FOpened.end()) throw EWindowFileDuplicate(aGUID, it->second);
    };
    try {
      guid = FLoad(aFile, check);
    } catch (const EWindowFileDuplicate& e) {
      JournalWindowFile(LoadResStringFormat(SWindowFileDuplicate, {aFile.FileName(), e.GUID.ToString(), e.FirstFile}),
                        TJournalEntry::TSeverity::Warning, e.GUID);
      return;
    } catch (const std::exception& e) {
      JournalUnreadable(aFile.FileName(), e);
      return;
    }
    FOpened.emplace(guid, aFile.FileName());
    if (WindowFileNameGUID(aFile.FileName()) != guid && !NamedWindowGUID(aFile))
      JournalWindowFile(LoadResStringFormat(SWindowFileWithoutGUID, {aFile.FileName(), guid.ToString()}),
                        TJournalEntry::TSeverity::Warning, guid);
  }

  static void JournalUnreadable(const std::string& aFile, const std::exception& aError) {
    JournalWindowFile(LoadResStringFormat(SWindowFileUnreadable, {aFile, std::string(aError.what())}),
                      TJournalEntry::TSeverity::Error, TGUID::Empty());
  }

 private:
  const TLoad& FLoad;
  std::map<TGUID, std::string> FOpened;
};

}  // namespace

void LoadWindowFiles(const std::string& aFolder,
                     const std::function<TGUID(const TMemIniFile& aFile, const TWindowGUIDCheck& aCheck)>& aLoad) {
  std::vector<std::string> files;
  std::error_code error;
  for (fs::directory_iterator it(aFolder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!IsGUIDIniFileName(name)) continue;
    std::error_code statusError;
    // A link to a regular file is read as that file.
    if (it->is_regular_file(statusError))
      files.push_back(it->path().string());
    else
      JournalWindowFile(LoadResStringFormat(SWindowFileNotRegular, {it->path().string()}),
                        TJournalEntry::TSeverity::Warning, TGUID::Empty());
  }
  std::sort(files.begin(), files.end());
  std::set<TGUID> fileNames;
  for (const std::string& file : files)
    if (const std::optional<TGUID> guid = WindowFileNameGUID(file)) fileNames.insert(*guid);
  TWindowFilesLoad load(aLoad);
  // A file naming an identifier that another file of the folder is named by waits until every
  // other file had its turn: the window opens from that file when it holds it, as it is the
  // file the window's saves go to.
  std::vector<TMemIniFile> waiting;
  for (const std::string& file : files) {
    std::optional<TMemIniFile> ini;
    try {
      ini.emplace(file);
    } catch (const std::exception& e) {
      TWindowFilesLoad::JournalUnreadable(file, e);
      continue;
    }
    const std::optional<TGUID> named = NamedWindowGUID(*ini);
    if (named && named != WindowFileNameGUID(file) && fileNames.count(*named))
      waiting.push_back(std::move(*ini));
    else
      load.Open(*ini);
  }
  for (const TMemIniFile& ini : waiting) load.Open(ini);
}

// The English twins of this module's texts.
void RegisterWindowFilesTexts() {
  AddEnglishResourceStrings({
      {&SWindowFileUnreadable,
       "Window file \"%s\" was not read (%s): the file is left in place, the window is not opened"},
      {&SWindowFileNotRegular, "Window file \"%s\" passed over: it is not a regular file"},
      {&SWindowFileDuplicate,
       "Window file \"%s\" passed over: the window with the identifier %s is already open from file \"%s\""},
      {&SWindowFileWithoutGUID,
       "Window file \"%s\" holds no window identifier: the window is opened under the new identifier %s, with default "
       "settings for what the file lacks"},
  });
}

}  // namespace km
