/*
 * Backs the settings dialogs of the e-mail, GSM modem and messenger clients with logic that needs
 * no widgets. GetSettings copies a client's fields into a plain struct, and SetSettings writes
 * them into a client, either the lasting one or a temporary one built for a test. The e-mail and
 * modem tests therefore run on edited values, while the messenger test uses the client it is
 * handed. Small state functions decide when the dialogs' buttons answer and give the reason when
 * they do not. Recipient lists are edited as copies created through a prototype, so the list code
 * never names their concrete kind.
 */
#include "dialogs/ClientSettingsModelUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "dialogs/CommunicationTerminalCOMSettingsModelUnit.h"
#include "dialogs/RecipientsModelUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"

#include <algorithm>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SClientSettingsTestCaption, "Проверка");
KM_RESOURCESTRING(SDeleteRecipientsListQuestion, "Удалить список получателей \"%s\"?");

namespace {

KM_RESOURCESTRING(SProtectionNone, "Нет (порт 25)");
KM_RESOURCESTRING(SProtectionImplicit, "SSL/TLS (порт 465)");
KM_RESOURCESTRING(SProtectionExplicit, "STARTTLS (порт 587)");
KM_RESOURCESTRING(SProtectionRequired, "Только STARTTLS (порт 587)");
KM_RESOURCESTRING(STestEmailSubject, "Проверочное письмо от Kavex Merovia");
KM_RESOURCESTRING(STestEmailBody,
                  "Если вы получили это письмо, значит настройки исходящей почты в программе указаны верно.");
KM_RESOURCESTRING(STestMessage, "Проверочное сообщение от Kavex Merovia");
KM_RESOURCESTRING(SChooseModemPortReason, "Выберите порт модема");
KM_RESOURCESTRING(SChooseModemSpeedReason, "Выберите скорость связи с модемом");
KM_RESOURCESTRING(STestRunningReason, "Дождитесь окончания проверки");

// SignalBarPosition passes both bounds to std::clamp, which is undefined if the lower one exceeds
// the upper one.
constexpr int32_t LowestLevel = -113;
constexpr int32_t HighestLevel = -53;
// Counts digits only: with a leading "+" the accepted text may be 21 characters long.
constexpr size_t MaxTestNumberDigits = 20;

}  // namespace

// ---- lists ----

std::unique_ptr<TRecipients> TRecipientsListsCopies::Copy(const TRecipients& aList) const {
  // The prototype creates an object of its own kind, so the copy keeps the concrete type although
  // only the base class is known here.
  std::unique_ptr<TRecipients> copy = FPrototype->NewInstance();
  copy->Assign(aList);
  return copy;
}

// Line i describes FLists[i], so the position chosen in a list showing these lines can go straight
// to Delete or At.
std::vector<std::string> TRecipientsListsCopies::Descriptions() const {
  std::vector<std::string> lines;
  for (const auto& list : FLists) lines.push_back(list->Description());
  return lines;
}

bool TRecipientsListsCopies::Delete(int aIndex) {
  // Checked before the question is built, because that reads FLists[aIndex]. An index of -1 for no
  // selection ends here without asking anything.
  if (aIndex < 0 || aIndex >= static_cast<int>(FLists.size())) return false;
  const std::string question = LoadResStringFormat(SDeleteRecipientsListQuestion, {FLists[aIndex]->Description()});
  if (!UserDialogs().AskYesNo(question)) return false;
  // Destroys the list and moves the later ones down by one: after deleting index 1 of three, the
  // former index 2 is index 1. References to the deleted list and indexes past it must not be
  // kept.
  FLists.erase(FLists.begin() + aIndex);
  return true;
}

// ---- e-mail ----

const std::vector<TSMTPProtectionItem>& SMTPProtectionItems() {
  using enum TSMTPClient::TIdUseTLS;
  // Built once, on the first call. The items hold pointers to the resource strings, not loaded
  // text, so the table does not fix the language. The position in the table is the choice's index,
  // and since 587 occurs twice the port cannot identify a choice.
  static const std::vector<TSMTPProtectionItem> items = {{&SProtectionNone, utNoTLSSupport, 25},
                                                         {&SProtectionImplicit, utUseImplicitTLS, 465},
                                                         {&SProtectionExplicit, utUseExplicitTLS, 587},
                                                         {&SProtectionRequired, utUseRequireTLS, 587}};
  return items;
}

int SMTPProtectionIndex(TSMTPClient::TIdUseTLS aStored) {
  const auto& items = SMTPProtectionItems();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Protection == aStored) return static_cast<int>(i);
  // An unknown value is looked up again as require-TLS, which gives index 3. The recursion ends
  // only because the table has that row; removing it would make the call endless.
  return SMTPProtectionIndex(TSMTPClient::TIdUseTLS::utUseRequireTLS);
}

