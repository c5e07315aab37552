/*
 * Edits the TCP server's activity and device permissions through working copies. GetSettings loads
 * the permissions into FAccess, ticking a row or using the device picker changes FAccess, and
 * SetSettings writes everything back after OK. The list rows match FWindows by index, so
 * UpdateDevicesTreesList rebuilds both together, with FBuilding keeping its own changes from being
 * taken for the user's.
 */
#include "dialogs/ui/TCPServerSettingsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/ui/WebServerSettingsFormUnit.h"
#include "servers/TCPServerUnit.h"
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(STCPServerSettingsCaption, "Настройки TCP-сервера");
KM_RESOURCESTRING(STCPServerActive, "Активен");
KM_RESOURCESTRING(STCPServerPort, "Порт");
KM_RESOURCESTRING(STCPServerDevicesAccess, "Доступ к приборам");
KM_RESOURCESTRING(STCPServerFullAccess, "Все приборы всех списков");
KM_RESOURCESTRING(STCPServerDevicesTrees, "Списки приборов");

}  // namespace

TTCPServerSettingsForm::TTCPServerSettingsForm(QWidget* aParent) : TOkCancelDialog(aParent) {
  setObjectName("TTCPServerSettingsForm");
  // Creates the check box, label and port box and stores them in the members passed in, so those
  // members must not be used before this call.
  QGridLayout* layout = CreateActivePortControls(Body(), ActiveCheckBox, PortLabel, PortSpinBox,
                                                 TTCPServer::DefaultPort, TTCPServer::DefaultPort);
  AccessGroupBox = new QGroupBox(Body());
  auto* access = new QVBoxLayout(AccessGroupBox);
  FullAccessCheckBox = new QCheckBox(AccessGroupBox);
  access->addWidget(FullAccessCheckBox);
  DevicesTreesListBox = new QListWidget(AccessGroupBox);
  access->addWidget(DevicesTreesListBox, 1);
  layout->addWidget(AccessGroupBox, 2, 0, 1, 2);
  layout->setRowStretch(2, 1);
  TTCPServerSettingsForm::RetranslateUi();
  resize(380, 400);

  connect(ActiveCheckBox, &QCheckBox::toggled, this, [this] { UpdateState(); });
  connect(FullAccessCheckBox, &QCheckBox::toggled, this, [this] { UpdateState(); });
  connect(DevicesTreesListBox, &QListWidget::itemChanged, this, [this](QListWidgetItem* aItem) { ItemChanged(aItem); });
  connect(DevicesTreesListBox, &QListWidget::itemDoubleClicked, this, [this] { DevicesTreesListBoxDblClick(); });
  // Gives FAccess a value with no permissions, because the other methods dereference it without a
  // test; GetSettings replaces it later.
  FAccess.emplace(std::vector<TGUID>{}, std::vector<TGUID>{});
  UpdateState();
}

void TTCPServerSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(STCPServerSettingsCaption));
  SetAccessibleText(ActiveCheckBox, Q(STCPServerActive));
  SetAccessibleCaption(PortLabel, PortSpinBox, Q(STCPServerPort));
  // Shown for information: the port is fixed.
  ApplyControlState({PortLabel, PortSpinBox}, FixedPortState(TFixedPort::ProgramListens, TTCPServer::DefaultPort));
  AccessGroupBox->setTitle(Q(STCPServerDevicesAccess));
  SetAccessibleText(FullAccessCheckBox, Q(STCPServerFullAccess));
  DevicesTreesListBox->setAccessibleName(Q(STCPServerDevicesTrees));
  // Empty until the first fill, so the constructor's call skips this. Later calls rebuild the rows
  // so that their texts are produced again.
  if (!FWindows.empty()) UpdateDevicesTreesList();
}

void TTCPServerSettingsForm::GetSettings(const TTCPServer& aServer) {
  ActiveCheckBox->setChecked(aServer.ShouldBeActive());
  // Replaced before the list is rebuilt, since the rows take their check states from it.
  FAccess.emplace(aServer.AllowedDevices(), aServer.AllowedDevicesTrees());
  UpdateDevicesTreesList();
  FullAccessCheckBox->setChecked(aServer.FullAccess());
  // Needed even after setChecked, which emits toggled only when the state really changes.
  UpdateState();
}

void TTCPServerSettingsForm::SetSettings(TTCPServer& aServer) const {
  aServer.SetShouldBeActive(ActiveCheckBox->isChecked());
  // The permissions are written even when full access is ticked, so the individual choices are
  // kept for when it is unticked again.
  aServer.SetAllowedDevices(FAccess->AllowedDevices());
  aServer.SetAllowedDevicesTrees(FAccess->AllowedDevicesTrees());
  aServer.SetFullAccess(FullAccessCheckBox->isChecked());
  // Comes last, so the server starts or stops with the new permissions already in place.
  if (ActiveCheckBox->isChecked())
    aServer.Activate();
  else
    aServer.Deactivate();
}

