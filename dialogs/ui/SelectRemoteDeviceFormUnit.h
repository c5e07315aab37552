#pragma once
// The picker of a device of another instance: its devices-tree windows in a combo box, the
// devices of the chosen window below; what fills it comes from the instance's LIST answer and is
// checked before it is shown.
#include "dialogs/CommunicationTerminalRemoteSettingsModelUnit.h"
#include "shell/CommonFormsUnit.h"

#include <string>

class QComboBox;
class QTreeWidget;

namespace km {

class TSelectRemoteDeviceForm : public TOkCancelDialog {
 public:
  explicit TSelectRemoteDeviceForm(const std::string& aListJSON, QWidget* aParent = nullptr);

  // Shows the devices of the chosen window only.
  void DevicesTreesComboBoxChange();
  // The selected device; false when none is selected.
  bool SelectedDevice(std::string& aName, std::string& aTechNumber) const;

  QComboBox* DevicesTreesComboBox;
  QTreeWidget* TreeView;

 protected:
  void RetranslateUi() override;

 private:
  void UpdateOK();
  TRemoteDevicesList FDevicesData;
};

// True on OK with a device selected, its name and tech number set; both empty otherwise.
bool SelectRemoteDevice(const std::string& aListJSON, std::string& aName, std::string& aTechNumber);

}  // namespace km
