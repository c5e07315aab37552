/*
 * Keeps an INI file in memory as an ordered list of sections, each an ordered list of lines, and
 * moves it between that form and the disk. Loading runs through ReadFileToString and SetStrings,
 * saving through GetStrings and WriteFileAtomically, so changes reach the disk only when
 * UpdateFile is called. Typed reads find a line with FindLine and convert its text; typed writes
 * end in WriteString, which replaces or appends the line. FSectionIndex holds positions in
 * FSections, so code that adds or removes sections must keep the two in step.
 */
#include "base/IniFilesClassHelperUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/NumberFormat.h"
#include "base/StringUtils.h"
#include "platform/FolderSharing.h"
#include "platform/TemporaryFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <utility>
#include <vector>

namespace km {

// Placeholders are filled by position: the file name first, then, where there is a second, the
// system's reason or the byte limit. The English twins in RegisterIniFilesTexts need the same ones
// in the same order.
KM_RESOURCESTRING(SFileOpenError, "Не удалось открыть файл \"%s\": %s");
KM_RESOURCESTRING(SFileReadError, "Не удалось прочитать файл \"%s\": %s");
KM_RESOURCESTRING(SFileNotRegular, "Не удалось прочитать файл \"%s\": это не обычный файл");
KM_RESOURCESTRING(SFileTooBig, "Не удалось прочитать файл \"%s\": размер больше %s байт");
KM_RESOURCESTRING(SFileCreateError, "Не удалось создать файл \"%s\": %s");
KM_RESOURCESTRING(SFileWriteError, "Не удалось записать файл \"%s\": %s");

namespace {

// SetStrings drops these bytes: left in place they would stick to the first line, and a "[Name]"
// there would no longer begin with its bracket.
constexpr std::string_view kBOM = "\xEF\xBB\xBF";

std::string NoLineBreaks(std::string_view s) {
  // Each CR and each LF becomes one space, so a CR LF pair leaves two. A break left in would split
  // the text at the next SetStrings, and its second half could pass for a section or a key.
  std::string r(s);
  for (char& c : r)
    if (c == '\r' || c == '\n') c = ' ';
  return r;
}

// aText filled with the file and the system's words for errno.
std::string SysError(const TResourceString& aText, const std::string& aFile) {
  // Taken before the text is loaded and formatted, as calls made there may change errno. Callers
  // likewise come here straight after the call that failed.
  const std::string reason = std::strerror(errno);
  return LoadResStringFormat(aText, {aFile, reason});
}

// A temporary file of a writer of aTarget (made by this system's writers), or one that an
// earlier version made ("<name>.tmp<pid>").
bool IsTemporaryFileOf(std::string_view aName, std::string_view aTarget) {
  if (TemporaryFileStem(aName) == aTarget) return true;
  const std::string_view marker = ".tmp";
  // At least one character must follow the marker. For the target "a.ini", "a.ini.tmp42" goes on
  // to the digit test, while "a.ini.tmp" and "b.ini.tmp42" end here.
  if (aName.size() <= aTarget.size() + marker.size() || aName.substr(0, aTarget.size()) != aTarget ||
      aName.substr(aTarget.size(), marker.size()) != marker)
    return false;
  // One to nine digits and nothing else: "a.ini.tmp42" matches, "a.ini.tmp42x" and "a.ini.tmpold"
  // do not.
  const std::string_view digits = aName.substr(aTarget.size() + marker.size());
  return digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsTemporaryFile(std::string_view aName) {
  if (TemporaryFileStem(aName)) return true;
  // With no target given, the part before the last ".tmp" serves as one: "a.ini.tmp42" is tested
  // against "a.ini". Nothing before the marker means no target, hence at > 0.
  const size_t at = aName.rfind(".tmp");
  return at != std::string_view::npos && at > 0 && IsTemporaryFileOf(aName, aName.substr(0, at));
}

}  // namespace

std::string ReadFileToString(const std::string& aFileName, size_t aMaxSize) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
  int fd = open(aFileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(SysError(SFileOpenError, aFileName));
  struct TCloser {
    int Fd;
    ~TCloser() { close(Fd); }
  } closer{fd};
  // Asked of the open descriptor, not of the name, so the file judged is the file read even if the
  // name is replaced meanwhile.
  struct stat st {};
  if (fstat(fd, &st) != 0) throw std::runtime_error(SysError(SFileReadError, aFileName));
  if (!S_ISREG(st.st_mode)) throw std::runtime_error(LoadResStringFormat(SFileNotRegular, {aFileName}));
  auto tooBig = [&] {
    return std::runtime_error(LoadResStringFormat(SFileTooBig, {aFileName, std::to_string(aMaxSize)}));
  };
  // Refused before reserve, so a huge file costs no memory. A file of exactly aMaxSize bytes is
  // accepted.
  if (static_cast<uint64_t>(st.st_size) > aMaxSize) throw tooBig();
  std::string data;
  // Only a hint: the loop reads up to the end of the file, whatever size fstat gave.
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    // read may return fewer bytes than asked for, so only 0 marks the end. A call interrupted by a
    // signal (EINTR) is repeated; other errors throw.
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      // The file may grow while it is read.
      if (data.size() + static_cast<size_t>(n) > aMaxSize) throw tooBig();
      data.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      throw std::runtime_error(SysError(SFileReadError, aFileName));
    }
  }
  return data;
}

