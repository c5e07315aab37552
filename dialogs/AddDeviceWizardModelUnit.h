#pragma once
// The add-device wizard without widgets: the models offered (by category, discontinued ones
// behind their switch, filtered by a chosen terminal), the page order (model first or terminal
// first, a page skipped when hidden), the buttons of each page, and the name and number proposed
// to the common settings, in add and in copy mode.
#include "base/ControlStateUnit.h"
#include "model/DeviceAliasUnit.h"
#include "model/DeviceTypeUnit.h"
#include "platform/ResourceString.h"

#include <string>
#include <vector>

namespace km {

class TCommunicationTerminalClass;
class TDevice;
class TDeviceClass;

KM_RESOURCESTRING_EXTERN(SAddDeviceWizardCaption);
KM_RESOURCESTRING_EXTERN(SCopyDeviceWizardCaption);
KM_RESOURCESTRING_EXTERN(SDeviceCopyName);
KM_RESOURCESTRING_EXTERN(SOnlyDevicesWithTerminals);

// The platform bit this program runs on among a class's platforms.
constexpr TPlatforms pfLinux = 1u << 5;

using TCommunicationTerminalClasses = std::vector<const TCommunicationTerminalClass*>;

// True when the two share at least one class (by identity).
bool TerminalClassesIntersect(const TCommunicationTerminalClasses& aLeft, const TCommunicationTerminalClasses& aRight);

struct TDeviceInfo {
  const TDeviceClass* DeviceClass = nullptr;
  TDeviceAlias DeviceAlias;
  TDeviceType DeviceType;
};

// One entry per alias of every registered class offered on aPlatform, in registration order.
std::vector<TDeviceInfo> DeviceInfoList(TPlatforms aPlatform = pfLinux);
// The terminal classes offered when the terminal is chosen first, in their order.
TCommunicationTerminalClasses TerminalFirstClasses();

enum class TAddDevicePage { DeviceType, CommunicationTerminal, CommonSettings };

struct TAddDeviceButtons {
  bool BackwardVisible = false;
  bool ForwardVisible = false;
  // Disabled with what enables it.
  TControlState Forward{false, {}};
  // The Next button glows on the first page of the order, where the operator starts.
  bool ForwardGlowing = false;
  bool DoneVisible = false;
  TControlState Done{false, {}};
  bool CommunicationTerminalFirstVisible = false;
  bool DeviceTypeFirstVisible = false;
};

class TAddDeviceWizardModel {
 public:
  explicit TAddDeviceWizardModel(std::vector<TDeviceInfo> aDeviceList);

  // Copy mode: the source's class and terminals, its name with "копия", its number.
  void StartCopy(const TDevice& aSource);

  // The model page.
  void SetCategoryIndex(int aIndex);
  int CategoryIndex() const { return FCategoryIndex; }
  void SetShowDiscontinued(bool aValue);
  bool ShowDiscontinued() const { return FShowDiscontinued; }
  // The models of the chosen category, sorted by name; the first chosen when the list changes.
  const std::vector<const TDeviceInfo*>& DeviceTypes() const { return FDeviceTypes; }
  void SetDeviceTypeIndex(int aIndex) { FDeviceTypeIndex = aIndex; }
  int DeviceTypeIndex() const { return FDeviceTypeIndex; }
  const TDeviceInfo* ChosenDeviceInfo() const;
  // The alias's description, with the filter's note while the terminal was chosen first.
  std::string Description() const;

  // The terminal page: what the host frame offers, and the class it has chosen.
  const TCommunicationTerminalClasses& TerminalFilter() const { return FTerminalFilter; }
  const TCommunicationTerminalClasses& DeviceTypeFilter() const { return FDeviceTypeFilter; }
  void SetChosenTerminalClass(const TCommunicationTerminalClass* aClass) { FChosenTerminalClass = aClass; }
  const TCommunicationTerminalClass* ChosenTerminalClass() const { return FChosenTerminalClass; }
  // A device the terminal's search found: its name and number are proposed.
  void DeviceFound(const std::string& aName, const std::string& aTechNumber);

  // Page movement; each returns the page now active.
  TAddDevicePage Forward();
  TAddDevicePage Backward();
  TAddDevicePage CommunicationTerminalFirst();
  TAddDevicePage DeviceTypeFirst();

  TAddDevicePage ActivePage() const { return FActive; }
  const std::vector<TAddDevicePage>& PageOrder() const { return FOrder; }
  bool PageVisible(TAddDevicePage aPage) const;
  // The buttons of the active page, given the terminal frame's and the common frame's settings
  // states; a disabled Next or Done says what enables it.
  TAddDeviceButtons Buttons(const TControlState& aTerminal, const TControlState& aCommon) const;

  // What the common page proposes when it is entered.
  std::string ProposedName() const;
  const std::string& ProposedTechNumber() const { return FTechNumber; }
  // The class whose restrictions the common page applies: the chosen model's, or the source's.
  const TDevice* RestrictingDevice() const;
  const TDevice* SourceDevice() const { return FSourceDevice; }

 private:
  void FillDeviceTypes();
  void Prepare(TAddDevicePage aPage);
  void MoveToFront(TAddDevicePage aPage);
  int Position(TAddDevicePage aPage) const;

  std::vector<TDeviceInfo> FDeviceList;
  std::vector<const TDeviceInfo*> FDeviceTypes;
  int FCategoryIndex = 2;
  bool FShowDiscontinued = false;
  int FDeviceTypeIndex = -1;
  TCommunicationTerminalClasses FDeviceTypeFilter;
  TCommunicationTerminalClasses FTerminalFilter;
  const TCommunicationTerminalClass* FChosenTerminalClass = nullptr;
  std::string FDeviceName;
  std::string FTechNumber = "10000000";
  const TDevice* FSourceDevice = nullptr;
  std::vector<TAddDevicePage> FOrder{TAddDevicePage::DeviceType, TAddDevicePage::CommunicationTerminal,
                                     TAddDevicePage::CommonSettings};
  bool FDeviceTypeVisible = true;
  bool FTerminalVisible = true;
  TAddDevicePage FActive = TAddDevicePage::DeviceType;
};

}  // namespace km
