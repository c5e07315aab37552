#pragma once
// The GSM modem client: SMS through a modem on a serial port with AT commands (one dialogue per
// number or query), its signal level and network registration, and the SMS recipient lists. Its
// settings live in "gsmclient.ini" of the configuration folder.
//
// A dialogue takes the port's link lock, the one the polling of devices on that port takes, so
// a modem and a polling thread never share the port; the port is opened for the dialogue only.
// Every wait of a dialogue (the link lock included) ends when the client is terminated or the
// caller's stop is requested.
#include "base/GUID.h"
#include "notify/RecipientsUnit.h"
#include "platform/Monitor.h"
#include "platform/SerialPort.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class TMemIniFile;

// A modem or SMS failure (the failure to open the port is a plain std::runtime_error).
class EGSMException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a modem's reply says so far: no final answer yet, the final "OK", a final error ("ERROR",
// "+CMS ERROR: n", "+CME ERROR: n"), or the input prompt ">" of AT+CMGS. Only whole lines count as
// final answers (a line may also be the unterminated rest), so "OK" inside other text confirms
// nothing; the first final line decides.
enum class TModemReplyState { mrNone, mrOK, mrError, mrPrompt };
TModemReplyState JudgeModemReply(std::string_view aReply);

// "+CSQ: <rssi>,<ber>" and "+CREG: <n>,<stat>": false when the reply has no such line or a number
// longer than nine digits.
bool ParseSignalQualityReply(std::string_view aReply, int32_t& aRSSI);
bool ParseRegistrationReply(std::string_view aReply, int32_t& aStatus);

class TGSMClient {
 public:
  // Stored as its ordinal in one byte; any other value sends nothing (and says so per number).
  enum class TPDUDataEncoding : uint8_t { pdeGSM7 = 0, pdeUCS2 = 1 };
  using TNotificationInProcessCallback = std::function<void(bool aInProcess)>;
  // The exchange log of the settings dialog's tests: one line per command and per reply.
  using TLog = std::vector<std::string>;

  static constexpr size_t MaxSingleLength = 70;
  static constexpr size_t MaxPartLength = 67;
  static constexpr size_t MaxParts = 255;
  // The lowest 32-bit value: no signal.
  static constexpr int32_t NoSignal = INT32_MIN;

  TGSMClient();
  // Terminates and waits (at most 45 s, in practice one wait step) for operations under way.
  ~TGSMClient();
  TGSMClient(const TGSMClient&) = delete;
  TGSMClient& operator=(const TGSMClient&) = delete;

  // The client's lock: held while settings are copied in or out and while a caller reads the
  // numbers of a list found with FindSMSRecipients.
  TMonitor& Monitor() const { return FMonitor; }

  // Settings; read and written under Monitor().
  std::string COMport;
  uint32_t COMSpeed = 0;
  TPDUDataEncoding PDUDataEncoding = TPDUDataEncoding::pdeGSM7;
  std::vector<std::unique_ptr<TSMSRecipients>> SMSRecipientsLists;

  // Called with true when SendSMS starts and with false when it ends; any thread.
  void SetNotificationInProcessCallback(TNotificationInProcessCallback aCallback);

  // Under the lock, the first list with that GUID; nullptr when none. The list stays the
  // client's: read it while holding Monitor().
  TSMSRecipients* FindSMSRecipients(const TGUID& aGUID) const;

  // Sends the lines of aText, joined by LF, to each number in turn. A number counts as sent only
  // when the modem confirmed every part with "OK". Raises EGSMException naming each failed
  // number with its reason; the other numbers are still tried.
  void SendSMS(const std::vector<std::string>& aNumbers, const std::vector<std::string>& aText, TLog* aLog = nullptr,
               std::stop_token aStop = {});
  // The signal level in dBm (NoSignal when the modem has none) and its quality word.
  void ReadSignalLevel(int32_t& aDBM, std::string& aQuality, TLog* aLog = nullptr);
  // The network registration status (0 to 5) and its description.
  void ReadRegistrationStatus(int32_t& aStatus, std::string& aDescription, TLog* aLog = nullptr);

