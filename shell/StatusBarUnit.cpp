#include "shell/StatusBarUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"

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
KM_RESOURCESTRING(STCPServerHint, "TCP-сервер принимает соединения на порту %d");
KM_RESOURCESTRING(SWebServerHint, "Веб-сервер принимает соединения на порту %d");
KM_RESOURCESTRING(SPassiveJSONUDPServerHint, "UDP-сервер принимает данные от приборов на порту %d");
KM_RESOURCESTRING(SOPCServerHint, "OPC-сервер активен");

// The web server's pictures: "active" while it works on a request, "idle" otherwise.
constexpr int kWebServerIdleImage = 16;
constexpr int kWebServerActiveImage = 17;

TStatusMark Notification(int aUnderWay, const TResourceString& aHint) {
  return {aUnderWay > 0, LoadResString(aHint), false};
}

TStatusMark Server(const TStatusServerState& aServer, const TResourceString& aHint) {
  return {aServer.Listening, LoadResStringFormat(aHint, {aServer.Port}), aServer.Tasks > 0};
}

}  // namespace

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
    for (size_t at = 0; (at = content.LastEvent.find("\r\n", at)) != std::string::npos;)
      content.LastEvent.replace(at, 2, " ");
  }
  content.Email = Notification(aState.Email, SEmailHint);
  content.Sound = Notification(aState.Sound, SSoundHint);
  content.SMS = Notification(aState.SMS, SSMSHint);
  content.Telegram = Notification(aState.Telegram, STelegramHint);
  content.Viber = Notification(aState.Viber, SViberHint);
  content.Autobackup = Notification(aState.Autobackup, SAutobackupHint);
  content.WebServer = Server(aState.WebServer, SWebServerHint);
  content.WebServer.ImageIndex = content.WebServer.Busy ? kWebServerActiveImage : kWebServerIdleImage;
  content.TCPServer = Server(aState.TCPServer, STCPServerHint);
  content.PushedJSONServer = Server(aState.PushedJSONServer, SPassiveJSONUDPServerHint);
  content.OPCServer = Notification(aState.OPCServerObjects, SOPCServerHint);
  content.JournalWarning = {aState.UnviewedWarnings, LoadResString(SJournalWarningsHint), false};
  content.JournalError = {aState.UnviewedErrors, LoadResString(SJournalErrorsHint), false};
  content.JournalNotKept = {!aState.JournalError.empty(), aState.JournalError, false};
  content.JournalNotKeptText = LoadResString(SJournalNotKept);
  return content;
}

void RegisterStatusBarTexts() {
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