void WriteFileAtomically(const std::string& aFileName, std::string_view aData, bool aSecret) {
  const std::string folder = FolderOf(aFileName);
  // The bare name, because leftovers are matched by name inside the folder: "b.ini" for
  // "/a/b.ini".
  const std::string name = std::filesystem::path(aFileName).filename().string();
  // What writers of this file that are gone left behind; a save under way holds its own.
  RemoveUnlockedFiles(folder, [&](std::string_view aName) { return IsTemporaryFileOf(aName, name); });
  // Made in the target's own folder, since a rename can replace a file in one step only within one
  // file system.
  TTemporaryFile temporary(folder, name, aSecret ? 0600 : 0644);
  if (!temporary.Opened()) throw std::runtime_error(SysError(SFileCreateError, aFileName));
  // The umask may not cover group and others: a secret gets its mode before its first byte; in a
  // group's folder every file gets the group's rights, whatever the umask.
  const bool moded = aSecret ? ApplyFileModeIn(temporary.Descriptor(), folder, 0600)
                             : ShareFileLikeItsFolder(temporary.Descriptor(), folder);
  if (!moded) throw std::runtime_error(SysError(SFileCreateError, aFileName));
  // Commit is not reached when Write fails, so incomplete data does not take the target's name.
  if (!temporary.Write(aData) || !temporary.Commit(aFileName))
    throw std::runtime_error(SysError(SFileWriteError, aFileName));
}

size_t RemoveLeftoverTemporaryFiles(const std::string& aFolder) {
  // The walk below yields only what is inside aFolder, so the folder itself is handled first.
  size_t removed = RemoveUnlockedFiles(aFolder, IsTemporaryFile);
  // The folders of the configuration: devices, windows of each kind, databases, per-user files;
  // links to folders are not followed.
  constexpr int Depth = 3;
  // Errors of the walk are collected, not thrown: the walk ends there and the count so far is
  // returned.
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(aFolder, error), end;
  for (; !error && it != end; it.increment(error)) {
    // depth() is 0 for entries directly in aFolder. A folder at depth 2 is still cleaned but not
    // entered, so "a/b/c" below aFolder is the deepest one handled.
    if (it.depth() + 1 >= Depth) it.disable_recursion_pending();
    std::error_code kind;
    // is_directory follows links, hence the separate is_symlink test.
    if (it->is_directory(kind) && !it->is_symlink(kind))
      removed += RemoveUnlockedFiles(it->path().string(), IsTemporaryFile);
  }
  return removed;
}

TMemIniFile::TMemIniFile(std::string aFileName, bool aWriteBOM)
    : FFileName(std::move(aFileName)), FWriteBOM(aWriteBOM) {
  LoadFromFile();
}

void TMemIniFile::LoadFromFile() {
  // Cleared before the checks, so an empty name or a missing file leaves an empty object instead
  // of the former contents.
  ClearSections();
  if (FFileName.empty()) return;
  std::error_code ec;
  if (!std::filesystem::exists(FFileName, ec)) return;
  SetStrings(ReadFileToString(FFileName));
}

void TMemIniFile::Rename(const std::string& aFileName, bool aReload) {
  FFileName = aFileName;
  // Without aReload the contents stay in memory, and the next UpdateFile writes them under the new
  // name.
  if (aReload) LoadFromFile();
}

