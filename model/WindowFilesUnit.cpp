#include "model/WindowFilesUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "model/JournalUnit.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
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

// Whether the file names a window identifier of its own. Asked only of a window that came up
// under another identifier than its file's name, which a file written by the program never does.
bool NamesWindowGUID(const std::string& aFile) {
  try {
    const TMemIniFile ini(aFile);
    return TryStringToGUID(ini.ReadString("AttachableFrame", "GUID", "")).has_value();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void LoadWindowFiles(const std::string& aFolder,
                     const std::function<TGUID(const std::string& aFile, const TWindowGUIDCheck& aCheck)>& aLoad) {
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
  std::map<TGUID, std::string> opened;
  for (const std::string& file : files) {
    TGUID guid;
    const TWindowGUIDCheck check = [&](const TGUID& aGUID) {
      if (auto it = opened.find(aGUID); it != opened.end()) throw EWindowFileDuplicate(aGUID, it->second);
    };
    try {
      guid = aLoad(file, check);
    } catch (const EWindowFileDuplicate& e) {
      JournalWindowFile(LoadResStringFormat(SWindowFileDuplicate, {file, e.GUID.ToString(), e.FirstFile}),
                        TJournalEntry::TSeverity::Warning, e.GUID);
      continue;
    } catch (const std::exception& e) {
      JournalWindowFile(LoadResStringFormat(SWindowFileUnreadable, {file, std::string(e.what())}),
                        TJournalEntry::TSeverity::Error, TGUID::Empty());
      continue;
    }
    opened.emplace(guid, file);
    const std::string name = fs::path(file).filename().string();
    if (TryStringToGUID(name.substr(0, 38)) != guid && !NamesWindowGUID(file))
      JournalWindowFile(LoadResStringFormat(SWindowFileWithoutGUID, {file, guid.ToString()}),
                        TJournalEntry::TSeverity::Warning, guid);
  }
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
