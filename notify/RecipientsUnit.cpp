/*
 * Stores named recipient lists in sections of an ini file, either as plain strings or as chats
 * with a comment. The base class handles the GUID and name and calls SaveEntries or LoadEntries
 * for the members, so a derived list supplies only its own entry format. Entries use keys numbered
 * from 0 without gaps, and loading relies on that to find the end.
 */
#include "notify/RecipientsUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"

#include <typeinfo>

namespace km {

namespace {
// A file cannot make one list longer than this (the loader stops there).
constexpr size_t MaxEntries = 1 << 16;
}  // namespace

std::string TRecipients::Description() const { return Format("%s (%zu)", FName.c_str(), Count()); }

void TRecipients::SaveRecipients(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  // Without the erase, a list cut from five entries to three would leave keys 3 and 4 behind, and
  // the next load would bring them back.
  aMemIniFile.EraseSection(aSection);
  aMemIniFile.WriteGUID(aSection, "GUID", FGUID);
  aMemIniFile.WriteString(aSection, "Name", FName);
  SaveEntries(aMemIniFile, aSection);
}

void TRecipients::LoadRecipients(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  // The current value serves as the default, so a missing key leaves the GUID as it was; the name
  // works the same way.
  FGUID = aMemIniFile.ReadGUID(aSection, "GUID", FGUID);
  FName = aMemIniFile.ReadString(aSection, "Name", FName);
  LoadEntries(aMemIniFile, aSection);
}

void TRecipients::Assign(const TRecipients& aSource) {
  FGUID = aSource.FGUID;
  FName = aSource.FName;
}

void TStringRecipients::Assign(const TRecipients& aSource) {
  TRecipients::Assign(aSource);
  // The exact type match makes the static_cast valid. From a list of another type only the GUID
  // and name come over, and the entries here stay unchanged.
  if (typeid(aSource) == typeid(*this)) FEntries = static_cast<const TStringRecipients&>(aSource).FEntries;
}

void TStringRecipients::SaveEntries(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  for (size_t i = 0; i < FEntries.size(); ++i) aMemIniFile.WriteString(aSection, FKey + std::to_string(i), FEntries[i]);
}

void TStringRecipients::LoadEntries(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  // Unlike the GUID and name, the old entries never survive a load, even when the section holds
  // none.
  FEntries.clear();
  for (size_t i = 0; i < MaxEntries; ++i) {
    std::string key = FKey + std::to_string(i);
    // The first missing index ends the list: with entries 0 and 2 present, only entry 0 is read.
    if (!aMemIniFile.ValueExists(aSection, key)) break;
    FEntries.push_back(aMemIniFile.ReadString(aSection, key, ""));
  }
}

std::string TChat::Description() const {
  // A chat "42" with the comment "Duty" shows as "Duty [42]", and without a comment as "42".
  if (Comment.empty()) return ChatID;
  return Format("%s [%s]", Comment.c_str(), ChatID.c_str());
}

void TChatRecipients::Assign(const TRecipients& aSource) {
  TRecipients::Assign(aSource);
  if (typeid(aSource) == typeid(*this)) FChats = static_cast<const TChatRecipients&>(aSource).FChats;
}

void TChatRecipients::SaveEntries(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  for (size_t i = 0; i < FChats.size(); ++i) {
    aMemIniFile.WriteString(aSection, "ChatID" + std::to_string(i), FChats[i].ChatID);
    aMemIniFile.WriteString(aSection, "Comment" + std::to_string(i), FChats[i].Comment);
  }
}

void TChatRecipients::LoadEntries(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  FChats.clear();
  for (size_t i = 0; i < MaxEntries; ++i) {
    std::string key = "ChatID" + std::to_string(i);
    // Only the ChatID key decides whether an entry exists; a missing comment is read as empty and
    // does not end the list.
    if (!aMemIniFile.ValueExists(aSection, key)) break;
    FChats.push_back({aMemIniFile.ReadString(aSection, key, ""),
                      aMemIniFile.ReadString(aSection, "Comment" + std::to_string(i), "")});
  }
}

}  // namespace km
