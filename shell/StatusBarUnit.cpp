/*
 * Turns a snapshot of the system's state into the texts, hints and picture numbers of the status
 * bar. StatusBarContent is the entry point: it sends counters through Notification and server
 * states through Server, and fills the journal's marks directly. Nothing is kept between calls, so
 * a change of state or language shows only when the content is built again. RegisterStatusBarTexts
 * adds the English counterparts of the Russian texts defined here.
 */
#include "shell/StatusBarUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "shell/images/ImagesDataModuleUnit.h"

namespace km {

namespace {

KM_RESOURCESTRING(SJournalNotKept, "Журнал событий не ведётся!");
KM_RESOURCESTRING(SJournalWarningsHint, "В журнале событий присутствуют непросмотренные предупреждения");
KM_RESOURCESTRING(SJournalErrorsHint, "В журнале событий присутствуют непросмотренные критические ошибки");
KM_RESOURCESTRING(SEmailHint, "Идёт отправка электронной почты...");
KM_RESOURCESTRING(SSoundHint, "Идёт воспроизведение звукового сигнала...");
KM_RESOURCESTRING(SSMSHint, "Идёт отправка СМС-сообщения...");
KM_RESOURCESTRING(STelegramHint, "Идёт отправка Telegram-сообщения...");
KM_RESOURCESTRING(SViberHint, "Идёт отправка Viber-сообщения...");
KM_RESOURCESTRING(SAutobackupHint, "Выполняется автоматическое резервное копирование конфигурации и баз данных");
// The %d of the three server hints is filled by Server with the port.
KM_RESOURCESTRING(STCPServerHint, "TCP-сервер принимает соединения на порту %d");
KM_RESOURCESTRING(SWebServerHint, "Веб-сервер принимает соединения на порту %d");
KM_RESOURCESTRING(SPassiveJSONUDPServerHint, "UDP-сервер принимает данные от приборов на порту %d");
KM_RESOURCESTRING(SOPCServerHint, "OPC-сервер активен");

// The pictures of the common list the marks show; a server shows its "active" picture while it
// works on a request and its "idle" one otherwise.
constexpr int kEmailImage = 11;
constexpr int kSMSImage = 12;
constexpr int kSoundImage = 13;
constexpr int kTelegramImage = 27;
constexpr int kViberImage = 28;
constexpr int kAutobackupImage = 19;
constexpr int kOPCServerImage = 32;
// The order of the fields matters, since the constants below are filled by position: {16, 17}
// means 16 while idle and 17 while busy.
struct TServerImages {
  int Idle, Active;
};
constexpr TServerImages kWebServerImages{16, 17};
constexpr TServerImages kPushedJSONServerImages{22, 23};
constexpr TServerImages kTCPServerImages{39, 40};

// Reduces a count to a yes or no: three emails under way give the same mark as one, and zero or
// less hides it. Busy is always false here, because the mark has a single picture.
TStatusMark Notification(int aUnderWay, const TResourceString& aHint, int aImage) {
  return {aUnderWay > 0, LoadResString(aHint), false, aImage};
}

// Visibility follows Listening alone, while Tasks picks the picture. A listening web server with
// two tasks is visible and busy with picture 17; with none it is visible with picture 16. The hint
// is formatted with the port even for a server that is not listening, whose mark is then hidden.
TStatusMark Server(const TStatusServerState& aServer, const TResourceString& aHint, TServerImages aImages) {
  const bool busy = aServer.Tasks > 0;
  return {aServer.Listening, LoadResStringFormat(aHint, {aServer.Port}), busy, busy ? aImages.Active : aImages.Idle};
}

}  // namespace

// A warning "Door open" becomes "Door open (!)" and an error "Door open (!!!)". Other severities
// get an empty mark, which the test of its first character catches, so their text is returned
// without parentheses.
std::string JournalEntryText(const TJournalEntry& aEntry) {
  const char* mark = aEntry.Severity == TJournalEntry::TSeverity::Error     ? "!!!"
                     : aEntry.Severity == TJournalEntry::TSeverity::Warning ? "!"
                                                                            : "";
  return *mark ? aEntry.Text + " (" + mark + ")" : aEntry.Text;
}

TStatusBarContent StatusBarContent(const TStatusBarState& aState) {
  TStatusBarContent content;
  if (aState.LastEvent) {
    // The label holds one line.
    content.LastEvent = JournalEntryText(*aState.LastEvent);
    // The search resumes at the space just written, which cannot match again, so the loop ends.
    // Each line break gives its own space: "a\r\n\r\nb" ends as "a", two spaces and "b".
    for (size_t at = 0; (at = content.LastEvent.find("\r\n", at)) != std::string::npos;)
      content.LastEvent.replace(at, 2, " ");
  }
  content.Email = Notification(aState.Email, SEmailHint, kEmailImage);
  content.Sound = Notification(aState.Sound, SSoundHint, kSoundImage);
  content.SMS = Notification(aState.SMS, SSMSHint, kSMSImage);
  content.Telegram = Notification(aState.Telegram, STelegramHint, kTelegramImage);
  content.Viber = Notification(aState.Viber, SViberHint, kViberImage);
  content.Autobackup = Notification(aState.Autobackup, SAutobackupHint, kAutobackupImage);
  content.WebServer = Server(aState.WebServer, SWebServerHint, kWebServerImages);
  content.TCPServer = Server(aState.TCPServer, STCPServerHint, kTCPServerImages);
  content.PushedJSONServer = Server(aState.PushedJSONServer, SPassiveJSONUDPServerHint, kPushedJSONServerImages);
  // The state here is a count of objects held by clients, not a listening flag with a port, so the
  // mark goes through Notification: it appears with the first object held and is never busy.
  content.OPCServer = Notification(aState.OPCServerObjects, SOPCServerHint, kOPCServerImage);
  content.JournalWarning = {aState.UnviewedWarnings, LoadResString(SJournalWarningsHint), false,
                            JournalWarningImageIndex};
  content.JournalError = {aState.UnviewedErrors, LoadResString(SJournalErrorsHint), false, JournalErrorImageIndex};
  // The reason serves as both switch and hint: an empty string hides the mark. The picture is left
  // out, so ImageIndex keeps its default of -1 and the mark is drawn as text.
  content.JournalNotKept = {!aState.JournalError.empty(), aState.JournalError, false};
  content.JournalNotKeptText = LoadResString(SJournalNotKept);
  return content;
}

void RegisterStatusBarTexts() {
  // Each pair is tied to its text by the address of the string object. A translation must keep the
  // %d of its Russian text, because Server passes the port in either language.
  AddEnglishResourceStrings({
      {&SJournalNotKept, "The event journal is not kept!"},
      {&SJournalWarningsHint, "The event journal contains new warning messages"},
      {&SJournalErrorsHint, "The event journal contains new error messages"},
      {&SEmailHint, "Email notification is in process..."},
      {&SSoundHint, "Sound notification is in process..."},
      {&SSMSHint, "SMS notification is in process..."},
      {&STelegramHint, "Telegram notification is in process..."},
      {&SViberHint, "Viber notification is in process..."},
      {&SAutobackupHint, "Automatic backup of configuration and databases is in process"},
      {&STCPServerHint, "TCP server is accepting connections on port %d"},
      {&SWebServerHint, "Web server is accepting connections on port %d"},
      {&SPassiveJSONUDPServerHint, "UDP server is accepting data from devices on port %d"},
      {&SOPCServerHint, "OPC server is active"},
  });
}

}  // namespace km
