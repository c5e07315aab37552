/*
 * Adds the settings commands to the configuration menu and carries them out on click. Most rows go
 * through EditSettings, which shows a dialog, saves the object and writes a journal entry. The
 * web, TCP and OPC servers have their own handlers because they need further steps, such as
 * refreshing the status bar, reporting a failed start or asking about open sessions. Existing
 * turns a missing object into an exception before its dialog opens.
 */
#include "dialogs/ui/ServerSettingsCommandsUnit.h"
#include "shell/ConfigurationCommandsUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/ServerSettingsModelUnit.h"
#include "dialogs/ui/AutobackupSettingsFormUnit.h"
#include "dialogs/ui/GSMSettingsFormUnit.h"
#include "dialogs/ui/MQTTExporterSettingsFormUnit.h"
#include "dialogs/ui/MessengerSettingsFormUnit.h"
#include "dialogs/ui/OPCServerSettingsFormUnit.h"
#include "dialogs/ui/SMTPSettingsFormUnit.h"
#include "dialogs/ui/TCPServerSettingsFormUnit.h"
#include "dialogs/ui/WebServerSettingsFormUnit.h"
#include "model/AutobackupUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/JournalUnit.h"
#include "model/MQTTDataExportUnit.h"
#include "model/OPCServerHookUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "model/UserUnit.h"
#include "notify/GSMClientUnit.h"
#include "notify/SMTPClientUnit.h"
#include "notify/TelegramClientUnit.h"
#include "notify/ViberClientUnit.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "servers/MQTTExporterUnit.h"
#include "servers/OPCServerSettingsUnit.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/MainMenuUnit.h"

#include <stdexcept>

