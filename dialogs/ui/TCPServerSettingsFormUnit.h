#pragma once
// The TCP server settings dialog: on or off, and which devices it serves: all of every list, or
// the devices-list windows and single devices checked in its list.
#include "dialogs/ServerSettingsModelUnit.h"
#include "shell/CommonFormsUnit.h"

#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QSpinBox;

namespace km {

class TTCPServer;

class TTCPServerSettingsForm : public TOkCancelDialog {
 public:
  explicit TTCPServerSettingsForm(QWidget* aParent = nullptr);

  // The settings into the working copies and the controls.
  void GetSettings(const TTCPServer& aServer);
  // The working copies into the server, then it is activated or deactivated.
  void SetSettings(TTCPServer& aServer) const;
  // One item per devices-list window, from the working copies.
  void UpdateDevicesTreesList();
  // The devices picker over the selected window; the working copies change on its OK.
  void DevicesTreesListBoxDblClick();
  void UpdateState();
  const TTCPServerAccess& Access() const { return *FAccess; }

  QCheckBox* ActiveCheckBox;
  QLabel* PortLabel;
  QSpinBox* PortSpinBox;
  QGroupBox* AccessGroupBox;
  QCheckBox* FullAccessCheckBox;
  QListWidget* DevicesTreesListBox;

 protected:
  void RetranslateUi() override;

 private:
  void ItemChanged(QListWidgetItem* aItem);
  const TTCPServerAccessWindow* WindowOf(const QListWidgetItem* aItem) const;

  std::optional<TTCPServerAccess> FAccess;
  std::vector<TTCPServerAccessWindow> FWindows;
  bool FBuilding = false;
};

bool ShowTCPServerSettingsForm(TTCPServer& aServer);

}  // namespace km
