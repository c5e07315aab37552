#pragma once
// What the recipient-list dialog edits, without widgets: a working copy of one list of any kind
// (e-mail addresses, phone numbers, Telegram or Viber chats), its entries added, replaced,
// deleted and moved, and the phone-number rule. The given list changes only in SetSettings.
#include "base/LanguageManagerUnit.h"
#include "notify/RecipientsUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

KM_RESOURCESTRING_EXTERN(SRecipientCaption);
KM_RESOURCESTRING_EXTERN(SInvalidPhoneNumber);
KM_RESOURCESTRING_EXTERN(SDeleteRecipientQuestion);

// "+" followed by decimal digits only ("+" alone included); no length is imposed.
bool IsPhoneNumber(const std::string& aText);

class TRecipientsModel {
 public:
  // A copy of aRecipients (GUID, name, entries) of its own kind.
  explicit TRecipientsModel(const TRecipients& aRecipients);

  const std::string& Name() const { return FRecipients->Name(); }
  void SetName(std::string aName) { FRecipients->SetName(std::move(aName)); }

  // The prompts of an entry: one for addresses and numbers, the chat identifier and the comment
  // for chats.
  std::vector<std::string> EntryPrompts() const;
  // One line per entry, in order: the address, the number, or the chat's description.
  std::vector<std::string> Lines() const;
  // What the prompts show when entry aIndex is edited.
  std::vector<std::string> EntryValues(int aIndex) const;

  // Appends an entry made of the prompts' answers (taken as typed); a phone number that is not
  // one raises "Неправильный формат телефонного номера!" and nothing changes.
  void Add(const std::vector<std::string>& aValues);
  // Replaces entry aIndex in the same way.
  void Replace(int aIndex, const std::vector<std::string>& aValues);
  // Asks "Удалить "…" из списка получателей?" (Yes/No, No the default) and on Yes deletes it.
  bool Delete(int aIndex);
  // Moves entry aIndex one place; returns where it is afterwards (aIndex at the ends).
  int MoveUp(int aIndex);
  int MoveDown(int aIndex);

  // The name and the entries into aRecipients (which keeps its GUID, the copy's own).
  void SetSettings(TRecipients& aRecipients) const;

 private:
  enum class TKind { Email, Phone, Chat };
  TKind Kind() const;
  bool ValidIndex(int aIndex) const { return aIndex >= 0 && aIndex < static_cast<int>(FRecipients->Count()); }
  void Swap(int aFirst, int aSecond);

  std::unique_ptr<TRecipients> FRecipients;
};

}  // namespace km
