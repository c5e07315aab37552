/*
 * Lets the user fetch a list of remote devices over Ethernet or MQTT and add them to the devices
 * tree, one at a time or all together. Each fetched list is kept in FRemoteDevices under its
 * terminal class, so switching the terminal shows the list last fetched that way. From there data
 * flows one way: the selected class fills the combo box, the combo box selection fills FRows, and
 * FRows fills the grid and decides the button states. Devices are added while the dialog is open,
 * so closing it undoes nothing.
 */
#include "dialogs/ui/AddXMVDeviceFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalSettingsFrameHelperUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalXMVEthernetSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalXMVMQTTSettingsFrameUnit.h"
#include "dialogs/ui/DeviceCommonSettingsFormUnit.h"
#include "dialogs/ui/MQTTBrokerSettingsFrameUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace km {

namespace {

// These literals are the Russian texts. Their English counterparts are paired with them in
// RegisterAddXMVDeviceFormTexts, where a new string needs an entry too.
KM_RESOURCESTRING(SAddXMVDeviceCaption, "Добавление новых удалённных приборов Kavex Merovia");
KM_RESOURCESTRING(SRefresh, "Обновить");
KM_RESOURCESTRING(SRefreshHint, "Получить список удалённых приборов");
KM_RESOURCESTRING(SAddOne, "Добавить");
KM_RESOURCESTRING(SAddOneHint, "Добавить выделенный прибор в список");
KM_RESOURCESTRING(SAddAll, "Добавить все");
KM_RESOURCESTRING(SAddAllHint, "Добавить все приборы в список");
KM_RESOURCESTRING(SRemoteWindows, "Окна удалённого компьютера");
KM_RESOURCESTRING(SColumnDevice, "Прибор");
KM_RESOURCESTRING(SColumnTechNumber, "Технологический номер");
KM_RESOURCESTRING(SColumnTerminal, "Интерфейс связи");
KM_RESOURCESTRING(SColumnNote, "Примечание");

// Dark yellow for the technological number of a row that RemoteDeviceAddable turns down.
const QColor kTakenNumberColor(0xB8, 0x86, 0x0B);

}  // namespace

