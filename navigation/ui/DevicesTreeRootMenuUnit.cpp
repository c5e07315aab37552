/*
 * Adds the group commands and the SD card import to the window's menu for all devices and runs
 * them. Items are created without text; RetranslateDevicesTreeRootMenuItems finds them by object
 * name and fills in the current language, so creation has to come first. A group command checks
 * the right and the window, lets the user pick devices or parameters, shows one dialog for the
 * whole selection and applies the result only after it was confirmed. The constant tables link
 * each item's name, text, image and action.
 */
#include "navigation/ui/DevicesTreeRootMenuUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/CalculatedParameterUnit.h"
#include "model/DeviceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "navigation/DevicesTreeSDCardImportUnit.h"
#include "navigation/ui/DevicesTreeFrameViewUnit.h"
#include "navigation/ui/SelectDeviceTreeElementFormUnit.h"

#include <QAction>
#include <QMenu>

namespace km {

namespace {

// The texts given here are Russian; RegisterDevicesTreeRootMenuTexts adds the English ones,
// identified by the address of each string. Two of the strings read alike but are separate, so
// each can be translated on its own.
KM_RESOURCESTRING(SDevicesSettingsMenuItem, "Групповая настройка приборов");
KM_RESOURCESTRING(SDevicesCommonSettingsMenuItem, "Задать общие настройки");
KM_RESOURCESTRING(SDevicesNotificationsMenuItem, "Задать оповещения");
KM_RESOURCESTRING(SDevicesDataExportMenuItem, "Задать экспорт данных");
KM_RESOURCESTRING(SParametersSettingsMenuItem, "Групповая настройка параметров");
KM_RESOURCESTRING(SParametersCommonSettingsMenuItem, "Задать общие настройки");
KM_RESOURCESTRING(SParametersThresholdsSettingsMenuItem, "Задать пороговые значения");
KM_RESOURCESTRING(SParametersCalculationSettingsMenuItem, "Задать настройки вычисления");

using TGroupAction = TDevicesTreeGroupAction;

struct TGroupItem {
  const char* Name;
  // Points to the resource instead of holding a text, because the language is looked up anew at
  // every retranslation.
  const TResourceString* Text;
  int Image;
  TGroupAction Action;
};
// The order of the rows is the order in the submenu. A row added here is created, connected and
// retranslated by the loops below, but its action also needs a case in RunGroupDialog.
constexpr TGroupItem kDevicesItems[] = {
    {"DevicesCommonSettingsMenuItem", &SDevicesCommonSettingsMenuItem, 6, TGroupAction::DevicesCommonSettings},
    {"DevicesNotificationsMenuItem", &SDevicesNotificationsMenuItem, 29, TGroupAction::DevicesNotifications},
    {"DevicesDataExportMenuItem", &SDevicesDataExportMenuItem, 33, TGroupAction::DevicesDataExport},
};
constexpr TGroupItem kParametersItems[] = {
    {"ParametersCommonSettingsMenuItem", &SParametersCommonSettingsMenuItem, 8, TGroupAction::ParametersCommonSettings},
    {"ParametersThresholdsSettingsMenuItem", &SParametersThresholdsSettingsMenuItem, 25,
     TGroupAction::ParametersThresholds},
    {"ParametersCalculationSettingsMenuItem", &SParametersCalculationSettingsMenuItem, 27,
     TGroupAction::ParametersCalculation},
};

// Converts each pointer to the base class through the vector's range constructor, which compiles
// only if T derives from TVisualObject.
template <class T>
std::vector<TVisualObject*> AsObjects(const std::vector<T*>& aObjects) {
  return std::vector<TVisualObject*>(aObjects.begin(), aObjects.end());
}

// The group dialog of the action over the chosen objects; false on Cancel or without a dialog.
bool RunGroupDialog(TGroupAction aAction, const std::vector<TVisualObject*>& aObjects) {
  const TDevicesTreeWizards& wizards = DevicesTreeWizards();
  std::vector<TDeviceRef> devices;
  std::vector<TParameter*> parameters;
  for (TVisualObject* object : aObjects) {
    // Plain pointers are exchanged for references by GUID, which keep the devices alive while the
    // dialog is open. A device that FindDevice does not return is left out of the dialog's list.
    if (auto* device = dynamic_cast<TDevice*>(object))
      if (TDeviceRef found = FindDevice(device->GUID())) devices.push_back(found);
    if (auto* parameter = dynamic_cast<TParameter*>(object)) parameters.push_back(parameter);
  }
  // One lambda for both lists, as the dialogs for devices and for parameters differ in argument
  // type. The test in front keeps an unset dialog from being called.
  auto run = [](const auto& aDialog, const auto& aObjects) { return aDialog && aDialog(aObjects); };
  switch (aAction) {
    case TGroupAction::DevicesCommonSettings: return run(wizards.DevicesCommonSettingsForm, devices);
    case TGroupAction::DevicesNotifications: return run(wizards.DevicesNotificationsForm, devices);
    case TGroupAction::DevicesDataExport: return run(wizards.DevicesDataExportSettingsForm, devices);
    case TGroupAction::ParametersCommonSettings: return run(wizards.ParametersCommonSettingsForm, parameters);
    case TGroupAction::ParametersThresholds: return run(wizards.ParametersThresholdsSettingsForm, parameters);
    case TGroupAction::ParametersCalculation: return run(wizards.ParametersCalculationSettingsForm, parameters);
  }
  return false;
}

}  // namespace

// Meant to run once per window: it appends without looking for existing items, so a second call
// would double them. AllDevicesPopupMenu must already exist.
void CreateDevicesTreeRootMenuItems(TDevicesTreeFrameView& aView) {
  QMenu* root = aView.AllDevicesPopupMenu;
  root->addSeparator();
  auto submenu = [&](const char* aName, const TGroupItem* aBegin, const TGroupItem* aEnd) {
    auto* menu = new QMenu(root);
    // The submenu and the item that opens it need different names, so the submenu gets a suffix:
    // "DevicesSettingsMenuItem" opens "DevicesSettingsMenuItemMenu".
    menu->setObjectName(QString(aName) + "Menu");
    QAction* item = root->addMenu(menu);
    item->setObjectName(aName);
    item->setIcon(DevicesTreeImage(9));
    for (const TGroupItem* i = aBegin; i != aEnd; ++i) {
      QAction* action = menu->addAction(DevicesTreeImage(i->Image), QString());
      action->setObjectName(i->Name);
      const TGroupAction groupAction = i->Action;
      // The view is the connection's context object, so Qt drops the connection when the view is
      // destroyed and the captured reference is not used after that.
      QObject::connect(action, &QAction::triggered, &aView,
                       [&aView, groupAction] { RunGuarded([&] { RunDevicesTreeGroupAction(aView, groupAction); }); });
    }
  };
  submenu("DevicesSettingsMenuItem", std::begin(kDevicesItems), std::end(kDevicesItems));
  submenu("ParametersSettingsMenuItem", std::begin(kParametersItems), std::end(kParametersItems));
  QAction* sdCard = root->addAction(DevicesTreeImage(37), QString());
  sdCard->setObjectName("ReadStatisticFromSDCardMenuItem");
  QObject::connect(sdCard, &QAction::triggered, &aView,
                   [&aView] { RunGuarded([&] { ReadStatisticFromSDCardMenuItemClick(aView); }); });
}

// Looks first through the actions owned by the root menu at any depth, then through those its
// submenus display, which may be owned by another object. Returns nullptr if neither has the name.
QAction* FindDevicesTreeRootMenuItem(const TDevicesTreeFrameView& aView, const char* aName) {
  for (QAction* action : aView.AllDevicesPopupMenu->findChildren<QAction*>())
    if (action->objectName() == aName) return action;
  for (QMenu* menu : aView.AllDevicesPopupMenu->findChildren<QMenu*>())
    for (QAction* action : menu->actions())
      if (action->objectName() == aName) return action;
  return nullptr;
}

void RetranslateDevicesTreeRootMenuItems(TDevicesTreeFrameView& aView) {
  auto text = [&](const char* aName, const TResourceString& aText) {
    // An item that was not created is skipped, so retranslating is harmless before the items
    // exist.
    if (QAction* action = FindDevicesTreeRootMenuItem(aView, aName)) {
      action->setText(Q(aText));
      // Only the two group items have a submenu; its title and its name for screen readers must
      // follow the language as well.
      if (QMenu* menu = action->menu()) {
        menu->setTitle(Q(aText));
        menu->setAccessibleName(Q(aText));
      }
    }
  };
  text("DevicesSettingsMenuItem", SDevicesSettingsMenuItem);
  text("ParametersSettingsMenuItem", SParametersSettingsMenuItem);
  for (const TGroupItem& i : kDevicesItems) text(i.Name, *i.Text);
  for (const TGroupItem& i : kParametersItems) text(i.Name, *i.Text);
  text("ReadStatisticFromSDCardMenuItem", SReadStatisticFromSDCardMenuItemText);
}

// Every early return lies before ApplyGroupAction, so a missing right, a cancelled selection or a
// cancelled dialog leaves the objects as this function found them.
void RunDevicesTreeGroupAction(TDevicesTreeFrameView& aView, TDevicesTreeGroupAction aAction) {
  AssertUserPermission(GroupActionPermission(aAction));
  TDevicesTreeFrame* frame = aView.Document().get();
  frame->AssertUserAccessible();
  // Tells which class of element the action works on and which elements of it may be picked; the
  // selection dialog receives the latter as its filter.
  const TElementAcceptance acceptance = GroupActionAcceptance(aAction);
  std::vector<TVisualObject*> objects;
  switch (acceptance.AcceptableClass) {
    case TAcceptableClass::Device: {
      std::vector<TDevice*> devices;
      if (!SelectDevices(devices, frame, acceptance.AcceptElements)) return;
      objects = AsObjects(devices);
      break;
    }
    case TAcceptableClass::CalculatedParameter: {
      std::vector<TCalculatedParameter*> parameters;
      if (!SelectCalculatedParameters(parameters, frame, acceptance.AcceptElements)) return;
      // Added through the TParameter base, the type RunGroupDialog later casts back to when it
      // sorts the objects into devices and parameters.
      for (TCalculatedParameter* parameter : parameters) objects.push_back(dynamic_cast<TParameter*>(parameter));
      break;
    }
    default: {
      std::vector<TParameter*> parameters;
      if (!SelectParameters(parameters, frame, acceptance.AcceptElements)) return;
      objects = AsObjects(parameters);
      break;
    }
  }
  // An empty selection is tested first, so no dialog opens with nothing to set.
  if (objects.empty() || !RunGroupDialog(aAction, objects)) return;
  ApplyGroupAction(aAction, objects);
  aView.RefreshNow();
}

void ReadStatisticFromSDCardMenuItemClick(TDevicesTreeFrameView& aView) { ReadStatisticFromSDCard(*aView.Document()); }

void RegisterDevicesTreeRootMenuTexts() {
  AddEnglishResourceStrings({
      {&SDevicesSettingsMenuItem, "Devices settings"},
      {&SDevicesCommonSettingsMenuItem, "Set common settings"},
      {&SDevicesNotificationsMenuItem, "Set notifications sttings"},
      {&SDevicesDataExportMenuItem, "Set data export settings"},
      {&SParametersSettingsMenuItem, "Parameters settings"},
      {&SParametersCommonSettingsMenuItem, "Set common settings"},
      {&SParametersThresholdsSettingsMenuItem, "Set thresholds settings"},
      {&SParametersCalculationSettingsMenuItem, "Set calculation settings"},
  });
}

}  // namespace km