TSMTPClient::TIdUseTLS SMTPProtectionToStore(int aIndex, TSMTPClient::TIdUseTLS aStored) {
  const auto& items = SMTPProtectionItems();
  // With implicit TLS stored, index 1 returns the stored value and index 2 returns explicit TLS.
  // An index outside the table, such as -1 for no selection, also keeps what was stored.
  if (aIndex < 0 || aIndex >= static_cast<int>(items.size()) || aIndex == SMTPProtectionIndex(aStored)) return aStored;
  return items[aIndex].Protection;
}

TControlState SMTPLoginState(bool aAuthentication, const std::string& aAuthenticationCaption) {
  return ControlState(aAuthentication, TickReason(aAuthenticationCaption));
}

bool SMTPPasswordInClear(bool aAuthentication, TSMTPClient::TIdUseTLS aProtection) {
  return aAuthentication && aProtection == TSMTPClient::TIdUseTLS::utNoTLSSupport;
}

// Reads the same eight fields that SetSettings writes. A field added to only one of the two would
// be lost, or would overwrite the client's value with the struct's default.
void TSMTPSettings::GetSettings(const TSMTPClient& aClient) {
  Server = aClient.Server;
  Port = aClient.Port;
  IdUseTLS = aClient.IdUseTLS;
  Email = aClient.Email;
  Authentication = aClient.Authentication;
  Username = aClient.Username;
  Password = aClient.Password;
  CertificateAuthorityFile = aClient.CertificateAuthorityFile;
}

void TSMTPSettings::SetSettings(TSMTPClient& aClient) const {
  aClient.Server = Server;
  aClient.Port = Port;
  aClient.IdUseTLS = IdUseTLS;
  aClient.Email = Email;
  aClient.Authentication = Authentication;
  aClient.Username = Username;
  aClient.Password = Password;
  aClient.CertificateAuthorityFile = CertificateAuthorityFile;
}

void SendSMTPTestEmail(const TSMTPSettings& aSettings, const std::string& aAddress, std::stop_token aStop) {
  // The client lives only for this call, so unsaved edits can be tried while the stored client
  // stays as it is.
  TSMTPClient client;
  aSettings.SetSettings(client);
  client.SendEmail({aAddress}, LoadResString(STestEmailSubject), {LoadResString(STestEmailBody)}, {}, aStop);
}

// ---- GSM modem ----

std::vector<std::string> ListGSMCOMPorts() {
  std::vector<std::string> names = ListLinuxCOMPorts();
  // The list arrives in alphabetical order and is sorted again by trailing number, so ttyUSB2
  // comes before ttyUSB10. Names with equal numbers keep their alphabetical order.
  SortCOMPortNames(names);
  for (std::string& name : names) name = "/dev/" + name;
  return names;
}

int IndexOfItem(const std::vector<std::string>& aItems, const std::string& aValue) {
  // The match is exact and case-sensitive, and the first of several equal items wins.
  const auto it = std::find(aItems.begin(), aItems.end(), aValue);
  return it == aItems.end() ? -1 : static_cast<int>(it - aItems.begin());
}

std::vector<std::string> GSMSpeedItems() {
  // Keeps the order of COMSpeeds, so an item's index is also the index of its speed there.
  std::vector<std::string> items;
  for (int32_t speed : COMSpeeds) items.push_back(std::to_string(speed));
  return items;
}

TControlState GSMSettingsState(bool aPortChosen, bool aSpeedChosen) {
  return AllOf(
      {ControlState(aPortChosen, SChooseModemPortReason), ControlState(aSpeedChosen, SChooseModemSpeedReason)});
}

TControlState ClientTestState(const TControlState& aSettings, bool aTestRunning) {
  return AllOf({aSettings, ControlState(!aTestRunning, STestRunningReason)});
}