TAddXMVDeviceForm::TAddXMVDeviceForm(TDevicesTreeFrame* aDevicesTreeFrame,
                                     const ICommunicationTerminalSettingsFrameHelper* aHelper, QWidget* aParent)
    : QDialog(aParent), FDevicesTreeFrame(aDevicesTreeFrame) {
  setObjectName("TAddXMVDeviceForm");
  resize(720, 560);
  auto* layout = new QVBoxLayout(this);
  CommunicationTerminalSettingsFrame = new TCommunicationTerminalSettingsFrame(this);
  CommunicationTerminalSettingsFrame->AssignCommunicationTerminalSettingsFrameHelper(aHelper);
  // Limits the choice to the two classes that RefreshButtonClick can fetch from. Another class
  // here would need its own branch there.
  CommunicationTerminalSettingsFrame->AdjustAvailableCommunicationTerminals(
      {&TCommunicationTerminalXMVEthernet::StaticClass(), &TCommunicationTerminalXMVMQTT::StaticClass()});
  // Enter in the host field of either way refreshes the list.
  for (const TCommunicationTerminalClass* terminalClass :
       {&TCommunicationTerminalXMVEthernet::StaticClass(), &TCommunicationTerminalXMVMQTT::StaticClass()}) {
    ICommunicationTerminalSettingsFrame* frame =
        CommunicationTerminalSettingsFrame->CommunicationTerminalSettingsFrame(*terminalClass);
    auto refresh = [this] { RefreshButtonClick(); };
    if (auto* ethernet = dynamic_cast<TCommunicationTerminalXMVEthernetSettingsFrame*>(frame))
      ethernet->HostEnteredProcedure = refresh;
    else if (auto* mqtt = dynamic_cast<TCommunicationTerminalXMVMQTTSettingsFrame*>(frame))
      mqtt->HostEnteredProcedure = refresh;
  }
  CommunicationTerminalSettingsFrame->AdjustForMultiple();
  layout->addWidget(CommunicationTerminalSettingsFrame);
  auto* tools = new QHBoxLayout;
  RefreshButton = new QPushButton(this);
  AddOneButton = new QPushButton(this);
  AddAllButton = new QPushButton(this);
  DevicesTreesComboBox = new QComboBox(this);
  for (QPushButton* button : {RefreshButton, AddOneButton, AddAllButton}) {
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed in
    // another control could then trigger one of these.
    button->setAutoDefault(false);
    tools->addWidget(button);
  }
  tools->addWidget(DevicesTreesComboBox, 1);
  layout->addLayout(tools);
  // The four columns are matched by position in the header labels, in the texts written by
  // DevicesTreesComboBoxChange and in UpdateState, which colours column 1.
  StringGrid = new QTableWidget(0, 4, this);
  StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  StringGrid->verticalHeader()->hide();
  layout->addWidget(StringGrid, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  OKButton = new QPushButton(this);
  bottom->addWidget(OKButton);
  layout->addLayout(bottom);
  // Has to run before UpdateState, which reads the caption of RefreshButton and passes it on to
  // the state functions.
  RetranslateUi();

  connect(RefreshButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { RefreshButtonClick(); }); });
  connect(AddOneButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { AddOneButtonClick(); }); });
  connect(AddAllButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { AddAllButtonClick(); }); });
  connect(StringGrid, &QTableWidget::cellDoubleClicked, this, [this] { RunGuarded([this] { AddOneButtonClick(); }); });
  connect(StringGrid, &QTableWidget::itemSelectionChanged, this, [this] { UpdateState(); });
  connect(DevicesTreesComboBox, &QComboBox::currentIndexChanged, this, [this] { DevicesTreesComboBoxChange(); });
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  // Shows what is stored for the newly chosen terminal, or an empty list if nothing was fetched
  // that way. No new request is made.
  CommunicationTerminalSettingsFrame->OnCommunicationTerminalChanged = [this](const TCommunicationTerminalClass*) {
    FillDevicesTrees();
  };
  UpdateState();
}

void TAddXMVDeviceForm::RetranslateUi() {
  setWindowTitle(Q(SAddXMVDeviceCaption));
  SetAccessibleText(RefreshButton, Q(SRefresh));
  RefreshButton->setToolTip(Q(SRefreshHint));
  SetAccessibleText(AddOneButton, Q(SAddOne));
  SetControlHint(AddOneButton, Q(SAddOneHint));
  SetAccessibleText(AddAllButton, Q(SAddAll));
  SetControlHint(AddAllButton, Q(SAddAllHint));
  SetAccessibleHint(DevicesTreesComboBox, Q(SRemoteWindows));
  StringGrid->setHorizontalHeaderLabels({Q(SColumnDevice), Q(SColumnTechNumber), Q(SColumnTerminal), Q(SColumnNote)});
  // The grid's headers and corner button are parts of the grid and carry its name.
  StringGrid->setAccessibleName(Q(SColumnDevice));
  // Qt creates the headers and the corner button itself, so they are found by type among the
  // grid's children.
  for (QWidget* part : StringGrid->findChildren<QHeaderView*>()) part->setAccessibleName(Q(SColumnDevice));
  for (QWidget* part : StringGrid->findChildren<QAbstractButton*>()) part->setAccessibleName(Q(SColumnDevice));
  SetAccessibleText(OKButton, "OK");
}

void TAddXMVDeviceForm::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QDialog::changeEvent(aEvent);
}

// Replaces the whole list of aClass, then redraws for the class selected now. If the two differ,
// the new list stays stored and appears when its terminal is selected again.
void TAddXMVDeviceForm::StoreList(const TCommunicationTerminalClass* aClass,
                                  TAddXMVDeviceModel::TRemoteDevices aDevices) {
  FRemoteDevices[aClass] = std::move(aDevices);
  FillDevicesTrees();
}

