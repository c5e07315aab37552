#pragma once
// What the settings dialogs of the e-mail, GSM modem, Telegram and Viber clients share without
// widgets: the working copies of the client's recipient lists (written back only on OK, each
// keeping its GUID), and the rules each dialog shows: the e-mail protections with their ports,
// the modem's signal and the test number, the messenger test over every chat shown.
#include "notify/GSMClientUnit.h"
#include "notify/MessengerClientUnit.h"
#include "notify/RecipientsUnit.h"
#include "notify/SMTPClientUnit.h"
#include "base/ControlStateUnit.h"
#include "platform/ResourceString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace km {

KM_RESOURCESTRING_EXTERN(SClientSettingsTestCaption);
KM_RESOURCESTRING_EXTERN(SDeleteRecipientsListQuestion);

// The dialog's own copies of a client's lists, of one kind (the lists of an e-mail, GSM or
// messenger client). Lists added, edited or deleted here reach the client only in CopyTo.
class TRecipientsListsCopies {
 public:
  // aPrototype gives the kind of the lists made by NewList.
  explicit TRecipientsListsCopies(std::unique_ptr<TRecipients> aPrototype) : FPrototype(std::move(aPrototype)) {}

  // Copies of the client's lists (GUID, name, entries), in order; the previous copies go.
  template <class T>
  void CopyFrom(const std::vector<std::unique_ptr<T>>& aLists) {
    FLists.clear();
    for (const auto& list : aLists) Append(Copy(*list));
  }
  // The client's lists replaced by copies of these, in order.
  template <class T>
  void CopyTo(std::vector<std::unique_ptr<T>>& aLists) const {
    aLists.clear();
    for (const auto& list : FLists) {
      std::unique_ptr<TRecipients> copy = Copy(*list);
      aLists.emplace_back(static_cast<T*>(copy.release()));
    }
  }

  size_t Count() const { return FLists.size(); }
  TRecipients& At(size_t aIndex) const { return *FLists.at(aIndex); }
  const std::vector<std::unique_ptr<TRecipients>>& Lists() const { return FLists; }
  // One line per list: its name and its number of entries.
  std::vector<std::string> Descriptions() const;

  // A new empty list of the kind, with a GUID of its own.
  std::unique_ptr<TRecipients> NewList() const { return FPrototype->NewInstance(); }
  void Append(std::unique_ptr<TRecipients> aList) { FLists.push_back(std::move(aList)); }
  // Asks "Удалить список получателей "…"?" (Yes/No, No the default) and on Yes deletes list
  // aIndex; false when there is no such list or the answer was No.
  bool Delete(int aIndex);

 private:
  std::unique_ptr<TRecipients> Copy(const TRecipients& aList) const;

  std::unique_ptr<TRecipients> FPrototype;
  std::vector<std::unique_ptr<TRecipients>> FLists;
};

// ---- e-mail ----

// One choice of the connection protection: its text, the protection it stands for and the port
// that choosing it sets.
struct TSMTPProtectionItem {
  const TResourceString* Text;
  TSMTPClient::TIdUseTLS Protection;
  uint16_t Port;
};
// None (25), SSL/TLS (465), STARTTLS (587), and STARTTLS required (587), so that a stored
// require-TLS is shown and kept as it is.
const std::vector<TSMTPProtectionItem>& SMTPProtectionItems();
// The choice that shows a stored protection; a value the client does not know sends as
// require-TLS and shows as that.
int SMTPProtectionIndex(TSMTPClient::TIdUseTLS aStored);
// What OK stores for choice aIndex: the stored value itself while the choice shows it, so an
// unknown stored value survives a dialog that did not change it.
TSMTPClient::TIdUseTLS SMTPProtectionToStore(int aIndex, TSMTPClient::TIdUseTLS aStored);
// The login, password and its reveal button answer while authentication is ticked
// (aAuthenticationCaption: the box's caption, named in the hint otherwise).
TControlState SMTPLoginState(bool aAuthentication, const std::string& aAuthenticationCaption);
// Whether the login would travel in clear: authentication over a connection without TLS.
bool SMTPPasswordInClear(bool aAuthentication, TSMTPClient::TIdUseTLS aProtection);