bool IsTestSMSNumber(const std::string& aText) {
  // Drops one leading plus at most: "+" alone leaves nothing and fails, and "++7" fails on its
  // second plus. The view points into aText, so no copy is made.
  const std::string_view digits = std::string_view(aText).substr(aText.starts_with("+") ? 1 : 0);
  return !digits.empty() && digits.size() <= MaxTestNumberDigits &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string SignalQualityText(int32_t aLevel, const std::string& aQuality) {
  // NoSignal is a marker, not a measured level, so it must not be printed. A level of -75 with the
  // quality "Good" gives "Good (-75 дБм)".
  if (aLevel == TGSMClient::NoSignal) return aQuality;
  return FormatText("%s (%d %s)", {aQuality, aLevel, LoadResString(SUnitsDBM)});
}

int SignalBarPosition(int32_t aLevel) {
  // The marker is tested before clamping, so the bar does not depend on its numeric value. Real
  // levels are limited: -120 gives -113, -70 stays, -40 gives -53.
  if (aLevel == TGSMClient::NoSignal) return LowestLevel;
  return std::clamp(aLevel, LowestLevel, HighestLevel);
}

void TGSMSettings::GetSettings(const TGSMClient& aClient) {
  COMport = aClient.COMport;
  COMSpeed = aClient.COMSpeed;
  PDUDataEncoding = aClient.PDUDataEncoding;
}

void TGSMSettings::SetSettings(TGSMClient& aClient) const {
  aClient.COMport = COMport;
  aClient.COMSpeed = COMSpeed;
  aClient.PDUDataEncoding = PDUDataEncoding;
}

TGSMState ReadGSMState(const TGSMSettings& aSettings, TGSMClient::TLog& aLog,
                       const std::function<void(TGSMClient*)>& aClient) {
  TGSMClient client;
  aSettings.SetSettings(client);
  // The client is made known only while it exists, so a stop never reaches a freed one.
  struct TKnown {
    const std::function<void(TGSMClient*)>& Tell;
    // Locals are destroyed in reverse order, so this runs before the client goes, also when a read
    // throws. The callback must not throw on nullptr: an exception leaving a destructor ends the
    // program.
    ~TKnown() {
      if (Tell) Tell(nullptr);
    }
  } known{aClient};
  if (aClient) aClient(&client);
  TGSMState state;
  // The numeric status is required by the call but not kept; only the registration text goes into
  // the result.
  int32_t status = 0;
  client.ReadRegistrationStatus(status, state.Registration, &aLog);
  client.ReadSignalLevel(state.Level, state.Quality, &aLog);
  return state;
}

void SendGSMTestSMS(const TGSMSettings& aSettings, const std::string& aNumber, TGSMClient::TLog& aLog,
                    std::stop_token aStop) {
  // The client checks numbers too; this keeps a quote or a line end away from its command line
  // whatever the client's own rule becomes.
  if (!IsTestSMSNumber(aNumber)) throw std::runtime_error(LoadResString(SInvalidPhoneNumber));
  TGSMClient client;
  aSettings.SetSettings(client);
  client.SendSMS({aNumber}, {LoadResString(STestMessage)}, &aLog, aStop);
}

// ---- Telegram and Viber ----

void TMessengerSettings::GetSettings(const TMessengerClient& aClient) {
  Token = aClient.Token;
  BaseAddress = aClient.BaseAddress;
  CertificateAuthorityFile = aClient.CertificateAuthorityFile;
}

// Writes these three fields and leaves the rest of the client as it was.
void TMessengerSettings::SetSettings(TMessengerClient& aClient) const {
  aClient.Token = Token;
  aClient.BaseAddress = BaseAddress;
  aClient.CertificateAuthorityFile = CertificateAuthorityFile;
}

TControlState MessengerSettingsState(const std::string& aToken, const std::string& aTokenCaption) {
  return ControlState(!aToken.empty(), FillInReason(aTokenCaption));
}

// Counts the entries of lists of every kind, while SendMessengerTestMessages skips lists that are
// not chat lists. The total equals the number of sends only when all lists hold chats.
size_t ChatCount(const std::vector<std::unique_ptr<TRecipients>>& aLists) {
  size_t count = 0;
  for (const auto& list : aLists) count += list->Count();
  return count;
}

void SendMessengerTestMessages(const TMessengerClient& aClient, const std::vector<std::unique_ptr<TRecipients>>& aLists,
                               const std::function<void(int aDone)>& aSent, std::stop_token aStop) {
  int done = 0;
  for (const auto& list : aLists) {
    const auto* chats = dynamic_cast<const TChatRecipients*>(list.get());
    if (!chats) continue;
    for (const TChat& chat : chats->Chats()) {
      // Checked before each message. Raising instead of returning keeps a stopped test from
      // looking like a completed one.
      if (aStop.stop_requested()) throw EAbort("");
      aClient.SendMessage(chat.ChatID, LoadResString(STestMessage), aStop);
      // The number runs on across lists: lists of two and three chats report 1 to 5.
      if (aSent) aSent(++done);
    }
  }
}

// Pairs each resource string defined above with its English text. A translation must keep the
// placeholders, such as the %s for the list's name.
void RegisterClientSettingsModelTexts() {
  AddEnglishResourceStrings(
      {{&SClientSettingsTestCaption, "Test"},
       {&SDeleteRecipientsListQuestion, "Delete recipient list \"%s\"?"},
       {&SProtectionNone, "None (port 25)"},
       {&SProtectionImplicit, "SSL/TLS (port 465)"},
       {&SProtectionExplicit, "STARTTLS (port 587)"},
       {&SProtectionRequired, "STARTTLS only (port 587)"},
       {&STestEmailSubject, "Kavex Merovia test email"},
       {&STestEmailBody, "If you received this email, then your outgoing mail settings in the program are correct."},
       {&STestMessage, "Kavex Merovia test message"},
       {&SChooseModemPortReason, "Choose the modem's port"},
       {&SChooseModemSpeedReason, "Choose the modem's baud rate"},
       {&STestRunningReason, "Wait until the test ends"}});
}

}  // namespace km
