#pragma once
// The devices-tree element picker: one modal dialog for every choice of a device, a parameter or a
// set of them. It shows the devices of one devices-tree window (a combo switches between the
// windows offered), greys what the caller cannot take and keeps OK to a valid choice; the rules
// are those of SelectDeviceTreeElementUnit.
#include "model/DevicesTreeFrameUnit.h"
#include "navigation/SelectDeviceTreeElementUnit.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace km {

class TCalculatedParameter;
class TDevice;
class TParameter;

class TSelectDeviceTreeElementForm : public QDialog {
 public:
  // aFrame null offers every devices-tree window; aMultiple shows check boxes.
  TSelectDeviceTreeElementForm(const std::string& aCaption, TElementAcceptance aAcceptance, TDevicesTreeFrame* aFrame,
                               bool aMultiple, QWidget* aParent = nullptr);

  // The selected node's object (single choice) and the checked objects in tree order.
  TVisualObject* SelectedObject() const;
  std::vector<TVisualObject*> CheckedObjects() const;
  // The node of an object in the tree shown; null when none.
  QTreeWidgetItem* NodeOf(const TVisualObject* aObject) const;
  // Whether a node is shown black (the caller can take its object).
  bool NodeAcceptable(const QTreeWidgetItem* aItem) const;

  QComboBox* DevicesTreesComboBox;
  QTreeWidget* TreeView;
  QPushButton* OKButton;
  QPushButton* CancelButton;

 private:
  void DevicesTreesComboBoxChange();
  void TreeViewChangeCheck(QTreeWidgetItem* aItem);
  void UpdateOK();
  QTreeWidgetItem* AddNode(QTreeWidgetItem* aParent, TVisualObject* aObject, const std::string& aText, int aImage);

  TElementAcceptance FAcceptance;
  bool FMultiple;
  // The windows offered, parallel to the combo's items; null for one closed to the user.
  std::vector<TDevicesTreeFrameRef> FFrames;
  bool FBuilding = false;
};

bool SelectParameter(TParameter*& aParameter, TDevicesTreeFrame* aDevicesTreeFrame = nullptr,
                     TAcceptElementFunction aAcceptElementFunction = {});
bool SelectParameters(std::vector<TParameter*>& aParameters, TDevicesTreeFrame* aDevicesTreeFrame = nullptr,
                      TAcceptElementsFunction aAcceptElementsFunction = {});
bool SelectCalculatedParameters(std::vector<TCalculatedParameter*>& aParameters,
                                TDevicesTreeFrame* aDevicesTreeFrame = nullptr,
                                TAcceptElementsFunction aAcceptElementsFunction = {});
bool SelectDevice(TDevice*& aDevice, TDevicesTreeFrame* aDevicesTreeFrame = nullptr,
                  TAcceptElementFunction aAcceptElementFunction = {});
bool SelectDevices(std::vector<TDevice*>& aDevices, TDevicesTreeFrame* aDevicesTreeFrame = nullptr,
                   TAcceptElementsFunction aAcceptElementsFunction = {});

void RegisterSelectDeviceTreeElementFormTexts();

}  // namespace km
