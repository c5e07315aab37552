/*
 * Holds the state behind a wizard that adds or copies a device and works out which page is active.
 * FOrder gives the page sequence, and hidden pages are skipped. Forward turns the choice made on
 * the device type or terminal page into a filter for the other, then prepares the page it enters;
 * Backward clears a filter and prepares nothing. Putting another page first restarts the walk from
 * there. Button states and the proposed name are worked out from the current state on request.
 */
#include "dialogs/AddDeviceWizardModelUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"

#include <algorithm>

namespace km {

KM_RESOURCESTRING(SAddDeviceWizardCaption, "Добавление нового прибора");
KM_RESOURCESTRING(SCopyDeviceWizardCaption, "Копирование прибора");
KM_RESOURCESTRING(SDeviceCopyName, "копия");
KM_RESOURCESTRING(SChooseDeviceModelReason, "Выберите тип и модификацию прибора");
KM_RESOURCESTRING(SOnlyDevicesWithTerminals, "Выведены только те приборы, которы имеют интерфейсы связи: %s");

// Compares class pointers, not names, and gives false when either list is empty, so an empty
// filter has to be tested for beforehand.
bool TerminalClassesIntersect(const TCommunicationTerminalClasses& aLeft, const TCommunicationTerminalClasses& aRight) {
  return std::any_of(aLeft.begin(), aLeft.end(), [&](const TCommunicationTerminalClass* aClass) {
    return std::find(aRight.begin(), aRight.end(), aClass) != aRight.end();
  });
}

// Adds one entry per alias, so a device class with three aliases gives three rows sharing its
// type; a class without aliases gives none.
std::vector<TDeviceInfo> DeviceInfoList(TPlatforms aPlatform) {
  std::vector<TDeviceInfo> list;
  for (const TDeviceClass* deviceClass : DeviceClasses()) {
    const TDevice& instance = deviceClass->ClassInstance();
    TDeviceType type = instance.DeviceType();
    if ((type.Platforms & aPlatform) == 0) continue;
    for (const TDeviceAlias& alias : instance.DeviceAliases()) list.push_back({deviceClass, alias, type});
  }
  return list;
}

TCommunicationTerminalClasses TerminalFirstClasses() {
  TCommunicationTerminalClasses classes;
  // Order matters: Prepare preselects the first class found. Names with no registered class are
  // left out.
  for (const char* name :
       {"TCommunicationTerminalKavexCOM", "TCommunicationTerminalKavexUSB", "TCommunicationTerminalKavexUDP",
        "TCommunicationTerminalKavexWiFi", "TCommunicationTerminalKavexBLE", "TCommunicationTerminalModbusRTU",
        "TCommunicationTerminalModbusASCII", "TCommunicationTerminalModbusTCP", "TCommunicationTerminalXMVInternal",
        "TCommunicationTerminalKavexPassiveJSONWiFi", "TCommunicationTerminalXMVEthernet",
        "TCommunicationTerminalXMVMQTT"})
    if (const TCommunicationTerminalClass* terminalClass = FindCommunicationTerminalClassByName(name))
      classes.push_back(terminalClass);
  return classes;
}

TAddDeviceWizardModel::TAddDeviceWizardModel(std::vector<TDeviceInfo> aDeviceList)
    : FDeviceList(std::move(aDeviceList)) {
  FillDeviceTypes();
}

// Sets FActive directly instead of going through Prepare, which would overwrite the copied name
// and number. aSource is kept by pointer and has to outlive its use here. A source without
// terminals starts on the common settings page.
void TAddDeviceWizardModel::StartCopy(const TDevice& aSource) {
  FSourceDevice = &aSource;
  FDeviceName = aSource.Name() + " (" + LoadResString(SDeviceCopyName) + ")";
  FTechNumber = aSource.TechNumber();
  FTerminalFilter = aSource.DeviceType().CommunicationTerminals;
  FDeviceTypeVisible = false;
  FTerminalVisible = !FTerminalFilter.empty();
  FActive = FTerminalVisible ? TAddDevicePage::CommunicationTerminal : TAddDevicePage::CommonSettings;
}

void TAddDeviceWizardModel::SetCategoryIndex(int aIndex) {
  FCategoryIndex = aIndex;
  FillDeviceTypes();
}

void TAddDeviceWizardModel::SetShowDiscontinued(bool aValue) {
  FShowDiscontinued = aValue;
  FillDeviceTypes();
}

// Rebuilds the list from FDeviceList and resets the choice to its first row, so changing the
// category or the discontinued switch loses the earlier selection.
void TAddDeviceWizardModel::FillDeviceTypes() {
  FDeviceTypes.clear();
  for (const TDeviceInfo& info : FDeviceList) {
    if (info.DeviceAlias.Category != FCategoryIndex) continue;
    if (info.DeviceType.Discontinued && !FShowDiscontinued) continue;
    // An empty filter means no restriction; without this test it would match nothing and empty the
    // list.
    if (!FDeviceTypeFilter.empty() &&
        !TerminalClassesIntersect(FDeviceTypeFilter, info.DeviceType.CommunicationTerminals))
      continue;
    // These pointers refer to elements of FDeviceList, so that vector must not grow or be
    // reassigned while they are in use.
    FDeviceTypes.push_back(&info);
  }
  std::stable_sort(FDeviceTypes.begin(), FDeviceTypes.end(), [](const TDeviceInfo* aLeft, const TDeviceInfo* aRight) {
    return aLeft->DeviceAlias.Name < aRight->DeviceAlias.Name;
  });
  FDeviceTypeIndex = FDeviceTypes.empty() ? -1 : 0;
}

const TDeviceInfo* TAddDeviceWizardModel::ChosenDeviceInfo() const {
  if (FDeviceTypeIndex < 0 || FDeviceTypeIndex >= static_cast<int>(FDeviceTypes.size())) return nullptr;
  return FDeviceTypes[static_cast<size_t>(FDeviceTypeIndex)];
}

std::string TAddDeviceWizardModel::Description() const {
  const TDeviceInfo* info = ChosenDeviceInfo();
  std::string text = info ? info->DeviceAlias.Description : std::string();
  if (!FDeviceTypeFilter.empty())
    text += "\r\n===\r\n" +
            LoadResStringFormat(SOnlyDevicesWithTerminals, {JoinCommunicationTerminalNames(FDeviceTypeFilter)});
  return text;
}

void TAddDeviceWizardModel::DeviceFound(const std::string& aName, const std::string& aTechNumber) {
  FDeviceName = aName;
  FTechNumber = aTechNumber;
}

bool TAddDeviceWizardModel::PageVisible(TAddDevicePage aPage) const {
  switch (aPage) {
    case TAddDevicePage::DeviceType: return FDeviceTypeVisible;
    case TAddDevicePage::CommunicationTerminal: return FTerminalVisible;
    case TAddDevicePage::CommonSettings: return true;
  }
  return false;
}

int TAddDeviceWizardModel::Position(TAddDevicePage aPage) const {
  return static_cast<int>(std::find(FOrder.begin(), FOrder.end(), aPage) - FOrder.begin());
}

// The page must be in FOrder, since erasing end() is undefined. The others keep their relative
// order: A, B, C with C moved gives C, A, B.
void TAddDeviceWizardModel::MoveToFront(TAddDevicePage aPage) {
  FOrder.erase(std::find(FOrder.begin(), FOrder.end(), aPage));
  FOrder.insert(FOrder.begin(), aPage);
}

void TAddDeviceWizardModel::Prepare(TAddDevicePage aPage) {
  switch (aPage) {
    case TAddDevicePage::DeviceType:
      FCategoryIndex = 2;
      FillDeviceTypes();
      break;
    case TAddDevicePage::CommunicationTerminal:
      // With the name empty, ProposedName can fall back to the chosen device's alias. DeviceFound
      // has to come after this page is entered, or its values are lost.
      FDeviceName.clear();
      FTechNumber = "10000000";
      FChosenTerminalClass = FTerminalFilter.empty() ? nullptr : FTerminalFilter.front();
      break;
    case TAddDevicePage::CommonSettings: break;
  }
}

TAddDevicePage TAddDeviceWizardModel::Forward() {
  if (FActive == TAddDevicePage::DeviceType) {
    const TDeviceInfo* info = ChosenDeviceInfo();
    if (!info) return FActive;
    // Updated before the search below, which depends on visibility: a device with no terminals
    // hides the terminal page, so the walk can go from device type straight to common settings.
    FTerminalFilter = info->DeviceType.CommunicationTerminals;
    FTerminalVisible = !FTerminalFilter.empty();
  } else if (FActive == TAddDevicePage::CommunicationTerminal) {
    FDeviceTypeFilter.clear();
    if (FChosenTerminalClass) FDeviceTypeFilter.push_back(FChosenTerminalClass);
  }
  for (int i = Position(FActive) + 1; i < static_cast<int>(FOrder.size()); ++i) {
    const TAddDevicePage page = FOrder[static_cast<size_t>(i)];
    if (!PageVisible(page)) continue;
    Prepare(page);
    FActive = page;
    break;
  }
  return FActive;
}

TAddDevicePage TAddDeviceWizardModel::Backward() {
  if (FActive == TAddDevicePage::DeviceType)
    FTerminalFilter.clear();
  else if (FActive == TAddDevicePage::CommunicationTerminal)
    FDeviceTypeFilter.clear();
  // Prepare is skipped here, so the page returned to keeps its category, selection and entered
  // values; on the first visible page FActive stays.
  for (int i = Position(FActive) - 1; i >= 0; --i) {
    const TAddDevicePage page = FOrder[static_cast<size_t>(i)];
    if (!PageVisible(page)) continue;
    FActive = page;
    break;
  }
  return FActive;
}

TAddDevicePage TAddDeviceWizardModel::CommunicationTerminalFirst() {
  FDeviceTypeFilter.clear();
  FTerminalFilter = TerminalFirstClasses();
  // A device without terminals chosen earlier may have hidden this page.
  FTerminalVisible = true;
  MoveToFront(TAddDevicePage::CommunicationTerminal);
  Prepare(TAddDevicePage::CommunicationTerminal);
  FActive = TAddDevicePage::CommunicationTerminal;
  return FActive;
}

TAddDevicePage TAddDeviceWizardModel::DeviceTypeFirst() {
  // Cleared before Prepare, which would otherwise list only devices matching the old terminal
  // choice.
  FDeviceTypeFilter.clear();
  FTerminalFilter.clear();
  MoveToFront(TAddDevicePage::DeviceType);
  Prepare(TAddDevicePage::DeviceType);
  FActive = TAddDevicePage::DeviceType;
  return FActive;
}

TAddDeviceButtons TAddDeviceWizardModel::Buttons(const TControlState& aTerminal, const TControlState& aCommon) const {
  TAddDeviceButtons buttons;
  const int position = Position(FActive);
  buttons.ForwardGlowing = position == 0;
  switch (FActive) {
    case TAddDevicePage::DeviceType:
      buttons.BackwardVisible = position != 0;
      buttons.ForwardVisible = true;
      buttons.Forward = ControlState(FCategoryIndex >= 0 && ChosenDeviceInfo() != nullptr, SChooseDeviceModelReason);
      buttons.CommunicationTerminalFirstVisible = position == 0;
      break;
    case TAddDevicePage::CommunicationTerminal:
      // Hidden pages keep their place in FOrder, so a nonzero position alone does not prove there
      // is a page to return to.
      buttons.BackwardVisible = FDeviceTypeVisible && position != 0;
      buttons.ForwardVisible = true;
      buttons.Forward = aTerminal;
      buttons.DeviceTypeFirstVisible = position == 0 && FDeviceTypeVisible;
      break;
    case TAddDevicePage::CommonSettings:
      buttons.BackwardVisible = (FDeviceTypeVisible || FTerminalVisible) && position != 0;
      buttons.DoneVisible = true;
      buttons.Done = aCommon;
      break;
  }
  return buttons;
}

std::string TAddDeviceWizardModel::ProposedName() const {
  if (!FDeviceName.empty()) return FDeviceName;
  // When copying, the device type page is hidden and any row selected in its list is unrelated to
  // the source, so its alias is not proposed.
  if (FDeviceTypeVisible)
    if (const TDeviceInfo* info = ChosenDeviceInfo()) return info->DeviceAlias.Name;
  return {};
}

const TDevice* TAddDeviceWizardModel::RestrictingDevice() const {
  if (FSourceDevice) return FSourceDevice;
  const TDeviceInfo* info = ChosenDeviceInfo();
  return info && info->DeviceClass ? &info->DeviceClass->ClassInstance() : nullptr;
}

// Translations are matched by the address of the source string; the last keeps its %s because
// Description supplies one argument.
void RegisterAddDeviceWizardModelTexts() {
  AddEnglishResourceStrings({
      {&SAddDeviceWizardCaption, "New device wizard"},
      {&SCopyDeviceWizardCaption, "Device copy wizard"},
      {&SDeviceCopyName, "copy"},
      {&SChooseDeviceModelReason, "Choose the device type and model"},
      {&SOnlyDevicesWithTerminals, "Only those devices that have communication interfaces are included: %s"},
  });
}

}  // namespace km