// The Ethernet way fetches and stores the list before returning, and if fetching or parsing
// throws, the previous list stays. The MQTT way empties its list first and fills it when the scan
// has finished.
void TAddXMVDeviceForm::RefreshButtonClick() {
  const TCommunicationTerminalClass* selected =
      CommunicationTerminalSettingsFrame->SelectedCommunicationTerminalClass();
  if (selected == &TCommunicationTerminalXMVEthernet::StaticClass()) {
    auto terminal =
        std::dynamic_pointer_cast<TCommunicationTerminalXMVEthernet>(CommunicationTerminalSettingsFrame->SetSettings());
    StoreList(selected,
              TAddXMVDeviceModel::ParseDevicesList(RetrieveDevicesListJSONString(terminal->Host(), terminal->Port())));
    return;
  }
  auto* frame = dynamic_cast<TCommunicationTerminalXMVMQTTSettingsFrame*>(
      CommunicationTerminalSettingsFrame->VisibleCommunicationTerminalSettingsFrame());
  // One scan at a time: a repeated click or Enter in the host field does nothing while a scan is
  // running.
  if (!frame || FScan.Running()) return;
  StoreList(selected, {});
  // Read from the frame before the scan starts and captured by value, so the search does not touch
  // the widgets and later edits do not affect it.
  const TMQTTCredentials broker = frame->MQTTBrokerSettingsFrame->SetSettings();
  // Shared by both callbacks, because this method's locals may be gone when they run. The search
  // writes the result and the second callback reads it. An empty optional means no result, and the
  // list then stays empty as set above.
  auto found = std::make_shared<std::optional<std::vector<std::string>>>();
  FScan.Start(
      CreateProgressForm(windowTitle().toStdString(), "", -1, true),
      [found, broker](TDeviceSearchRun& aScan) {
        *found = RetrieveDevicesJSONStrings(
            broker, [&aScan] { return aScan.Stopped(); },
            [&aScan](const std::string& aLabel) { aScan.UpdateIndicator(aLabel); });
      },
      [this, found, selected] {
        if (*found) StoreList(selected, TAddXMVDeviceModel::ParseDeviceDocuments(**found));
      });
}

void TAddXMVDeviceForm::FillDevicesTrees() {
  // Without the blocker, clearing and refilling would run the change handler on a half-filled
  // list. It is called once at the end instead, which also covers an empty list with index -1.
  const QSignalBlocker blocker(DevicesTreesComboBox);
  DevicesTreesComboBox->clear();
  auto it = FRemoteDevices.find(CommunicationTerminalSettingsFrame->SelectedCommunicationTerminalClass());
  // The key is stored as uint32_t and must be read back as the same type in
  // DevicesTreesComboBoxChange.
  if (it != FRemoteDevices.end())
    for (const auto& [key, caption] : TAddXMVDeviceModel::DevicesTrees(it->second))
      DevicesTreesComboBox->addItem(QString::fromStdString(caption), QVariant::fromValue<uint32_t>(key));
  DevicesTreesComboBox->setCurrentIndex(DevicesTreesComboBox->count() > 0 ? 0 : -1);
  DevicesTreesComboBoxChange();
}

void TAddXMVDeviceForm::DevicesTreesComboBoxChange() {
  // Grid row i always shows FRows[i], and the add buttons rely on that, so sorting the grid alone
  // would add the wrong device. With no stored list or no selected tree both end up empty.
  FRows.clear();
  auto it = FRemoteDevices.find(CommunicationTerminalSettingsFrame->SelectedCommunicationTerminalClass());
  if (it != FRemoteDevices.end() && DevicesTreesComboBox->currentIndex() >= 0)
    FRows = TAddXMVDeviceModel::DevicesOf(it->second, DevicesTreesComboBox->currentData().value<uint32_t>());
  StringGrid->setRowCount(static_cast<int>(FRows.size()));
  for (int row = 0; row < static_cast<int>(FRows.size()); ++row) {
    const auto& device = FRows[static_cast<size_t>(row)];
    int column = 0;
    for (const std::string* text : {&device.Name, &device.TechNumber, &device.CommunicationTerminal, &device.Note})
      StringGrid->setItem(row, column++, new QTableWidgetItem(QString::fromStdString(*text)));
  }
  UpdateState();
}