  // Ends every dialogue under way at its next wait step and refuses later ones.
  void Terminate();

  // Rewrites the file from the settings and lists.
  void SaveGSMClient() const;
  // Reads the file into the settings and appends its lists (meant for a fresh client).
  void LoadGSMClient();
  void LoadGSMClient(const TMemIniFile& aIniFile);
  // Configuration folder + "gsmclient.ini", the folder created when missing.
  static std::string GSMClientConfigFile();

  // The SMS-SUBMIT PDUs (upper-case hexadecimal) of a UTF-16 text for a number ("+" and digits):
  // one PDU up to 70 code units, else parts of 67 with one random reference; cut to 255 parts.
  static std::vector<std::string> MakePDUs(const std::string& aNumber, const std::u16string& aText);
  // One PDU; raise EGSMException beyond 70 (single) or 67 (part) code units.
  static std::string MakeSinglePDU(const std::string& aNumber, const std::u16string& aText);
  static std::string MakePartPDU(const std::string& aNumber, const std::u16string& aPart, int aSequence, int aTotal,
                                 uint8_t aReference, int aIndex);
  // A UTF-8 text reduced to the GSM 7-bit alphabet: normalised, transliterated, filtered and
  // escaped with the extension table (UTF-8 in and out).
  static std::string PrepareGSM7Text(std::string_view aText);
  // What text mode sends of a prepared text, as single bytes: the extension characters' ESC
  // sequences become plain stand-ins (ESC would cancel the message at the modem), a carriage
  // return becomes a line feed (it would make the modem prompt again in the middle of the text),
  // "¤" and "§" become 0xA4 and 0xA7.
  static std::string TextModeBytes(std::string_view aPrepared);
  static std::u16string UTF8ToUTF16(std::string_view aText);

 private:
  struct TSettings {
    std::string Port;
    uint32_t Speed;
    TPDUDataEncoding Encoding;
  };
  class TDialogue;
  class TActive;

  TSettings Settings() const;
  bool Stopped(const std::stop_token& aStop) const;
  // Waits one step of a reply read; false when terminated or stopped.
  bool WaitStep(const std::stop_token& aStop);
  bool WriteCommand(TCOMHandle aHandle, const std::string& aCommand, TLog* aLog);
  bool ReadResponse(TCOMHandle aHandle, int aCount, TLog* aLog, std::string& aReply, const std::stop_token& aStop);
  // Write aCommand, read with aCount waits; raises on a failed write or an empty reply.
  std::string Exchange(TCOMHandle aHandle, const std::string& aCommand, int aCount, TLog* aLog,
                       const std::stop_token& aStop);
  // Sends one message body after its AT+CMGS command, four attempts while the modem does not
  // confirm it; raises when it is not confirmed.
  void SendBody(TCOMHandle aHandle, const std::string& aCommand, const std::string& aBody, TLog* aLog,
                const std::stop_token& aStop);
  void SendSMSInPDUMode(const TSettings& aSettings, const std::string& aNumber, const std::string& aText, TLog* aLog,
                        const std::stop_token& aStop);
  void SendSMSInTextMode(const TSettings& aSettings, const std::string& aNumber, const std::string& aText, TLog* aLog,
                         const std::stop_token& aStop);

  mutable TMonitor FMonitor;
  TNotificationInProcessCallback FNotificationInProcessCallback;
  TEvent FTerminatedEvent{true, false};
  std::mutex FActiveLock;
  std::condition_variable FActiveChanged;
  int FActiveOperations = 0;
};

// The process-wide client, installed by the start sequence; nullptr while none is installed.
std::shared_ptr<TGSMClient> GlobalGSMClient();
void SetGlobalGSMClient(std::shared_ptr<TGSMClient> aClient);

}  // namespace km