void TMemIniFile::SetStrings(std::string_view aText) {
  // The text is parsed into an empty object. A section that appears twice in it is merged: lines
  // under a second "[A]" or "[a]" join the first. Blank lines and lines starting with ";" are not
  // stored, so GetStrings does not return them.
  ClearSections();
  if (aText.substr(0, kBOM.size()) == kBOM) aText.remove_prefix(kBOM.size());
  std::string text = SanitizeUTF8(aText);
  TSection* current = nullptr;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    std::string_view raw = std::string_view(text).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // CR LF counts as one break of two characters. In "a\r\nb" the break is at 1, so pos becomes
    // 3, the "b"; no break follows, so pos becomes size + 1, which ends the loop.
    if (end == std::string::npos)
      pos = text.size() + 1;
    else
      pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    // A lone "[" fails the test of its last character, so the line has at least two characters
    // when the brackets are cut off.
    if (line.front() == '[' && line.back() == ']') {
      std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
      current = FindSection(name);
      // AddSection may move the elements of FSections, but current is replaced in the same step,
      // so no pointer from before the move is used.
      if (!current) current = &AddSection(name);
      continue;
    }
    if (!current) continue;  // lines before the first section belong to none
    // The first "=" separates: "a = b=c" gives the name "a" and the value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      current->Lines.push_back({line, {}, false});
    else
      current->Lines.push_back(
          {Trim(std::string_view(line).substr(0, eq)), Trim(std::string_view(line).substr(eq + 1)), true});
  }
}