// What the e-mail dialog edits: the client's settings (the trusted authorities too, which it
// does not show, so that its test reaches the same server as the client).
struct TSMTPSettings {
  std::string Server;
  uint16_t Port = 0;
  TSMTPClient::TIdUseTLS IdUseTLS = TSMTPClient::TIdUseTLS::utNoTLSSupport;
  std::string Email;
  bool Authentication = false;
  std::string Username;
  std::string Password;
  std::string CertificateAuthorityFile;

  // Copies from and into a client; the caller holds the client's lock.
  void GetSettings(const TSMTPClient& aClient);
  void SetSettings(TSMTPClient& aClient) const;
};

// Sends the test message with these settings from a client of its own to aAddress; raises the
// client's failure.
void SendSMTPTestEmail(const TSMTPSettings& aSettings, const std::string& aAddress, std::stop_token aStop);

// ---- GSM modem ----

using TCOMPortLister = std::function<std::vector<std::string>()>;
// The serial ports present, as paths ("/dev/ttyUSB0"), in the natural order of their names.
std::vector<std::string> ListGSMCOMPorts();
// The position of aValue among aItems, -1 when it is not there (no selection).
int IndexOfItem(const std::vector<std::string>& aItems, const std::string& aValue);
// The eight speeds as the list shows them.
std::vector<std::string> GSMSpeedItems();
// OK and both modem tests answer once a port and a speed are chosen.
TControlState GSMSettingsState(bool aPortChosen, bool aSpeedChosen);
// A test answers while no other test of the dialog runs, and as aSettings allow.
TControlState ClientTestState(const TControlState& aSettings, bool aTestRunning);
// The number the test SMS goes to: digits with an optional leading "+" (20 digits at most, as
// the client sends), so that no quote, line end or command reaches the modem's command line.
bool IsTestSMSNumber(const std::string& aText);
// The quality line: the quality alone without signal, else "%s (%d %s)" with the level and "дБм".
std::string SignalQualityText(int32_t aLevel, const std::string& aQuality);
// The bar's position: the level within -113 … -53, -113 without signal.
int SignalBarPosition(int32_t aLevel);

struct TGSMSettings {
  std::string COMport;
  uint32_t COMSpeed = 0;
  TGSMClient::TPDUDataEncoding PDUDataEncoding = TGSMClient::TPDUDataEncoding::pdeGSM7;
  void GetSettings(const TGSMClient& aClient);
  void SetSettings(TGSMClient& aClient) const;
};

// What the modem test read.
struct TGSMState {
  std::string Registration;
  int32_t Level = TGSMClient::NoSignal;
  std::string Quality;
};
// The registration and the signal read from a client made with aSettings; aClient receives that
// client while it works (the dialog's stop ends its waits). Raises the client's failure; the
// exchange goes into aLog.
TGSMState ReadGSMState(const TGSMSettings& aSettings, TGSMClient::TLog& aLog,
                       const std::function<void(TGSMClient*)>& aClient);
// The test SMS to aNumber (which must pass IsTestSMSNumber) from a client made with aSettings.
void SendGSMTestSMS(const TGSMSettings& aSettings, const std::string& aNumber, TGSMClient::TLog& aLog,
                    std::stop_token aStop);

// ---- Telegram and Viber ----

// The token and where the client sends (base address, trusted authorities: not shown, kept so
// that the test reaches the same service as the client).
struct TMessengerSettings {
  std::string Token;
  std::string BaseAddress;
  std::string CertificateAuthorityFile;
  void GetSettings(const TMessengerClient& aClient);
  void SetSettings(TMessengerClient& aClient) const;
};

// OK and Test answer while the token field is not empty (blanks are a token); aTokenCaption is
// the field's caption.
TControlState MessengerSettingsState(const std::string& aToken, const std::string& aTokenCaption);

// The number of chats of every list, the test's steps.
size_t ChatCount(const std::vector<std::unique_ptr<TRecipients>>& aLists);
// The test message to every chat of every list in order, aSent called with the number done
// after each; the first failure raises and ends it (the chats after it are not tried).
void SendMessengerTestMessages(const TMessengerClient& aClient, const std::vector<std::unique_ptr<TRecipients>>& aLists,
                               const std::function<void(int aDone)>& aSent, std::stop_token aStop);

}  // namespace km