void TTCPServerSettingsForm::UpdateDevicesTreesList() {
  FWindows = TCPServerAccessWindows();
  // Read before clear(), which drops the current row.
  const int current = DevicesTreesListBox->currentRow();
  // Setting flags and check states on items already in the list emits itemChanged. Without this
  // flag ItemChanged would treat that as a user's tick and schedule another rebuild, which would
  // do the same again.
  FBuilding = true;
  DevicesTreesListBox->clear();
  for (const TTCPServerAccess::TItem& entry : FAccess->Items(FWindows)) {
    auto* item = new QListWidgetItem(Q(entry.Text), DevicesTreesListBox);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(entry.Checked ? Qt::Checked : Qt::Unchecked);
    item->setData(Qt::AccessibleTextRole, Q(entry.Text));
  }
  // If row 3 was current and only three rows remain (0 to 2), nothing is restored.
  if (current >= 0 && current < DevicesTreesListBox->count()) DevicesTreesListBox->setCurrentRow(current);
  FBuilding = false;
}

// Maps a row to the window at the same index and gives null for no item or a row out of range. The
// pointer leads into FWindows, so it must not be used after the next UpdateDevicesTreesList.
const TTCPServerAccessWindow* TTCPServerSettingsForm::WindowOf(const QListWidgetItem* aItem) const {
  const int row = aItem ? DevicesTreesListBox->row(aItem) : -1;
  return row >= 0 && row < static_cast<int>(FWindows.size()) ? &FWindows[row] : nullptr;
}

void TTCPServerSettingsForm::ItemChanged(QListWidgetItem* aItem) {
  if (FBuilding) return;
  const TTCPServerAccessWindow* window = WindowOf(aItem);
  if (!window) return;
  // The rebuild restores only the current row, so making the ticked item current keeps the
  // highlight on it.
  DevicesTreesListBox->setCurrentItem(aItem);
  FAccess->SetWindowChecked(*window, aItem->checkState() == Qt::Checked);
  // The item is rebuilt after its change event is over.
  QTimer::singleShot(0, this, [this] { UpdateDevicesTreesList(); });
}

void TTCPServerSettingsForm::DevicesTreesListBoxDblClick() {
  const TTCPServerAccessWindow* window = WindowOf(DevicesTreesListBox->currentItem());
  if (!window) return;
  // Copied because the picker runs its own event loop, in which a rebuild queued by ItemChanged
  // can replace FWindows and leave the pointer dangling.
  const TTCPServerAccessWindow picked = *window;
  TStringRows rows;
  for (const std::string& row : TTCPServerAccess::DeviceRows(picked)) rows.push_back({row});
  // Runs parallel to rows: entry i is the tick of device i. The picker takes it as the starting
  // state and changes it, and FAccess sees the result only after OK.
  std::vector<bool> checked = FAccess->DeviceChecks(picked);
  if (!SelectStringGridRows(TCPServerAvailableDevicesCaption(), {TCPServerDeviceColumn()}, rows, checked)) return;
  FAccess->SetDevicesChecked(picked, checked);
  UpdateDevicesTreesList();
}

// Two separate conditions: the whole access group follows Active, and the list within it also
// needs full access to be off. With both boxes ticked, the group is on and the list is off.
void TTCPServerSettingsForm::UpdateState() {
  ApplyControlState(AccessGroupBox,
                    ControlState(ActiveCheckBox->isChecked(), TickReason(ActiveCheckBox->text().toStdString())));
  ApplyControlState(DevicesTreesListBox, ControlState(!FullAccessCheckBox->isChecked(),
                                                      UntickReason(FullAccessCheckBox->text().toStdString())));
}

bool ShowTCPServerSettingsForm(TTCPServer& aServer) {
  TTCPServerSettingsForm form(QApplication::activeWindow());
  form.GetSettings(aServer);
  if (form.exec() != QDialog::Accepted) return false;
  // The only place where the server is written, so a cancelled dialog leaves it running as before.
  form.SetSettings(aServer);
  return true;
}

void RegisterTCPServerSettingsFormTexts() {
  AddEnglishResourceStrings({{&STCPServerSettingsCaption, "TCP server settings"},
                             {&STCPServerActive, "Active"},
                             {&STCPServerPort, "Port"},
                             {&STCPServerDevicesAccess, "Devices access"},
                             {&STCPServerFullAccess, "All devices from all lists"},
                             {&STCPServerDevicesTrees, "Device lists"}});
}

}  // namespace km