std::string TMemIniFile::GetStrings() const {
  std::string out;
  for (const auto& section : FSections) {
    out += "[" + section.Name + "]\r\n";
    for (const auto& line : section.Lines) {
      out += line.Name;
      // HasSeparator tells "Name=" with an empty value from a bare "Name"; the two would otherwise
      // be written alike.
      if (line.HasSeparator) out += "=" + line.Value;
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

void TMemIniFile::UpdateFile() const {
  // An object made without a name can be filled and read, but needs Rename before it can be saved.
  if (FFileName.empty()) throw std::runtime_error("INI file has no name");
  std::string data = FWriteBOM ? std::string(kBOM) : std::string();
  data += GetStrings();
  WriteFileAtomically(FFileName, data, FSecretFile);
}

void TMemIniFile::Clear() { ClearSections(); }

void TMemIniFile::ClearSections() {
  // Both go together: an index left behind would hold positions that no longer exist.
  FSections.clear();
  FSectionIndex.clear();
}

TMemIniFile::TSection& TMemIniFile::AddSection(const std::string& aName) {
  // Pushed first, so size() - 1 is the new section's position. The reference returned holds only
  // until FSections next grows or shrinks.
  FSections.push_back({aName, {}});
  FSectionIndex.emplace(LowerCaseASCII(aName), FSections.size() - 1);
  return FSections.back();
}

const TMemIniFile::TSection* TMemIniFile::FindSection(const std::string& aSection) const {
  // The pointer returned is good only until a section is added or erased.
  const auto found = FSectionIndex.find(LowerCaseASCII(aSection));
  return found == FSectionIndex.end() ? nullptr : &FSections[found->second];
}

TMemIniFile::TSection* TMemIniFile::FindSection(const std::string& aSection) {
  // as_const selects the const overload; without it this method would call itself.
  return const_cast<TSection*>(std::as_const(*this).FindSection(aSection));
}

const TMemIniFile::TLine* TMemIniFile::FindLine(const std::string& aSection, const std::string& aName) const {
  const TSection* s = FindSection(aSection);
  if (!s) return nullptr;
  // Lines without "=" are passed over; of repeated names the first counts.
  for (const auto& l : s->Lines)
    if (l.HasSeparator && SameText(l.Name, aName)) return &l;
  return nullptr;
}

bool TMemIniFile::SectionExists(const std::string& aSection) const { return FindSection(aSection) != nullptr; }

bool TMemIniFile::ValueExists(const std::string& aSection, const std::string& aName) const {
  return FindLine(aSection, aName) != nullptr;
}

bool TMemIniFile::ValuesExist(const std::string& aSection, const std::vector<std::string>& aNames) const {
  if (aNames.empty()) return false;
  for (const auto& n : aNames)
    if (!ValueExists(aSection, n)) return false;
  return true;
}

std::vector<std::string> TMemIniFile::ReadSections() const {
  std::vector<std::string> r;
  for (const auto& s : FSections) r.push_back(s.Name);
  return r;
}

std::vector<std::string> TMemIniFile::ReadSection(const std::string& aSection) const {
  // Keys only: a line without "=" is left out here, while ReadSectionValues returns it bare.
  std::vector<std::string> r;
  if (const TSection* s = FindSection(aSection))
    for (const auto& l : s->Lines)
      if (l.HasSeparator) r.push_back(l.Name);
  return r;
}

std::vector<std::string> TMemIniFile::ReadSectionValues(const std::string& aSection) const {
  std::vector<std::string> r;
  if (const TSection* s = FindSection(aSection))
    for (const auto& l : s->Lines) r.push_back(l.HasSeparator ? l.Name + "=" + l.Value : l.Name);
  return r;
}

void TMemIniFile::CopySection(const TMemIniFile& aSource, const std::string& aSourceSection,
                              const std::string& aSection) {
  const TSection* source = aSource.FindSection(aSourceSection);
  // Checked before the target is looked up, so a missing source creates no empty section.
  if (!source) return;
  // Copied first: aSource may be this file, whose sections move when one is added.
  const std::vector<TLine> lines = source->Lines;
  TSection* target = FindSection(aSection);
  if (!target) target = &AddSection(aSection);
  // Nothing is replaced: where the target already has a key of that name, its own line stays first
  // and is the one FindLine returns.
  target->Lines.insert(target->Lines.end(), lines.begin(), lines.end());
}

void TMemIniFile::EraseSection(const std::string& aSection) {
  for (auto it = FSections.begin(); it != FSections.end(); ++it)
    if (SameText(it->Name, aSection)) {
      // erase invalidates the iterator, so the loop must not go on after it.
      FSections.erase(it);
      // The sections after it moved up, and a later one of the same name is now the first.
      FSectionIndex.clear();
      // emplace keeps an entry already there, so the lowest position wins for each name.
      for (size_t i = 0; i < FSections.size(); ++i) FSectionIndex.emplace(LowerCaseASCII(FSections[i].Name), i);
      return;
    }
}

void TMemIniFile::DeleteKey(const std::string& aSection, const std::string& aName) {
  if (TSection* s = FindSection(aSection))
    for (auto it = s->Lines.begin(); it != s->Lines.end(); ++it)
      if (it->HasSeparator && SameText(it->Name, aName)) {
        // Takes out the first match, the line FindLine returns; a repeated name further down then
        // becomes the one read.
        s->Lines.erase(it);
        return;
      }
}

std::string TMemIniFile::ReadString(const std::string& aSection, const std::string& aName,
                                    const std::string& aDefault) const {
  const TLine* l = FindLine(aSection, aName);
  return l ? l->Value : aDefault;
}

void TMemIniFile::WriteString(const std::string& aSection, const std::string& aName, const std::string& aValue) {
  // Trimmed as SetStrings trims names, so that the same section and key are found again after a
  // reload.
  std::string section = Trim(NoLineBreaks(aSection));
  std::string name = Trim(NoLineBreaks(aName));
  std::string value = SanitizeUTF8(NoLineBreaks(aValue));
  TSection* s = FindSection(section);
  if (!s) s = &AddSection(section);
  // An existing key keeps its place in the section; a new one goes to the end.
  for (auto& l : s->Lines)
    if (l.HasSeparator && SameText(l.Name, name)) {
      l.Value = value;
      return;
    }
  s->Lines.push_back({name, value, true});
}

void TMemIniFile::NoteUnreadable(const std::string& aSection, const TLine& aLine) const {
  // FUnreadable is mutable because the const reads report through here. The section is noted as
  // the caller spelled it, the name as the file has it.
  for (const TUnreadableValue& u : FUnreadable)
    if (u.Section == aSection && u.Name == aLine.Name) return;
  FUnreadable.push_back({aSection, aLine.Name, aLine.Value});
}

int32_t TMemIniFile::ReadInteger(const std::string& aSection, const std::string& aName, int32_t aDefault) const {
  const TLine* l = FindLine(aSection, aName);
  int32_t v;
  // A missing key and an unreadable value both give aDefault, but only the second is noted.
  if (l && TryStrToInt(l->Value, v)) return v;
  if (l) NoteUnreadable(aSection, *l);
  return aDefault;
}

void TMemIniFile::WriteInteger(const std::string& aSection, const std::string& aName, int32_t aValue) {
  WriteString(aSection, aName, std::to_string(aValue));
}

int64_t TMemIniFile::ReadInt64(const std::string& aSection, const std::string& aName, int64_t aDefault) const {
  const TLine* l = FindLine(aSection, aName);
  int64_t v;
  if (l && TryStrToInt64(l->Value, v)) return v;
  if (l) NoteUnreadable(aSection, *l);
  return aDefault;
}

void TMemIniFile::WriteInt64(const std::string& aSection, const std::string& aName, int64_t aValue) {
  WriteString(aSection, aName, std::to_string(aValue));
}

uint64_t TMemIniFile::ReadUInt64(const std::string& aSection, const std::string& aName, uint64_t aDefault) const {
  const TLine* l = FindLine(aSection, aName);
  uint64_t v;
  // Serves values above 9223372036854775807, the top of int64_t, which ReadInt64 cannot return.
  if (l && TryStrToUInt64(l->Value, v)) return v;
  if (l) NoteUnreadable(aSection, *l);
  return aDefault;
}

void TMemIniFile::WriteUInt64(const std::string& aSection, const std::string& aName, uint64_t aValue) {
  WriteString(aSection, aName, std::to_string(aValue));
}

bool TMemIniFile::ReadBool(const std::string& aSection, const std::string& aName, bool aDefault) const {
  // Through ReadInteger "2" is true, while a word such as "yes" is noted as unreadable and gives
  // aDefault.
  return ReadInteger(aSection, aName, aDefault ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(const std::string& aSection, const std::string& aName, bool aValue) {
  WriteString(aSection, aName, aValue ? "1" : "0");
}

double TMemIniFile::ReadFloat(const std::string& aSection, const std::string& aName, double aDefault) const {
  const TLine* l = FindLine(aSection, aName);
  double v;
  if (l && TryStrToFloat(l->Value, v)) return v;
  if (l) NoteUnreadable(aSection, *l);
  return aDefault;
}

void TMemIniFile::WriteFloat(const std::string& aSection, const std::string& aName, double aValue) {
  WriteString(aSection, aName, FloatToStr(aValue));
}

TGUID TMemIniFile::ReadGUID(const std::string& aSection, const std::string& aName, const TGUID& aDefault) const {
  const TLine* l = FindLine(aSection, aName);
  // An empty value counts as not set and is not noted, unlike text that is no GUID.
  if (!l || l->Value.empty()) return aDefault;
  auto g = TryStringToGUID(l->Value);
  if (g) return *g;
  NoteUnreadable(aSection, *l);
  return aDefault;
}

void TMemIniFile::WriteGUID(const std::string& aSection, const std::string& aName, const TGUID& aValue) {
  WriteString(aSection, aName, aValue.ToString());
}

char TMemIniFile::ReadChar(const std::string& aSection, const std::string& aName, char aDefault) const {
  const TLine* l = FindLine(aSection, aName);
  if (!l || l->Value.empty()) return aDefault;
  // Converted first, as a character may take several bytes in UTF-8: "Я" is D0 AF there but the
  // single byte DF in CP1251. Value[0] alone would be half a letter.
  std::string single = UTF8ToCP1251(l->Value);
  return single.empty() ? aDefault : single[0];
}

void TMemIniFile::WriteChar(const std::string& aSection, const std::string& aName, char aValue) {
  WriteString(aSection, aName, CP1251ToUTF8(std::string(1, aValue)));
}

// The English twins of this module's texts.
void RegisterIniFilesTexts() {
  // The addresses of the texts are the keys and each can be added once, so a second call throws
  // std::logic_error.
  AddEnglishResourceStrings({
      {&SFileOpenError, "Cannot open file \"%s\": %s"},
      {&SFileReadError, "Cannot read file \"%s\": %s"},
      {&SFileNotRegular, "Cannot read file \"%s\": it is not a regular file"},
      {&SFileTooBig, "Cannot read file \"%s\": it is larger than %s bytes"},
      {&SFileCreateError, "Cannot create file \"%s\": %s"},
      {&SFileWriteError, "Cannot write file \"%s\": %s"},
  });
}

}  // namespace km
