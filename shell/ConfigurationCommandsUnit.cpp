// The configuration commands of the main menu: the configuration menu's own rows (its settings,
// backup and restore rows belong to their families), the interface language and the OPC
// sessions question the settings commands share.
#include "shell/ConfigurationCommandsUnit.h"

#include "base/LanguageConfigUnit.h"
#include "base/LanguageManagerUnit.h"
#include "model/AutobackupUnit.h"
#include "model/DevicesUnit.h"
#include "model/MQTTDataExportUnit.h"
#include "model/OPCServerHookUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "model/UserUnit.h"
#include "notify/GSMClientUnit.h"
#include "notify/SMTPClientUnit.h"
#include "notify/TelegramClientUnit.h"
#include "notify/ViberClientUnit.h"
#include "servers/MQTTExporterUnit.h"
#include "servers/OPCServerSettingsUnit.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"
#include "shell/AttachableFrameUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/MainMenuUnit.h"

#include <memory>

namespace km {

namespace {

KM_RESOURCESTRING(SConfigurationMenu, "Конфигурация");
KM_RESOURCESTRING(SLanguageMenu, "Язык (Language)");
KM_RESOURCESTRING(SSaveConfigurationMenu, "Сохранить конфигурацию");
KM_RESOURCESTRING(SOPCSessionsQuestion,
                  "Внимание! В данный момент программа используется в качестве OPC-сервера. Некоторые изменения в "
                  "настройках не могут быть применены в рамках существующих сессий.\r\nРазорвать текущие "
                  "подключения?");

// Each in its own language: the operator reads it in the language just chosen.
constexpr const char* kRussianAfterRestart = "Русский язык будет использоваться в программе после её перезапуска";
constexpr const char* kEnglishAfterRestart = "The English language will be used in the program after its restart";

using TLanguage = TLanguageManager::TLanguage;

// Texts made from now on come in the language; the open windows keep theirs until the restart.
void LanguageMenuItemClick(TLanguage aLanguage) {
  TLanguageManager::GetInstance().SetLanguage(aLanguage);
  SaveLanguageChoice(aLanguage == TLanguage::English ? 1 : 0);
  UserDialogs().ShowMessage(aLanguage == TLanguage::English ? kEnglishAfterRestart : kRussianAfterRestart);
}

// The row of a language: its own name in its own language, checked while it is the current one.
TMainMenuCommand LanguageCommand(const char* aComponent, int aOrder, const char* aName, int aImageIndex,
                                 TLanguage aLanguage) {
  return {.Component = aComponent,
          .Menu = "LanguageMenuItem",
          .Order = aOrder,
          .Literal = aName,
          .ImageIndex = aImageIndex,
          .Right = TUserPermission::upChangeLanguage,
          .Checked = [aLanguage](TMainForm&) { return TLanguageManager::GetInstance().Language() == aLanguage; },
          .OnClick = [aLanguage](TMainForm&) { LanguageMenuItemClick(aLanguage); }};
}

// Every file of the configuration written anew from what the program holds, in a fixed order;
// the first failure stops the rest.
void SaveConfigurationMenuItemClick(TMainForm& aForm) {
  aForm.SaveMainForm();
  for (TAttachableFrame* frame : aForm.AttachableFrames()) frame->SaveAttachableFrameIfPersistent();
  SaveUsers();
  if (auto client = GlobalSMTPClient()) client->SaveSMTPClient();
  if (auto client = GlobalGSMClient()) client->SaveGSMClient();
  if (auto client = GlobalTelegramClient()) client->SaveTelegramClient();
  if (auto client = GlobalViberClient()) client->SaveViberClient();
  if (auto exporter = std::dynamic_pointer_cast<TMQTTExporter>(GlobalMQTTExporter())) exporter->SaveMQTTExporter();
  SaveDevices();
  if (Autobackup) Autobackup->SaveAutobackup();
  if (GlobalWebServer) GlobalWebServer->SaveWebServer();
  if (GlobalTCPServer) GlobalTCPServer->SaveTCPServer();
  OPCServerSettings().SaveOPCServerSettings();
}

}  // namespace

void AskOPCSessionsShutdown() {
  if (XMVOPCCOMServers().empty()) return;
  // The clients decide themselves whether to disconnect.
  if (UserDialogs().AskYesNo(LoadResString(SOPCSessionsQuestion)))
    RequestOPCClientsShutdown(OPCShutdownSettingsChanged);
}

void RegisterConfigurationCommands() {
  RegisterMainMenuCommands({
      {.Component = "ConfigurationMenuItem", .Order = 20, .Text = &SConfigurationMenu, .English = "Configuration"},
      {.Component = "SaveConfigurationMenuItem",
       .Menu = "ConfigurationMenuItem",
       .Order = 9,
       .Text = &SSaveConfigurationMenu,
       .English = "Save configuration",
       .ImageIndex = 5,
       .SeparatorBefore = true,
       .NeedsSystem = true,
       .OnClick = SaveConfigurationMenuItemClick},
      {.Component = "LanguageMenuItem",
       .Menu = "XMVMenuItem",
       .Order = 45,
       .Text = &SLanguageMenu,
       .English = "Language",
       .ImageIndex = 41,
       .SeparatorBefore = true},
      LanguageCommand("RussianLanguageMenuItem", 10, "Русский", 42, TLanguage::Russian),
      LanguageCommand("EnglishLanguageMenuItem", 20, "English", 43, TLanguage::English),
  });
  AddEnglishResourceStrings({
      {&SOPCSessionsQuestion,
       "Warning! The program is currently being used as an OPC server. Some settings changes cannot be applied to "
       "existing sessions. Do you want to terminate existing sessions?"},
  });
}

}  // namespace km
