/*
 * Lets the user pick one device from a JSON list. The constructor parses the text once into
 * FDevicesData and builds every tree row up front; choosing a window in the combo box only hides
 * and shows rows. Each row carries two indexes into FDevicesData, which SelectedDevice turns back
 * into a name and a tech number, so that list must stay unchanged while the form lives. OK is tied
 * to the tree's selection through UpdateOK.
 */
#include "dialogs/ui/SelectRemoteDeviceFormUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SSelectRemoteDeviceCaption, "Приборы удалённого компьютера");

// The item's place in the list: window and device.
constexpr int WindowRole = Qt::UserRole;
constexpr int DeviceRole = Qt::UserRole + 1;

}  // namespace

TSelectRemoteDeviceForm::TSelectRemoteDeviceForm(const std::string& aListJSON, QWidget* aParent)
    : TOkCancelDialog(aParent), FDevicesData(ParseRemoteDevicesList(aListJSON)) {
  setObjectName("TSelectRemoteDeviceForm");
  setMinimumSize(430, 350);
  resize(430, 350);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  DevicesTreesComboBox = new QComboBox(Body());
  layout->addWidget(DevicesTreesComboBox);
  TreeView = new QTreeWidget(Body());
  TreeView->setHeaderHidden(true);
  TreeView->setRootIsDecorated(false);
  layout->addWidget(TreeView, 1);
  const QIcon deviceIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
  // The combo box gets one entry per window in the same order, so its current index equals w and
  // can be compared with WindowRole.
  for (size_t w = 0; w < FDevicesData.Windows.size(); ++w) {
    const TRemoteDevicesWindow& window = FDevicesData.Windows[w];
    DevicesTreesComboBox->addItem(QString::fromStdString(window.Caption));
    for (size_t d = 0; d < window.Devices.size(); ++d) {
      const auto& device = window.Devices[d];
      auto* item =
          new QTreeWidgetItem(TreeView, {QString::fromStdString(device.Name + " {" + device.TechNumber + "}")});
      item->setIcon(0, deviceIcon);
      // For example, the third device of the second window stores 1 and 2, and SelectedDevice
      // reads Windows[1].Devices[2].
      item->setData(0, WindowRole, static_cast<int>(w));
      item->setData(0, DeviceRole, static_cast<int>(d));
      item->setHidden(true);
    }
  }
  // Must follow the creation of the combo box and the tree, since it names both. The class is
  // spelled out because virtual dispatch does not reach derived classes from a constructor.
  TSelectRemoteDeviceForm::RetranslateUi();
  // Connected after the fill: adding the first entry to an empty combo box makes it current and
  // emits this signal, which would run the handler on a half-built tree.
  connect(DevicesTreesComboBox, &QComboBox::currentIndexChanged, this,
          [this] { RunGuarded([this] { DevicesTreesComboBoxChange(); }); });
  connect(TreeView, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateOK(); });
  connect(TreeView, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (!TreeView->selectedItems().isEmpty()) accept();
  });
  // A list cut short by a malformed entry shows its windows but chooses none.
  DevicesTreesComboBox->setCurrentIndex(FDevicesData.Complete && DevicesTreesComboBox->count() > 0 ? 0 : -1);
  // Called directly because setCurrentIndex(0) emits nothing when the first addItem has already
  // made 0 current, and the rows would all stay hidden.
  DevicesTreesComboBoxChange();
}

void TSelectRemoteDeviceForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(QString::fromStdString(LoadResString(SSelectRemoteDeviceCaption)));
  DevicesTreesComboBox->setAccessibleName(windowTitle());
  TreeView->setAccessibleName(windowTitle());
  TreeView->header()->setAccessibleName(windowTitle());
}

void TSelectRemoteDeviceForm::DevicesTreesComboBoxChange() {
  const int window = DevicesTreesComboBox->currentIndex();
  for (int i = 0; i < TreeView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = TreeView->topLevelItem(i);
    // With no window chosen the index is -1, which matches no row, so the tree appears empty.
    const bool shown = item->data(0, WindowRole).toInt() == window;
    item->setHidden(!shown);
    // A hidden row would otherwise stay selected, and OK could return a device of a window that is
    // no longer displayed.
    if (!shown) item->setSelected(false);
  }
  UpdateOK();
}

void TSelectRemoteDeviceForm::UpdateOK() {
  ApplyControlState(OKButton, ControlState(!TreeView->selectedItems().isEmpty(), SelectRowReason()));
}

bool TSelectRemoteDeviceForm::SelectedDevice(std::string& aName, std::string& aTechNumber) const {
  const auto selected = TreeView->selectedItems();
  if (selected.isEmpty()) return false;
  // The stored indexes go through at(), so a mismatch with FDevicesData throws instead of reading
  // outside the vectors.
  const auto& window = FDevicesData.Windows.at(static_cast<size_t>(selected.first()->data(0, WindowRole).toInt()));
  const auto& device = window.Devices.at(static_cast<size_t>(selected.first()->data(0, DeviceRole).toInt()));
  aName = device.Name;
  aTechNumber = device.TechNumber;
  return true;
}

bool SelectRemoteDevice(const std::string& aListJSON, std::string& aName, std::string& aTechNumber) {
  // Cleared before the dialog opens, so a cancel leaves no stale values with the caller.
  aName.clear();
  aTechNumber.clear();
  TSelectRemoteDeviceForm form(aListJSON, QApplication::activeWindow());
  if (form.exec() != QDialog::Accepted) return false;
  return form.SelectedDevice(aName, aTechNumber);
}

void RegisterSelectRemoteDeviceFormTexts() {
  AddEnglishResourceStrings({{&SSelectRemoteDeviceCaption, "Remote computer devices"}});
}

}  // namespace km