namespace km {

namespace {

KM_RESOURCESTRING(SSMTPMenu, "Сервер исходящей почты");
KM_RESOURCESTRING(SGSMMenu, "GSM-модем");
KM_RESOURCESTRING(STelegramMenu, "Телеграм");
KM_RESOURCESTRING(SViberMenu, "Viber");
KM_RESOURCESTRING(SMQTTMenu, "MQTT-брокер");
KM_RESOURCESTRING(SWebServerMenu, "Веб-сервер");
KM_RESOURCESTRING(STCPServerMenu, "TCP-сервер");
KM_RESOURCESTRING(SOPCServerMenu, "OPC-сервер");
KM_RESOURCESTRING(SBackupScheduleMenu, "Расписание резервного копирования");

// The object a command edits; a system that did not start lacks it.
template <class T>
T& Existing(const std::shared_ptr<T>& aObject) {
  // Evaluated as an argument or first statement of a command, so the exception leaves before
  // anything is shown, saved or journaled.
  if (!aObject) throw std::runtime_error("not running");
  return *aObject;
}
// The counterpart for objects with a single owner. It takes the pointer by const reference, so
// ownership stays with the holder and the result is valid only while the holder keeps the object.
template <class T>
T& Existing(const std::unique_ptr<T>& aObject) {
  if (!aObject) throw std::runtime_error("not running");
  return *aObject;
}

// Shows the dialog; on OK saves and journals. True on OK.
template <class T>
bool EditSettings(T& aObject, bool (*aShow)(T&), void (T::*aSave)() const,
                  void (TJournal::*aJournalEntry)(const TUser*)) {
  // A true result means the dialog has already put the new values into aObject, which is why the
  // save that follows needs no arguments.
  if (!aShow(aObject)) return false;
  (aObject.*aSave)();
  // The entry comes after the save, so a save that throws leaves no record of a change. Without a
  // journal the settings are still saved.
  if (Journal) ((*Journal).*aJournalEntry)(LoggedUser().get());
  return true;
}

void MQTTMenuItemClick() {
  // The cast gives null both when there is no exporter and when it is of another type; Existing
  // then throws in either case. The local pointer also keeps the exporter alive while the dialog
  // is open.
  auto exporter = std::dynamic_pointer_cast<TMQTTExporter>(GlobalMQTTExporter());
  if (!EditSettings(Existing(exporter), ShowMQTTExporterSettingsForm, &TMQTTExporter::SaveMQTTExporter,
                    &TJournal::JournalMQTTSettingsChanged))
    return;
  // The export marks of the tree nodes follow the new broker.
  for (const TDevicesTreeFrameRef& frame : DevicesTreeFrames())
    for (const std::shared_ptr<TDevice>& device : frame->AttachedDevices()) frame->Update(device.get());
}

// Saving and journaling come before the failure check, so settings whose server could not start
// are still kept and recorded, and the user then gets the reason as an exception.
void WebServerMenuItemClick(TMainForm& aForm) {
  TWebServer& server = Existing(GlobalWebServer);
  if (!ShowWebServerSettingsForm(server)) return;
  aForm.UpdateStatusBar();
  server.SaveWebServer();
  if (Journal) Journal->JournalWebServerSettingsChanged(LoggedUser().get());
  if (const std::string failure = WebServerSettingsFailure(); !failure.empty()) throw std::runtime_error(failure);
}

void TCPServerMenuItemClick(TMainForm& aForm) {
  TTCPServer& server = Existing(GlobalTCPServer);
  if (!ShowTCPServerSettingsForm(server)) return;
  aForm.UpdateStatusBar();
  server.SaveTCPServer();
  if (Journal) Journal->JournalTCPServerSettingsChanged(LoggedUser().get());
  // Thrown last for the same reason as in WebServerMenuItemClick: the accepted settings are
  // already on disk and in the journal.
  if (const std::string failure = TCPServerSettingsFailure(); !failure.empty()) throw std::runtime_error(failure);
}

void OPCServerMenuItemClick() {
  // The dialog edits a local copy, so a cancel leaves the settings in use as they were. On OK the
  // copy is first put in force, then saved and journaled, and only then are the open sessions
  // dealt with.
  TOPCServerSettings settings = OPCServerSettings();
  if (!ShowOPCServerSettingsForm(settings)) return;
  SetOPCServerSettings(settings);
  settings.SaveOPCServerSettings();
  if (Journal) Journal->JournalOPCServerSettingsChanged(LoggedUser().get());
  AskOPCSessionsShutdown();
}

// Fills in what the rows share: the menu they belong to and the need for a running system. Only
// the address of aText is stored, so the string must outlive the command; the rows below pass
// namespace-level constants.
TMainMenuCommand Row(const char* aComponent, int aOrder, const TResourceString& aText, const char* aEnglish,
                     int aImageIndex, TUserPermission aRight, std::function<void(TMainForm&)> aOnClick) {
  return {.Component = aComponent,
          .Menu = "ConfigurationMenuItem",
          .Order = aOrder,
          .Text = &aText,
          .English = aEnglish,
          .ImageIndex = aImageIndex,
          .Right = aRight,
          .NeedsSystem = true,
          .OnClick = std::move(aOnClick)};
}

// Takes the row by value and returns the changed copy, so it can wrap a Row call inside the list.
TMainMenuCommand Separated(TMainMenuCommand aRow) {
  aRow.SeparatorBefore = true;
  return aRow;
}

}  // namespace

// The null test comes first because the later ones use the server. Any one condition ends in an
// empty text: not configured active, already listening, or a service daemon at work. A server set
// active on port 8080 that is not listening gets the failure text for 8080.
std::string WebServerSettingsFailure() {
  const TWebServer* server = GlobalWebServer.get();
  if (!server || !server->ShouldBeActive() || server->Listening() || ServiceDaemonAtWork()) return {};
  return WebServerStartFailureText(server->Port());
}

// Same tests as for the web server, but the text names DefaultPort, since the TCP port is fixed
// and not a setting.
std::string TCPServerSettingsFailure() {
  const TTCPServer* server = GlobalTCPServer.get();
  if (!server || !server->ShouldBeActive() || server->Listening() || ServiceDaemonAtWork()) return {};
  return TCPServerStartFailureText(TTCPServer::DefaultPort);
}

void RegisterServerSettingsCommands() {
  using enum TUserPermission;
  // The handlers look up their objects when clicked, not here, so registration does not depend on
  // those objects existing yet. Order runs from 1 to 8 and then jumps to 30 for the backup
  // schedule; the separator sits before the web server and divides the notification and MQTT rows
  // from the servers.
  RegisterMainMenuCommands({
      Row("SMTPMenuItem", 1, SSMTPMenu, "SMTP server", 11, upEditNotificationConfiguration,
          [](TMainForm&) {
            // If the getter hands back a temporary pointer, it lives until the end of this whole
            // statement, so the reference from Existing stays good for the dialog, the save and
            // the journal entry.
            EditSettings(Existing(GlobalSMTPClient()), ShowSMTPSettingsForm, &TSMTPClient::SaveSMTPClient,
                         &TJournal::JournalSMTPSettingsChanged);
          }),
      Row("GSMMenuItem", 2, SGSMMenu, "GSM-modem", 12, upEditNotificationConfiguration,
          [](TMainForm&) {
            EditSettings(Existing(GlobalGSMClient()), ShowGSMSettingsForm, &TGSMClient::SaveGSMClient,
                         &TJournal::JournalGSMSettingsChanged);
          }),
      Row("TelegramMenuItem", 3, STelegramMenu, "Telegram", 27, upEditNotificationConfiguration,
          [](TMainForm&) {
            EditSettings(Existing(GlobalTelegramClient()), ShowTelegramSettingsForm,
                         &TTelegramClient::SaveTelegramClient, &TJournal::JournalTelegramSettingsChanged);
          }),
      Row("ViberMenuItem", 4, SViberMenu, "Viber", 28, upEditNotificationConfiguration,
          [](TMainForm&) {
            EditSettings(Existing(GlobalViberClient()), ShowViberSettingsForm, &TViberClient::SaveViberClient,
                         &TJournal::JournalViberSettingsChanged);
          }),
      Row("MQTTMenuItem", 5, SMQTTMenu, "MQTT-broker", 24, upEditMQTTConfiguration,
          [](TMainForm&) { MQTTMenuItemClick(); }),
      Separated(Row("WebServerMenuItem", 6, SWebServerMenu, "Web server", 16, upEditWebServerConfiguration,
                    WebServerMenuItemClick)),
      Row("TCPServerMenuItem", 7, STCPServerMenu, "TCP server", 39, upEditTCPServerConfiguration,
          TCPServerMenuItemClick),
      Row("OPCServerMenuItem", 8, SOPCServerMenu, "OPC server", 32, upEditOPCServerConfiguration,
          [](TMainForm&) { OPCServerMenuItemClick(); }),
      Row("BackupScheduleMenuItem", 30, SBackupScheduleMenu, "Backup schedule", 21, upBackup,
          [](TMainForm&) {
            EditSettings(Existing(Autobackup), ShowAutobackupSettingsForm, &TAutobackup::SaveAutobackup,
                         &TJournal::JournalAutobackupSettingsChanged);
          }),
  });
}

}  // namespace km