void TAddXMVDeviceForm::UpdateState() {
  const std::string refresh = RefreshButton->text().toStdString();
  ApplyControlState(DevicesTreesComboBox, RemoteDevicesTreesState(DevicesTreesComboBox->count() > 0, refresh));
  // A table can keep a current row with nothing selected, so both are checked. The range check
  // covers signals that arrive while the grid is being refilled.
  const int row = StringGrid->currentRow();
  const bool selected = !StringGrid->selectedItems().isEmpty() && row >= 0 && row < static_cast<int>(FRows.size());
  ApplyControlState(AddOneButton, AddRemoteDeviceState(selected ? &FRows[static_cast<size_t>(row)] : nullptr));
  ApplyControlState(AddAllButton, AddAllRemoteDevicesState(FRows, refresh));
  // A cell may not exist yet if a selection signal arrives before the rows are filled, hence the
  // null check.
  for (int i = 0; i < static_cast<int>(FRows.size()); ++i)
    if (QTableWidgetItem* item = StringGrid->item(i, 1))
      item->setForeground(RemoteDeviceAddable(FRows[static_cast<size_t>(i)]) ? StringGrid->palette().text()
                                                                             : QBrush(kTakenNumberColor));
}

// Reads the terminal settings anew for every device, so the values in the frame at the moment of
// adding are used.
TDeviceRef TAddXMVDeviceForm::NewDevice(const TAddXMVDeviceModel::TRemoteDevice& aRow) {
  return MakeXMVRemoteDevice(aRow, CommunicationTerminalSettingsFrame->SetSettings());
}

// Without a valid row or a devices tree nothing happens. The device is created first so that the
// common settings dialog can edit it, and it joins the tree only if that dialog is confirmed.
void TAddXMVDeviceForm::AddOneButtonClick() {
  const int row = StringGrid->currentRow();
  if (row < 0 || row >= static_cast<int>(FRows.size()) || !FDevicesTreeFrame) return;
  TDeviceRef device = NewDevice(FRows[static_cast<size_t>(row)]);
  if (!ShowDeviceCommonSettingsForm(*device, false)) return;
  AddXMVRemoteDevice(*FDevicesTreeFrame, device);
  // Adding a device can change which rows are still addable, so buttons and colours are worked out
  // again.
  UpdateState();
}

void TAddXMVDeviceForm::AddAllButtonClick() {
  if (!FDevicesTreeFrame) return;
  // The first failure ends the loop; the devices added before it stay.
  try {
    // Unlike the single add, no settings dialog is shown for the devices. RemoteDevicesToAddAll
    // chooses the rows.
    for (const auto& row : RemoteDevicesToAddAll(FRows)) AddXMVRemoteDevice(*FDevicesTreeFrame, NewDevice(row));
  } catch (...) {
    // Brings the buttons and colours in line with the devices already added before the exception
    // goes on to the guarded click handler.
    UpdateState();
    throw;
  }
  UpdateState();
}

void AddXMVDeviceWizard(TDevicesTreeFrame& aDevicesTreeFrame) {
  // The form is handed a pointer to this object, which is static and so outlives every form.
  static const TDevicesTerminalValuesInUse valuesInUse;
  TAddXMVDeviceForm form(&aDevicesTreeFrame, &valuesInUse, QApplication::activeWindow());
  // The result is not needed, because the form has already put the devices into the tree by the
  // time it closes.
  form.exec();
}

void RegisterAddXMVDeviceFormTexts() {
  AddEnglishResourceStrings({
      {&SAddXMVDeviceCaption, "New remote Kavex Merovia devices wizard"},
      {&SRefresh, "Update"},
      {&SRefreshHint, "Update remote device list from the server"},
      {&SAddOne, "Add one"},
      {&SAddOneHint, "Add selected device"},
      {&SAddAll, "Add all"},
      {&SAddAllHint, "Add all devices"},
      {&SRemoteWindows, "Remote computer windows"},
      {&SColumnDevice, "Device"},
      {&SColumnTechNumber, "Technological number"},
      {&SColumnTerminal, "Communication terminal"},
      {&SColumnNote, "Notes"},
  });
}

}  // namespace km
