#pragma once
// The in-memory INI file every settings file of the system is read and written through.
// UTF-8 (a leading byte-order mark is accepted), section and key order kept as written,
// names compared without regard to case, Booleans "1"/"0", floats read with either separator.
#include "base/GUID.h"

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace km {

class TMemIniFile {
 public:
  // An empty file in memory with no name.
  TMemIniFile() = default;
  // Loads aFileName when it exists (a missing file gives an empty object). aWriteBOM decides
  // whether UpdateFile writes a UTF-8 byte-order mark. Throws std::runtime_error when an
  // existing file cannot be read.
  explicit TMemIniFile(std::string aFileName, bool aWriteBOM = true);

  const std::string& FileName() const { return FFileName; }
  // Changes the file name; with aReload the file is read again.
  void Rename(const std::string& aFileName, bool aReload);

  // Replaces the contents by the parsed text (any of CR, LF, CR LF as line ends).
  void SetStrings(std::string_view aText);
  // The text UpdateFile writes, without the byte-order mark: CR LF line ends, a blank line
  // after each section.
  std::string GetStrings() const;
  // Writes the file (through a temporary file renamed into place). Throws on failure.
  void UpdateFile() const;
  // A file holding secrets (password hashes) is written 0600 whatever the umask and whatever
  // mode the file had; other files are created 0644 less the umask. In a group's folder
  // (FolderSharing.h) both are written 0660.
  void SetSecretFile(bool aSecret) { FSecretFile = aSecret; }

  void Clear();
  bool SectionExists(const std::string& aSection) const;
  bool ValueExists(const std::string& aSection, const std::string& aName) const;
  // True when every name exists in the section; false for an empty list.
  bool ValuesExist(const std::string& aSection, const std::vector<std::string>& aNames) const;
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(const std::string& aSection) const;
  // "name=value" lines of a section.
  std::vector<std::string> ReadSectionValues(const std::string& aSection) const;
  void EraseSection(const std::string& aSection);
  // Appends the lines of aSource's section aSourceSection to aSection (made when missing) as they
  // were read: names, values, their order, repeated names and lines without "=" alike.
  void CopySection(const TMemIniFile& aSource, const std::string& aSourceSection, const std::string& aSection);
  void DeleteKey(const std::string& aSection, const std::string& aName);

  std::string ReadString(const std::string& aSection, const std::string& aName, const std::string& aDefault) const;
  // Line breaks in names and values become spaces: a value can never add lines to the file.
  void WriteString(const std::string& aSection, const std::string& aName, const std::string& aValue);

  int32_t ReadInteger(const std::string& aSection, const std::string& aName, int32_t aDefault) const;
  void WriteInteger(const std::string& aSection, const std::string& aName, int32_t aValue);
  int64_t ReadInt64(const std::string& aSection, const std::string& aName, int64_t aDefault) const;
  void WriteInt64(const std::string& aSection, const std::string& aName, int64_t aValue);
  uint64_t ReadUInt64(const std::string& aSection, const std::string& aName, uint64_t aDefault) const;
  void WriteUInt64(const std::string& aSection, const std::string& aName, uint64_t aValue);
  // Any integer other than 0 is true; a value that is no integer gives the default.
  bool ReadBool(const std::string& aSection, const std::string& aName, bool aDefault) const;
  void WriteBool(const std::string& aSection, const std::string& aName, bool aValue);
  // Either "," or "." as decimal separator; the default when empty or not a number.
  double ReadFloat(const std::string& aSection, const std::string& aName, double aDefault) const;
  void WriteFloat(const std::string& aSection, const std::string& aName, double aValue);
  // The default unless the value is braced GUID text.
  TGUID ReadGUID(const std::string& aSection, const std::string& aName, const TGUID& aDefault) const;
  void WriteGUID(const std::string& aSection, const std::string& aName, const TGUID& aValue);
  // First character of the value as a single byte (CP1251); the default when empty.
  char ReadChar(const std::string& aSection, const std::string& aName, char aDefault) const;
  void WriteChar(const std::string& aSection, const std::string& aName, char aValue);

  // Ordinal of an enumeration: the default when the key is missing or the value is not an
  // ordinal between 0 and aHigh.
  template <class E>
  E ReadEnumeration(const std::string& aSection, const std::string& aName, E aDefault, E aHigh) const {
    if (!ValueExists(aSection, aName)) return aDefault;
    int32_t v = ReadInteger(aSection, aName, -1);
    if (v < 0 || v > static_cast<int32_t>(aHigh)) return aDefault;
    return static_cast<E>(v);
  }
  template <class E>
  void WriteEnumeration(const std::string& aSection, const std::string& aName, E aValue) {
    WriteInteger(aSection, aName, static_cast<int32_t>(aValue));
  }

  // A value that is there but could not be read as the number, flag or GUID asked for, so the
  // read answered its default: what a loader may tell the user about. Each key once, in order.
  struct TUnreadableValue {
    std::string Section;
    std::string Name;
    std::string Value;
  };
  const std::vector<TUnreadableValue>& UnreadableValues() const { return FUnreadable; }

 private:
  struct TLine {
    std::string Name;
    std::string Value;
    bool HasSeparator = true;  // a line without "=" is kept as it stands
  };
  struct TSection {
    std::string Name;
    std::vector<TLine> Lines;
  };

  const TSection* FindSection(const std::string& aSection) const;
  TSection* FindSection(const std::string& aSection);
  // Appends a section (the caller found none of that name) and indexes it.
  TSection& AddSection(const std::string& aName);
  void ClearSections();
  const TLine* FindLine(const std::string& aSection, const std::string& aName) const;
  void NoteUnreadable(const std::string& aSection, const TLine& aLine) const;
  void LoadFromFile();

  std::string FFileName;
  bool FWriteBOM = true;
  bool FSecretFile = false;
  std::vector<TSection> FSections;
  // Position of the first section of each name, by its ASCII lower case: files of a thousand
  // devices' sections are read and written without a scan per key.
  std::unordered_map<std::string, size_t> FSectionIndex;
  mutable std::vector<TUnreadableValue> FUnreadable;
};

// Writes aData to aFileName through a temporary file in the same folder renamed into place,
// so a crash never leaves a half-written file. aSecret: the file is 0600 from its first byte
// on, else 0644 less the umask; in a group's folder 0660 either way. Temporary files that
// writers of the same file left when they were killed go first. Throws std::runtime_error on
// failure.
void WriteFileAtomically(const std::string& aFileName, std::string_view aData, bool aSecret = false);

// Removes the temporary files that writers killed on the way left in aFolder and its folders a
// few levels down (a save under way holds its own and keeps it); returns how many went.
size_t RemoveLeftoverTemporaryFiles(const std::string& aFolder);

// The largest settings file the system reads; a bigger one is refused, not loaded into memory.
inline constexpr size_t MaxSettingsFileSize = 16u << 20;
// Reads a whole regular file of at most aMaxSize bytes. Anything else (a FIFO, a device, a
// folder, a bigger file) is refused like an unreadable file, without blocking on it: throws
// std::runtime_error naming the file.
std::string ReadFileToString(const std::string& aFileName, size_t aMaxSize = MaxSettingsFileSize);

// An integer key for a field of type T. A value the field cannot hold (a hand-edited file, a file
// of another build) or below aLow is treated as missing (aCurrent is kept) rather than cut to the
// field's width, which would address another instrument, slave or port.
template <class T>
T ReadRangedInteger(const TMemIniFile& aIniFile, const std::string& aSection, const std::string& aName, T aCurrent,
                    int64_t aLow = std::numeric_limits<T>::min()) {
  const int64_t value = aIniFile.ReadInt64(aSection, aName, aCurrent);
  return value < aLow || value > static_cast<int64_t>(std::numeric_limits<T>::max()) ? aCurrent : static_cast<T>(value);
}

}  // namespace km
