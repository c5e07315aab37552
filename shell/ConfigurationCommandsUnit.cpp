// The configuration commands of the main menu: the configuration menu (its backup and restore
// rows belong to their own family) and the interface language.
#include "base/LanguageConfigUnit.h"
#include "base/LanguageManagerUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/MainMenuUnit.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace km {

namespace {

KM_RESOURCESTRING(SConfigurationMenu, "Конфигурация");
KM_RESOURCESTRING(SLanguageMenu, "Язык");

using TLanguage = TLanguageManager::TLanguage;

// Switches every window of the program to the language and keeps it for the next start.
void ChangeLanguage(TLanguage aLanguage) {
  TLanguageManager::GetInstance().SetLanguage(aLanguage);
  SaveLanguageChoice(static_cast<int>(aLanguage));
  // Every window, open dialogs and detached windows included, sets its texts again.
  QEvent change(QEvent::LanguageChange);
  for (QWidget* window : QApplication::topLevelWidgets()) QCoreApplication::sendEvent(window, &change);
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
          .OnClick = [aLanguage](TMainForm&) { ChangeLanguage(aLanguage); }};
}

}  // namespace

void RegisterConfigurationCommands() {
  RegisterMainMenuCommands({
      {.Component = "ConfigurationMenuItem", .Order = 20, .Text = &SConfigurationMenu, .English = "Configuration"},
      {.Component = "LanguageMenuItem", .Order = 40, .Text = &SLanguageMenu, .English = "Language", .ImageIndex = 41},
      LanguageCommand("RussianLanguageMenuItem", 10, "Русский", 42, TLanguage::Russian),
      LanguageCommand("EnglishLanguageMenuItem", 20, "English", 43, TLanguage::English),
  });
}

}  // namespace km
