/*
 * Sends SMS through a modem on a serial port with AT commands, asks it for signal level and
 * network registration, and keeps the settings and recipient lists in an ini file. SendSMS copies
 * the settings once and gives each number its own TDialogue, which holds the port from its first
 * command to its end. The stored encoding picks the path: UCS-2 text is cut into PDUs, GSM 7-bit
 * text is reduced to plain bytes, and both end in SendBody. Replies are gathered by ReadResponse
 * and judged by JudgeModemReply; failures travel as exceptions, which SendSMS collects per number.
 * FMonitor guards settings, lists and callback, while FActiveLock guards the count of running
 * operations that the destructor waits for after Terminate.
 */
#include "notify/GSMClientUnit.h"

#include "base/DateUtils.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "comm/ExchangeUtilityUnit.h"
#include "notify/StringNormalizationUnit.h"
#include "notify/StringTransliterateUnit.h"
#include "platform/ConfigurationFolder.h"

#include <chrono>
#include <random>
#include <unordered_map>

namespace km {

namespace {

// Each text here has its English twin in RegisterGSMClientTexts at the end. A placeholder such as
// %s or %d must stay the same in both, because the same arguments are formatted into whichever
// language is in use.
KM_RESOURCESTRING(SOpenFailed, "Не удалось открыть com-порт!");
KM_RESOURCESTRING(SCommandFailed, "Не удалось отправить модему команду \"%s\"!");
KM_RESOURCESTRING(SNoResponse, "Модем не отвечает на команду!");
KM_RESOURCESTRING(SPDUModeFailed, "Не удалось перевести модем в PDU-режим!");
KM_RESOURCESTRING(STextModeFailed, "Не удалось перевести модем в текстовый режим!");
KM_RESOURCESTRING(SNoPrompt, "Модем не перешёл в режим ввода!");
KM_RESOURCESTRING(SBodyFailed, "Не удалось передать модему СМС!");
KM_RESOURCESTRING(SSendTimeout, "Таймаут отправки СМС!");
KM_RESOURCESTRING(SSendFailed, "Не удалось отправить СМС!");
KM_RESOURCESTRING(SMaxLength, "Превышен максимальный размер СМС!");
KM_RESOURCESTRING(SUnknownResponse, "Неизвестный ответ от модема!");
KM_RESOURCESTRING(SSendErrors, "Во время отправки СМС произошла одна или несколько ошибок:");
KM_RESOURCESTRING(SBadSignal, "Плохой сигнал");
KM_RESOURCESTRING(SAcceptableSignal, "Приемлемый сигнал");
KM_RESOURCESTRING(SGoodSignal, "Хороший сигнал");
KM_RESOURCESTRING(SExcellentSignal, "Отличный сигнал");
KM_RESOURCESTRING(SNoSignal, "Сигнал отсутствует");
KM_RESOURCESTRING(SNotRegistered, "Не зарегистрирован в сети");
KM_RESOURCESTRING(SRegistered, "Зарегистрирован в сети");
KM_RESOURCESTRING(SNetworkSearch, "Поиск сети");
KM_RESOURCESTRING(SRegistrationRejected, "Регистрация отклонена");
KM_RESOURCESTRING(SUnknownStatus, "Состояние неизвестно");
KM_RESOURCESTRING(SRoaming, "В роуминге");
KM_RESOURCESTRING(SStopped, "Отправка СМС прервана: программа завершает работу");
KM_RESOURCESTRING(SInvalidNumber, "Неправильный формат телефонного номера!");
KM_RESOURCESTRING(SUnknownEncoding, "Неизвестный формат сообщений (%d): СМС не отправлено!");

constexpr const char* GSMSettingsSection = "GSMClient";
// Numbered from 0 without gaps: loading stops at the first number whose section is absent.
constexpr const char* SMSListSection = "SMSRecipientsList%d";
constexpr const char* GSMConfigFileName = "gsmclient.ini";
// A reply longer than this is judged as it stands: a modem that never stops talking cannot keep
// a dialogue forever.
constexpr size_t MaxReplyBytes = 2048;
// Rounds of command, prompt and body that SendBody allows for one message body; the other commands
// are written once.
constexpr int Attempts = 4;
// What TP-DA can carry.
constexpr size_t MaxNumberDigits = 20;
// The grain of every reply wait, and so about the longest a stop request goes unnoticed while a
// reply is read.
constexpr auto WaitStepMs = std::chrono::milliseconds(50);
constexpr auto DestroyLimit = std::chrono::seconds(45);
constexpr char CtrlZ = 26;
constexpr char Esc = 27;

// The waits of the dialogue, in 50 ms steps.
constexpr int ModeWaits = 20;
// These limits count silent steps in a row, not total time: 60 steps are 3 s for a query, 100 are
// 5 s for the prompt, and 600 are 30 s for the network to take a message.
constexpr int QueryWaits = 60;
constexpr int PromptWaits = 100;
constexpr int BodyWaits = 600;

// Turns UTF-8 into code points. The length comes from the lead byte alone, so the loop depends on
// SanitizeUTF8 delivering well-formed text. Example: the bytes D0 96 give 0x10 from the lead byte,
// shifted to 0x400, plus 0x16, which is U+0416.
std::u32string DecodeUTF8(std::string_view aText) {
  std::u32string result;
  const std::string clean = SanitizeUTF8(aText);
  for (size_t i = 0; i < clean.size();) {
    const auto c = static_cast<unsigned char>(clean[i]);
    int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < length && i + k < clean.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
    result.push_back(code);
    i += static_cast<size_t>(length);
  }
  return result;
}

const std::unordered_map<char32_t, char>& GSMExtensionMap() {
  static const std::unordered_map<char32_t, char> map = {
      {0x20AC, 'e'},  {0x000C, '\n'}, {U'[', '<'}, {U'\\', '/'}, {U']', '>'},
      {U'^', '\x14'}, {U'{', '('},    {U'|', '@'}, {U'}', ')'},  {U'~', '='},
  };
  return map;
}

// Runs after normalisation and transliteration, so a letter they could not bring into this range
// is dropped without notice. The backtick (0x60) is left out because the GSM alphabet has no such
// character.
bool KeptByGSM7Filter(char32_t aCode) {
  return aCode == 0x0A || aCode == 0x0D || aCode == 0x1B || (aCode >= 0x20 && aCode <= 0x5F) ||
         (aCode >= 0x61 && aCode <= 0x7E) || aCode == 0x20AC || aCode == 0x00A4 || aCode == 0x00A7;
}

// Digits with an optional leading "+": anything else would break the PDU's address or, in text
// mode, end the AT command inside the number and start another.
bool IsSendableNumber(const std::string& aNumber) {
  // An empty number and a lone "+" both leave no digits and are refused.
  const std::string_view digits = std::string_view(aNumber).substr(aNumber.starts_with("+") ? 1 : 0);
  if (digits.empty() || digits.size() > MaxNumberDigits) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

// Keeps the low byte only, so callers must pass values up to 255; the length limits of the PDU
// builders and MaxParts see to that.
std::string Hex2(unsigned aValue) { return Format("%02X", aValue & 0xFF); }

// Four hexadecimal digits per code unit, high byte first, as UCS-2 user data requires: "Hi"
// becomes 00480069.
std::string UserData(const std::u16string& aText) {
  std::string hex;
  for (char16_t unit : aText) hex += Format("%04X", static_cast<unsigned>(unit));
  return hex;
}

// TP-DA: length in digits, type 91, the digits in swapped pairs with a closing F when odd.
std::string DestinationAddress(const std::string& aNumber) {
  // The "+" is neither counted nor sent; type 91, an international number, stands in for it.
  // Example: "+12345" gives length 05, type 91, the pairs 21 and 43, then F5 for the odd last
  // digit, together 05912143F5.
  std::string digits;
  for (char c : aNumber)
    if (c != '+') digits += c;
  std::string address = Hex2(static_cast<unsigned>(digits.size())) + "91";
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    address += digits[i + 1];
    address += digits[i];
  }
  if (digits.size() % 2 != 0) {
    address += 'F';
    address += digits.back();
  }
  return address;
}

std::string LogLine(const char* aDirection, const std::string& aText) {
  return Format("[%s] %s %s", FormatDateTime("hh:nn:ss", Now()).c_str(), aDirection, aText.c_str());
}

// The two longer forms are matched by their beginning because an error number follows them; a bare
// "ERROR" must be the whole line.
bool IsFinalError(std::string_view aLine) {
  return aLine == "ERROR" || aLine.starts_with("+CMS ERROR") || aLine.starts_with("+CME ERROR");
}

// The decimal number at the start of aText (at most nine digits); false when there is none.
bool LeadingNumber(std::string_view aText, size_t& aPos, int32_t& aValue) {
  size_t start = aPos;
  int32_t value = 0;
  while (aPos < aText.size() && aText[aPos] >= '0' && aText[aPos] <= '9') {
    // Nine digits at most keep the value within int32_t, and still do after ReadSignalLevel
    // doubles it. A tenth digit makes the call fail with aValue untouched.
    if (aPos - start >= 9) return false;
    value = value * 10 + (aText[aPos] - '0');
    ++aPos;
  }
  aValue = value;
  return aPos > start;
}

// "<aTag><a>,<b>" anywhere in the reply; aSecond gets b when aWantSecond, else a.
bool ParsePair(std::string_view aReply, std::string_view aTag, bool aWantSecond, int32_t& aValue) {
  // A tag without a full pair behind it does not end the search. A modem may slip in an
  // unrequested "+CREG: 5" before the answer "+CREG: 0,1": the first has no comma after its number
  // and is skipped, and the second yields 1.
  for (size_t at = aReply.find(aTag); at != std::string_view::npos; at = aReply.find(aTag, at + 1)) {
    size_t pos = at + aTag.size();
    int32_t first = 0, second = 0;
    if (!LeadingNumber(aReply, pos, first)) continue;
    if (pos >= aReply.size() || aReply[pos] != ',') continue;
    ++pos;
    if (!LeadingNumber(aReply, pos, second)) continue;
    aValue = aWantSecond ? second : first;
    return true;
  }
  return false;
}

}  // namespace

// Walks the reply line by line, taking CR and LF each as a line end, so CRLF merely adds empty
// lines that match nothing. For "+CSQ: 17,0", CRLF, "OK", the first line decides nothing and the
// second gives mrOK. An empty reply gives mrNone.
TModemReplyState JudgeModemReply(std::string_view aReply) {
  size_t start = 0;
  while (start <= aReply.size()) {
    size_t end = aReply.find_first_of("\r\n", start);
    const bool last = end == std::string_view::npos;
    std::string_view line = aReply.substr(start, last ? std::string_view::npos : end - start);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (line == "OK") return TModemReplyState::mrOK;
    if (IsFinalError(line)) return TModemReplyState::mrError;
    // The prompt is not followed by a line end: the modem waits for the text behind it.
    if (last && line.starts_with(">")) return TModemReplyState::mrPrompt;
    if (last) break;
    start = end + 1;
  }
  return TModemReplyState::mrNone;
}

bool ParseSignalQualityReply(std::string_view aReply, int32_t& aRSSI) {
  return ParsePair(aReply, "+CSQ: ", false, aRSSI);
}

bool ParseRegistrationReply(std::string_view aReply, int32_t& aStatus) {
  return ParsePair(aReply, "+CREG: ", true, aStatus);
}

// ---------------------------------------------------------------------------------------------
// Encoding

std::u16string TGSMClient::UTF8ToUTF16(std::string_view aText) {
  // Code points above 0xFFFF become surrogate pairs: U+1F600 less 0x10000 is 0xF600, giving 0xD83D
  // and 0xDE00. Such a character therefore counts as two units against the 70 and 67 limits.
  std::u16string result;
  for (char32_t code : DecodeUTF8(aText)) {
    if (code >= 0x10000) {
      code -= 0x10000;
      result.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      result.push_back(static_cast<char16_t>(code));
    }
  }
  return result;
}

// The leading 00 leaves the service centre to the modem's own setting, and 08 in the middle field
// marks UCS-2 text. The length byte counts octets, so 70 units make 140, the most one message
// carries.
std::string TGSMClient::MakeSinglePDU(const std::string& aNumber, const std::u16string& aText) {
  if (aText.size() > MaxSingleLength) throw EGSMException(LoadResString(SMaxLength));
  return "001100" + DestinationAddress(aNumber) + "00088F" + Hex2(static_cast<unsigned>(2 * aText.size())) +
         UserData(aText);
}

std::string TGSMClient::MakePartPDU(const std::string& aNumber, const std::u16string& aPart, int aSequence, int aTotal,
                                    uint8_t aReference, int aIndex) {
  // The part header takes 6 octets: its own length 05, then 00 03, the reference, the total and
  // the sequence number. With 67 units that is 134 + 6 = 140 octets, which is why a part holds
  // less than a single message.
  if (aPart.size() > MaxPartLength) throw EGSMException(LoadResString(SMaxLength));
  // First octet 51 differs from the single message's 11 by the bit announcing a header in front of
  // the text. aIndex fills the message reference and counts from 0, while aSequence in the header
  // counts from 1.
  return "0051" + Hex2(static_cast<unsigned>(aIndex)) + DestinationAddress(aNumber) + "00088F" +
         Hex2(static_cast<unsigned>(2 * aPart.size() + 6)) + "050003" + Hex2(aReference) +
         Hex2(static_cast<unsigned>(aTotal)) + Hex2(static_cast<unsigned>(aSequence)) + UserData(aPart);
}

std::vector<std::string> TGSMClient::MakePDUs(const std::string& aNumber, const std::u16string& aText) {
  // The cut at 255 * 67 = 17085 units keeps the total and the sequence number within one byte
  // each; text beyond it is not sent.
  std::u16string text = aText.substr(0, MaxParts * MaxPartLength);
  if (text.size() <= MaxSingleLength) return {MakeSinglePDU(aNumber, text)};
  // Rounds up: 71 units give (71 + 66) / 67 = 2 parts, of 67 and 4 units.
  const size_t total = (text.size() + MaxPartLength - 1) / MaxPartLength;
  // The generator is shared by all threads that send, and drawing changes its state, hence the
  // lock. One reference is drawn per message and goes into each part, since the receiving phone
  // joins parts by it.
  static std::mutex randomLock;
  static std::mt19937 random{std::random_device{}()};
  uint8_t reference;
  {
    std::lock_guard lock(randomLock);
    reference = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
  }
  std::vector<std::string> pdus;
  for (size_t i = 0; i < total; ++i)
    pdus.push_back(MakePartPDU(aNumber, text.substr(i * MaxPartLength, MaxPartLength), static_cast<int>(i + 1),
                               static_cast<int>(total), reference, static_cast<int>(i)));
  return pdus;
}

std::string TGSMClient::PrepareGSM7Text(std::string_view aText) {
  const auto& normalization = NormalizationMap();
  const auto& transliteration = TransliterationMap();
  const auto& extension = GSMExtensionMap();
  // The order matters: normalisation swaps one character for one, transliteration may then turn
  // one into several, and only the outcome is filtered and escaped. "[a]" comes out as ESC '<' 'a'
  // ESC '>'.
  std::u32string text = DecodeUTF8(aText);
  for (char32_t& c : text)
    if (auto it = normalization.find(c); it != normalization.end()) c = it->second;
  std::u32string transliterated;
  for (char32_t c : text) {
    if (auto it = transliteration.find(c); it != transliteration.end())
      transliterated.append(it->second.begin(), it->second.end());  // ASCII only
    else
      transliterated.push_back(c);
  }
  std::string result;
  for (char32_t c : transliterated) {
    if (!KeptByGSM7Filter(c)) continue;
    if (auto it = extension.find(c); it != extension.end()) {
      result += Esc;
      result += it->second;
    } else {
      AppendUTF8(result, c);
    }
  }
  return result;
}

std::string TGSMClient::TextModeBytes(std::string_view aPrepared) {
  // The stand-ins of the extension characters, by their code after ESC.
  static const std::unordered_map<char, std::string> standIns = {
      {'e', "EUR"}, {'\n', "\n"}, {'<', "("}, {'/', "/"}, {'>', ")"},
      {'\x14', ""}, {'(', "("},   {'@', "/"}, {')', ")"}, {'=', "-"},
  };
  // Works on the output of PrepareGSM7Text: ESC '<' 'a' ESC '>' becomes "(a)". Other control
  // characters are dropped, Ctrl-Z among them, so the text cannot end the message early.
  std::string bytes;
  for (size_t i = 0; i < aPrepared.size(); ++i) {
    const char c = aPrepared[i];
    if (c == Esc) {
      if (i + 1 < aPrepared.size())
        if (auto it = standIns.find(aPrepared[i + 1]); it != standIns.end()) {
          bytes += it->second;
          ++i;
        }
      continue;  // a lone ESC is dropped
    }
    if (c == '\r') {
      // In CR LF the CR is skipped and the LF that follows is kept, so the pair gives one line
      // feed, not two.
      if (i + 1 < aPrepared.size() && aPrepared[i + 1] == '\n') continue;
      bytes += '\n';
    } else if (aPrepared.substr(i, 2) == "\xC2\xA4" || aPrepared.substr(i, 2) == "\xC2\xA7") {
      // Takes the second UTF-8 byte, which equals the wanted single-byte code, and steps over the
      // lead byte.
      bytes += aPrepared[++i];
    } else if ((c >= 0x20 && c < 0x7F) || c == '\n') {
      bytes += c;
    }
  }
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Dialogues

// The frame of one dialogue: the link lock of the port (waiting while polling or the other
// program uses it, but never past a stop), the port opened, purged and given "ATE0"; the port
// closed and the lock released on every way out.
class TGSMClient::TDialogue {
 public:
  TDialogue(TGSMClient& aClient, const TSettings& aSettings, TLog* aLog, const std::stop_token& aStop)
      : FClient(aClient) {
    try {
      // The lock comes before the port is opened, so a poll under way on that port is not
      // disturbed. A null result is taken as a stop during the wait.
      FLock = AcquireExchangeMutex(aSettings.Port, [&] { return FClient.Stopped(aStop); });
      if (!FLock) throw EGSMException(LoadResString(SStopped));
      if (!OpenCOMPort(aSettings.Port, aSettings.Speed, FHandle)) throw std::runtime_error(LoadResString(SOpenFailed));
      PurgeCOMPort(FHandle);
      // Switches the echo off so that later replies hold only the modem's words. The answer itself
      // is not judged, but a modem that stays silent ends the dialogue here.
      FClient.Exchange(FHandle, "ATE0", ModeWaits, aLog, aStop);
    } catch (...) {
      // A constructor that throws gets no destructor call, so the port and the lock must be given
      // back here.
      End();
      throw;
    }
  }
  ~TDialogue() { End(); }
  TDialogue(const TDialogue&) = delete;
  TDialogue& operator=(const TDialogue&) = delete;

  TCOMHandle Handle() const { return FHandle; }

 private:
  void End() {
    // The port is closed before the lock is released; otherwise the next holder of the lock could
    // find the port still open.
    CloseCOMPort(FHandle);
    ReleaseExchangeMutex(FLock);
    FLock = nullptr;
  }

  TGSMClient& FClient;
  TExchangeMutexHandle FLock = nullptr;
  TCOMHandle FHandle = InvalidCOMHandle;
};

// Counts an operation under way from its first to its last touch of the client, so that the
// destructor never frees what it uses.
class TGSMClient::TActive {
 public:
  explicit TActive(TGSMClient& aClient) : FClient(aClient) {
    std::lock_guard lock(FClient.FActiveLock);
    ++FClient.FActiveOperations;
  }
  ~TActive() {
    // Notifying under the lock keeps the destructor from waking and destroying the condition
    // variable while it is still being used here.
    std::lock_guard lock(FClient.FActiveLock);
    --FClient.FActiveOperations;
    FClient.FActiveChanged.notify_all();
  }
  TActive(const TActive&) = delete;
  TActive& operator=(const TActive&) = delete;

 private:
  TGSMClient& FClient;
};

TGSMClient::TGSMClient() = default;

TGSMClient::~TGSMClient() {
  // Must come before the wait: it is what makes running dialogues give up at their next step
  // instead of using up their full reply limits.
  Terminate();
  std::unique_lock lock(FActiveLock);
  FActiveChanged.wait_for(lock, DestroyLimit, [this] { return FActiveOperations == 0; });
}

void TGSMClient::Terminate() { FTerminatedEvent.SetEvent(); }

void TGSMClient::SetNotificationInProcessCallback(TNotificationInProcessCallback aCallback) {
  std::lock_guard lock(FMonitor);
  FNotificationInProcessCallback = std::move(aCallback);
}

TSMSRecipients* TGSMClient::FindSMSRecipients(const TGUID& aGUID) const {
  std::lock_guard lock(FMonitor);
  for (const auto& list : SMSRecipientsLists)
    if (list->GUID() == aGUID) return list.get();
  return nullptr;
}

TGSMClient::TSettings TGSMClient::Settings() const {
  std::lock_guard lock(FMonitor);
  return {COMport, COMSpeed, PDUDataEncoding};
}

bool TGSMClient::Stopped(const std::stop_token& aStop) const {
  return FTerminatedEvent.IsSet() || aStop.stop_requested();
}

bool TGSMClient::WaitStep(const std::stop_token& aStop) {
  // The termination event cuts the step short, while a stop request is only looked at once the
  // step is over.
  if (FTerminatedEvent.WaitFor(WaitStepMs) == TWaitResult::wrSignaled) return false;
  return !aStop.stop_requested();
}

bool TGSMClient::WriteCommand(TCOMHandle aHandle, const std::string& aCommand, TLog* aLog) {
  if (aLog) aLog->push_back(LogLine(">>", aCommand));
  return WriteCOMPort(aHandle, aCommand + "\r\n");
}

// Collects a reply until it holds a final answer or prompt, reaches the size limit, or aCount
// steps in a row bring nothing. True means only that something arrived, perhaps without a final
// answer, so callers must judge it. False means silence or a stop; callers tell these apart with
// Stopped.
bool TGSMClient::ReadResponse(TCOMHandle aHandle, int aCount, TLog* aLog, std::string& aReply,
                              const std::stop_token& aStop) {
  aReply.clear();
  int emptyWaits = 0;
  for (;;) {
    if (!WaitStep(aStop)) return false;
    const size_t before = aReply.size();
    ReceiveCOMData(aHandle, aReply);
    if (aReply.size() == before) {
      if (++emptyWaits >= aCount) break;
      continue;
    }
    // New bytes restart the count, so a reply that trickles in may take longer than aCount steps
    // in all.
    emptyWaits = 0;
    if (aReply.size() >= MaxReplyBytes || JudgeModemReply(aReply) != TModemReplyState::mrNone) break;
  }
  if (aLog) aLog->push_back(LogLine("<<", aReply));
  return !aReply.empty();
}

std::string TGSMClient::Exchange(TCOMHandle aHandle, const std::string& aCommand, int aCount, TLog* aLog,
                                 const std::stop_token& aStop) {
  if (!WriteCommand(aHandle, aCommand, aLog)) throw EGSMException(LoadResStringFormat(SCommandFailed, {aCommand}));
  std::string reply;
  if (!ReadResponse(aHandle, aCount, aLog, reply, aStop)) {
    if (Stopped(aStop)) throw EGSMException(LoadResString(SStopped));
    throw EGSMException(LoadResString(SNoResponse));
  }
  return reply;
}

void TGSMClient::SendBody(TCOMHandle aHandle, const std::string& aCommand, const std::string& aBody, TLog* aLog,
                          const std::stop_token& aStop) {
  // Only a reply other than "OK" leads to another round, which starts again from the command
  // because the body needs a fresh prompt. A missing prompt, a failed write or silence after the
  // body raises at once.
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    // Never quietly: a message the modem did not confirm is not sent.
    if (Stopped(aStop)) throw EGSMException(LoadResString(SStopped));
    if (JudgeModemReply(Exchange(aHandle, aCommand, PromptWaits, aLog, aStop)) != TModemReplyState::mrPrompt)
      throw EGSMException(LoadResString(SNoPrompt));
    // Ctrl-Z ends the input and makes the modem send the message.
    if (!WriteCommand(aHandle, aBody + CtrlZ, aLog)) throw EGSMException(LoadResString(SBodyFailed));
    std::string reply;
    if (!ReadResponse(aHandle, BodyWaits, aLog, reply, aStop)) {
      if (Stopped(aStop)) throw EGSMException(LoadResString(SStopped));
      throw EGSMException(LoadResString(SSendTimeout));
    }
    if (JudgeModemReply(reply) == TModemReplyState::mrOK) return;
  }
  throw EGSMException(LoadResString(SSendFailed));
}

void TGSMClient::SendSMSInPDUMode(const TSettings& aSettings, const std::string& aNumber, const std::string& aText,
                                  TLog* aLog, const std::stop_token& aStop) {
  // The message format is set in each dialogue rather than assumed, since the modem may still be
  // in the mode that an earlier dialogue or another program left.
  TDialogue dialogue(*this, aSettings, aLog, aStop);
  if (JudgeModemReply(Exchange(dialogue.Handle(), "AT+CMGF=0", ModeWaits, aLog, aStop)) != TModemReplyState::mrOK)
    throw EGSMException(LoadResString(SPDUModeFailed));
  // CMGS wants the octet count without the service centre field, here the single leading 00. "Hi"
  // to "+12345" makes 32 hexadecimal digits, so 16 octets, and the command is AT+CMGS=15. A part
  // that fails raises out of the loop, and the parts after it are not sent.
  for (const std::string& pdu : MakePDUs(aNumber, UTF8ToUTF16(aText)))
    SendBody(dialogue.Handle(), Format("AT+CMGS=%d", static_cast<int>(pdu.size() / 2 - 1)), pdu, aLog, aStop);
}

void TGSMClient::SendSMSInTextMode(const TSettings& aSettings, const std::string& aNumber, const std::string& aText,
                                   TLog* aLog, const std::stop_token& aStop) {
  TDialogue dialogue(*this, aSettings, aLog, aStop);
  if (JudgeModemReply(Exchange(dialogue.Handle(), "AT+CMGF=1", ModeWaits, aLog, aStop)) != TModemReplyState::mrOK)
    throw EGSMException(LoadResString(STextModeFailed));
  SendBody(dialogue.Handle(), "AT+CMGS=\"" + aNumber + "\"", TextModeBytes(PrepareGSM7Text(aText)), aLog, aStop);
}

void TGSMClient::SendSMS(const std::vector<std::string>& aNumbers, const std::vector<std::string>& aText, TLog* aLog,
                         std::stop_token aStop) {
  // Declared first and so destroyed last: the closing callback below still runs while this
  // operation is counted, and the destructor keeps waiting for it.
  TActive active(*this);
  // A copy, so that the callback runs without the lock held and the closing false reaches the same
  // function as the opening true, even if another callback is set meanwhile.
  TNotificationInProcessCallback callback;
  {
    std::lock_guard lock(FMonitor);
    callback = FNotificationInProcessCallback;
  }
  if (callback) callback(true);
  struct TBusyEnd {
    const TNotificationInProcessCallback& Callback;
    ~TBusyEnd() {
      if (Callback) Callback(false);
    }
  } busyEnd{callback};

  const std::string text = JoinStrings(aText, "\n");
  // One snapshot serves all numbers; settings changed during the run take effect with the next
  // SendSMS.
  const TSettings settings = Settings();
  std::vector<std::string> failures;
  for (const std::string& number : aNumbers) {
    // Catches std::exception rather than EGSMException because a port that fails to open raises a
    // plain runtime_error. After a stop the loop still goes through the remaining numbers, and
    // each is listed as failed.
    try {
      if (!IsSendableNumber(number)) throw EGSMException(LoadResString(SInvalidNumber));
      switch (settings.Encoding) {
        case TPDUDataEncoding::pdeUCS2: SendSMSInPDUMode(settings, number, text, aLog, aStop); break;
        case TPDUDataEncoding::pdeGSM7: SendSMSInTextMode(settings, number, text, aLog, aStop); break;
        default: throw EGSMException(LoadResStringFormat(SUnknownEncoding, {static_cast<int>(settings.Encoding)}));
      }
    } catch (const std::exception& e) {
      std::string shown = number;
      // A refused number may hold line breaks; without them each failure stays on one line of the
      // message.
      std::erase_if(shown, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
      failures.push_back(Format("%s: %s", shown.c_str(), e.what()));
    }
  }
  if (failures.empty()) return;
  std::string message = LoadResString(SSendErrors) + "\r\n";
  for (const std::string& failure : failures) message += failure + "\r\n";
  throw EGSMException(message);
}

void TGSMClient::ReadSignalLevel(int32_t& aDBM, std::string& aQuality, TLog* aLog) {
  TActive active(*this);
  aQuality.clear();
  // The empty stop token never asks for a stop, so only Terminate ends this query early.
  TDialogue dialogue(*this, Settings(), aLog, {});
  int32_t rssi = 0;
  if (!ParseSignalQualityReply(Exchange(dialogue.Handle(), "AT+CSQ", QueryWaits, aLog, {}), rssi))
    throw EGSMException(LoadResString(SUnknownResponse));
  // 99 is the modem's code for a level that is not known or not detectable, and must not enter the
  // formula below.
  if (rssi == 99) {
    aDBM = NoSignal;
    aQuality = LoadResString(SNoSignal);
    return;
  }
  // Each matching test overwrites the word before it, so the order from strong to weak matters.
  // Example: 17 gives 2 * 17 - 113 = -79 dBm, which passes the first two tests and ends as good. A
  // level of -49 dBm or more leaves aQuality empty.
  aDBM = 2 * rssi - 113;
  if (aDBM < -49) aQuality = LoadResString(SExcellentSignal);
  if (aDBM < -73) aQuality = LoadResString(SGoodSignal);
  if (aDBM < -83) aQuality = LoadResString(SAcceptableSignal);
  if (aDBM < -93) aQuality = LoadResString(SBadSignal);
}

void TGSMClient::ReadRegistrationStatus(int32_t& aStatus, std::string& aDescription, TLog* aLog) {
  // Indexed by the status number, so the order is fixed. It holds addresses rather than texts, so
  // the text is looked up at each call.
  static const TResourceString* const descriptions[] = {&SNotRegistered,        &SRegistered,    &SNetworkSearch,
                                                        &SRegistrationRejected, &SUnknownStatus, &SRoaming};
  TActive active(*this);
  aDescription.clear();
  TDialogue dialogue(*this, Settings(), aLog, {});
  int32_t status = 0;
  if (!ParseRegistrationReply(Exchange(dialogue.Handle(), "AT+CREG?", QueryWaits, aLog, {}), status))
    throw EGSMException(LoadResString(SUnknownResponse));
  // Set before the range check, so the caller still gets the number when the status is unknown and
  // the call raises.
  aStatus = status;
  if (status < 0 || status > 5) throw EGSMException(LoadResString(SUnknownResponse));
  aDescription = LoadResString(*descriptions[status]);
}

// ---------------------------------------------------------------------------------------------
// Settings file

std::string TGSMClient::GSMClientConfigFile() {
  return IncludeTrailingPathDelimiter(ConfigurationDirectory()) + GSMConfigFileName;
}

void TGSMClient::SaveGSMClient() const {
  TMemIniFile ini;
  {
    // Covers only the copying into memory; the file is written after the lock is released, so a
    // slow disk does not hold up other users of the client.
    std::lock_guard lock(FMonitor);
    ini.WriteString(GSMSettingsSection, "COMPort", COMport);
    ini.WriteInteger(GSMSettingsSection, "COMSpeed", static_cast<int>(COMSpeed));
    ini.WriteInteger(GSMSettingsSection, "PDUDataEncoding", static_cast<uint8_t>(PDUDataEncoding));
    for (size_t i = 0; i < SMSRecipientsLists.size(); ++i)
      SMSRecipientsLists[i]->SaveRecipients(ini, Format(SMSListSection, static_cast<int>(i)));
  }
  // Through the one atomic writer: a kill or a full disk during the save leaves the old file whole.
  WriteFileAtomically(GSMClientConfigFile(), "\xEF\xBB\xBF" + ini.GetStrings());
}

void TGSMClient::LoadGSMClient(const TMemIniFile& aIniFile) {
  std::lock_guard lock(FMonitor);
  COMport = aIniFile.ReadString(GSMSettingsSection, "COMPort", COMport);
  COMSpeed = static_cast<uint32_t>(aIniFile.ReadInteger(GSMSettingsSection, "COMSpeed", static_cast<int>(COMSpeed)));
  // A file without this value means UCS-2, although a new client's field starts as GSM 7-bit. A
  // value that falls back to -1 becomes 255, which matches neither encoding, so SendSMS refuses
  // every number instead of guessing.
  PDUDataEncoding =
      aIniFile.ValueExists(GSMSettingsSection, "PDUDataEncoding")
          ? static_cast<TPDUDataEncoding>(aIniFile.ReadInteger(GSMSettingsSection, "PDUDataEncoding", -1) & 0xFF)
          : TPDUDataEncoding::pdeUCS2;
  // The index counts sections of the file, not lists held: lists already present stay, count
  // towards the limit, and have the loaded ones added behind them.
  for (int i = 0; SMSRecipientsLists.size() < MaxRecipientsLists; ++i) {
    std::string section = Format(SMSListSection, i);
    if (!aIniFile.SectionExists(section)) break;
    SMSRecipientsLists.push_back(std::make_unique<TSMSRecipients>());
    SMSRecipientsLists.back()->LoadRecipients(aIniFile, section);
  }
}

void TGSMClient::LoadGSMClient() { LoadGSMClient(TMemIniFile(GSMClientConfigFile())); }

namespace {
std::mutex gGSMClientLock;
std::shared_ptr<TGSMClient> gGSMClient;
}  // namespace

std::shared_ptr<TGSMClient> GlobalGSMClient() {
  std::lock_guard lock(gGSMClientLock);
  // Returns a shared pointer, so a client being replaced lives on until the caller drops it.
  return gGSMClient;
}

void SetGlobalGSMClient(std::shared_ptr<TGSMClient> aClient) {
  // Declared outside the locked block so that the old client is terminated, and perhaps destroyed,
  // after the lock is released. Its destructor may wait for running operations, and
  // GlobalGSMClient must not be blocked meanwhile.
  std::shared_ptr<TGSMClient> previous;
  {
    std::lock_guard lock(gGSMClientLock);
    previous = std::exchange(gGSMClient, std::move(aClient));
  }
  // Sends still holding the previous client end at their next wait step.
  if (previous) previous->Terminate();
}

// The English twins of this module's texts.
void RegisterGSMClientTexts() {
  AddEnglishResourceStrings({
      {&SOpenFailed, "Failed to open com-port!"},
      {&SCommandFailed, "Failed to send command \"%s\" to the modem!"},
      {&SNoResponse, "Failed to receive response from the modem!"},
      {&SPDUModeFailed, "Failed to set PDU mode!"},
      {&STextModeFailed, "Failed to set text mode!"},
      {&SNoPrompt, "Failed to receive input mark (>)!"},
      {&SBodyFailed, "Failed to send PDU!"},
      {&SSendTimeout, "SMS sending timeout!"},
      {&SSendFailed, "Failed to send SMS!"},
      {&SMaxLength, "SMS maximum length exceeded!"},
      {&SUnknownResponse, "Unknown response from the modem!"},
      {&SSendErrors, "One or more errors occured while sending SMS:"},
      {&SBadSignal, "Bad signal level"},
      {&SAcceptableSignal, "Acceptable signal level"},
      {&SGoodSignal, "Good signal level"},
      {&SExcellentSignal, "Excellent signal level"},
      {&SNoSignal, "No signal"},
      {&SNotRegistered, "Not registered"},
      {&SRegistered, "Registered"},
      {&SNetworkSearch, "Network search"},
      {&SRegistrationRejected, "Registration rejected"},
      {&SUnknownStatus, "Unknown status"},
      {&SRoaming, "In roaming"},
      {&SStopped, "Sending of the SMS cancelled: the program is stopping"},
      {&SInvalidNumber, "Invalid phone number format!"},
      {&SUnknownEncoding, "Unknown message format (%d): the SMS was not sent!"},
  });
}

}  // namespace km
