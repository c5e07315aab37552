/*
 * Edits a private copy of a recipient list and writes it back only on request. The copy has the
 * same dynamic type as the given list, and that type decides everything else: chat lists hold
 * TChat entries with an identifier and a comment, the other kinds hold plain strings.
 * EntryPrompts, EntryValues and the values given to Add and Replace share one order, so the
 * answers can be passed on by position. Indices are checked at the public methods, and the helpers
 * behind them rely on that.
 */
#include "dialogs/RecipientsModelUnit.h"

#include "model/UserDialogsInterfaceUnit.h"

#include <stdexcept>
#include <utility>

namespace km {

KM_RESOURCESTRING(SRecipientCaption, "Получатель");
KM_RESOURCESTRING(SInvalidPhoneNumber, "Неправильный формат телефонного номера!");
KM_RESOURCESTRING(SDeleteRecipientQuestion, "Удалить \"%s\" из списка получателей?");

namespace {

// Used only by EntryPrompts and the registration below, hence not declared in the header.
KM_RESOURCESTRING(SEmailPrompt, "Адрес электронной почты");
KM_RESOURCESTRING(SPhonePrompt, "Номер телефона в международном формате (+7 для российских номеров)");
KM_RESOURCESTRING(SChatIDPrompt, "Идентификатор беседы");
KM_RESOURCESTRING(SCommentPrompt, "Комментарий");

// A missing answer counts as an empty one, so a chat given only its identifier gets an empty
// comment instead of a read past the end.
std::string Value(const std::vector<std::string>& aValues, size_t aIndex) {
  return aIndex < aValues.size() ? aValues[aIndex] : std::string();
}

}  // namespace

// "+79" passes, "79" fails for want of the plus, and "+7 9" fails at the space. Digits are
// compared directly, so the locale has no influence.
bool IsPhoneNumber(const std::string& aText) {
  if (aText.empty() || aText[0] != '+') return false;
  for (size_t i = 1; i < aText.size(); ++i)
    if (aText[i] < '0' || aText[i] > '9') return false;
  return true;
}

// NewInstance supplies an object of the same kind and Assign fills it. Kind and the casts below
// depend on the kind being kept.
TRecipientsModel::TRecipientsModel(const TRecipients& aRecipients) : FRecipients(aRecipients.NewInstance()) {
  FRecipients->Assign(aRecipients);
}

// Whatever is neither a chat nor an SMS list counts as e-mail, so a new kind of list needs its own
// test here before the fallback.
TRecipientsModel::TKind TRecipientsModel::Kind() const {
  if (dynamic_cast<const TChatRecipients*>(FRecipients.get())) return TKind::Chat;
  if (dynamic_cast<const TSMSRecipients*>(FRecipients.get())) return TKind::Phone;
  return TKind::Email;
}

std::vector<std::string> TRecipientsModel::EntryPrompts() const {
  switch (Kind()) {
    case TKind::Phone: return {LoadResString(SPhonePrompt)};
    case TKind::Chat: return {LoadResString(SChatIDPrompt), LoadResString(SCommentPrompt)};
    case TKind::Email: break;
  }
  return {LoadResString(SEmailPrompt)};
}

// Entry i gives line i, so an index in the shown list is also an index into the entries; Delete
// relies on this for its question.
std::vector<std::string> TRecipientsModel::Lines() const {
  std::vector<std::string> lines;
  if (auto* chats = dynamic_cast<const TChatRecipients*>(FRecipients.get()))
    for (const TChat& chat : chats->Chats()) lines.push_back(chat.Description());
  else if (auto* strings = dynamic_cast<const TStringRecipients*>(FRecipients.get()))
    lines = strings->Entries();
  return lines;
}

// The values come in the order of EntryPrompts: identifier then comment for a chat, one text for
// the others. An invalid index gives an empty vector.
std::vector<std::string> TRecipientsModel::EntryValues(int aIndex) const {
  if (!ValidIndex(aIndex)) return {};
  if (auto* chats = dynamic_cast<const TChatRecipients*>(FRecipients.get()))
    return {chats->Chats()[aIndex].ChatID, chats->Chats()[aIndex].Comment};
  // The static cast holds only because every list that is not of chats is expected to be a
  // TStringRecipients.
  return {static_cast<const TStringRecipients&>(*FRecipients).Entries()[aIndex]};
}

void TRecipientsModel::Add(const std::vector<std::string>& aValues) { Replace(-1, aValues); }

// aIndex −1 appends.
void TRecipientsModel::Replace(int aIndex, const std::vector<std::string>& aValues) {
  // −1 is the one index outside the list that is accepted; others are ignored without an error.
  if (aIndex != -1 && !ValidIndex(aIndex)) return;
  if (auto* chats = dynamic_cast<TChatRecipients*>(FRecipients.get())) {
    TChat chat{Value(aValues, 0), Value(aValues, 1)};
    if (aIndex < 0)
      chats->Chats().push_back(std::move(chat));
    else
      chats->Chats()[aIndex] = std::move(chat);
    return;
  }
  std::string entry = Value(aValues, 0);
  // Checked before the entries are touched, so a rejected number leaves the list as it was. Chats
  // have already returned above.
  if (Kind() == TKind::Phone && !IsPhoneNumber(entry)) throw std::runtime_error(LoadResString(SInvalidPhoneNumber));
  auto& entries = static_cast<TStringRecipients&>(*FRecipients).Entries();
  if (aIndex < 0)
    entries.push_back(std::move(entry));
  else
    entries[aIndex] = std::move(entry);
}

// Returns false both for an invalid index and for a refusal; in either case nothing is removed.
bool TRecipientsModel::Delete(int aIndex) {
  if (!ValidIndex(aIndex)) return false;
  if (!UserDialogs().AskYesNo(LoadResStringFormat(SDeleteRecipientQuestion, {Lines()[aIndex]}))) return false;
  if (auto* chats = dynamic_cast<TChatRecipients*>(FRecipients.get()))
    chats->Chats().erase(chats->Chats().begin() + aIndex);
  else {
    auto& entries = static_cast<TStringRecipients&>(*FRecipients).Entries();
    entries.erase(entries.begin() + aIndex);
  }
  return true;
}

// Does no checking: both indices must be valid, which MoveUp and MoveDown ensure.
void TRecipientsModel::Swap(int aFirst, int aSecond) {
  if (auto* chats = dynamic_cast<TChatRecipients*>(FRecipients.get()))
    std::swap(chats->Chats()[aFirst], chats->Chats()[aSecond]);
  else {
    auto& entries = static_cast<TStringRecipients&>(*FRecipients).Entries();
    std::swap(entries[aFirst], entries[aSecond]);
  }
}

// The returned index lets the caller keep the moved entry selected. The first entry and an invalid
// index come back unchanged, so −1 for no selection stays −1.
int TRecipientsModel::MoveUp(int aIndex) {
  if (!ValidIndex(aIndex) || aIndex == 0) return aIndex;
  Swap(aIndex, aIndex - 1);
  return aIndex - 1;
}

int TRecipientsModel::MoveDown(int aIndex) {
  // With three entries, index 2 is the last (2 + 1 == 3) and stays, while index 1 changes places
  // with 2 and 2 is returned.
  if (!ValidIndex(aIndex) || aIndex + 1 == static_cast<int>(FRecipients->Count())) return aIndex;
  Swap(aIndex, aIndex + 1);
  return aIndex + 1;
}

// Copies rather than moves, so the model stays usable and can be written out again.
void TRecipientsModel::SetSettings(TRecipients& aRecipients) const { aRecipients.Assign(*FRecipients); }

void RegisterRecipientsModelTexts() {
  AddEnglishResourceStrings({{&SRecipientCaption, "Recipient"},
                             {&SInvalidPhoneNumber, "Invalid phone number format!"},
                             {&SDeleteRecipientQuestion, "Delete \"%s\" from repicient list?"},
                             {&SEmailPrompt, "Email address"},
                             {&SPhonePrompt, "Telephone number in international format"},
                             {&SChatIDPrompt, "Chat identifier"},
                             {&SCommentPrompt, "Comment"}});
}

}  // namespace km
