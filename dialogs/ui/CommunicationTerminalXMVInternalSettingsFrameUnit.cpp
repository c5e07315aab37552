/*
 * Edits a link that takes its data from another device of the program: the data source, the
 * client's address behind it and whether only the latest data is processed. The source is held as
 * a GUID in FDataSource and looked up with FindDevice when needed, so no pointer to a device is
 * kept between calls. SetDataSource changes the GUID together with the button's caption and the
 * state of the list button. Restrictions concern the pair of source and address, so a change of
 * either has to be followed by ClientAddressSpinBoxChangeTracking. GetSettings and SetSettings
 * move the values between the controls and the terminal.
 */
#include "dialogs/ui/CommunicationTerminalXMVInternalSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "navigation/ui/SelectDeviceTreeElementFormUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SXMVInternalDataSource, "Источник данных");
KM_RESOURCESTRING(SXMVInternalDevicesOnAir, "Список приборов выбранного источника");
KM_RESOURCESTRING(SXMVInternalClientAddress, "Адрес прибора");
KM_RESOURCESTRING(SXMVInternalAddressRestricted, "Прибор с таким адресом уже присутствует в списке!");
KM_RESOURCESTRING(SXMVInternalKeepOnlyLastData, "Обрабатывать только последние данные прибора");
KM_RESOURCESTRING(SXMVInternalKeepOnlyLastDataHint, "Будут использованы только последние полученные от прибора данные");

// A data source is chosen with its button, named by its caption.
std::string ChooseDataSourceReason() { return ChooseReason(LoadResString(SXMVInternalDataSource)); }

}  // namespace

TCommunicationTerminalXMVInternalSettingsFrame::TCommunicationTerminalXMVInternalSettingsFrame(QWidget* aParent)
    : TCommunicationTerminalSettingsFrameWidget(aParent) {
  setObjectName("TCommunicationTerminalXMVInternalSettingsFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  DataSourceLabel = new QLabel(this);
  layout->addWidget(DataSourceLabel);
  auto* sourceRow = new QHBoxLayout;
  DataSourceButton = new QPushButton(this);
  sourceRow->addWidget(DataSourceButton, 1);
  DevicesOnAirSpeedButton = new QToolButton(this);
  DevicesOnAirSpeedButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  sourceRow->addWidget(DevicesOnAirSpeedButton);
  layout->addLayout(sourceRow);
  ClientAddressLabel = new QLabel(this);
  layout->addWidget(ClientAddressLabel);
  ClientAddressSpinBox = new QSpinBox(this);
  ClientAddressSpinBox->setRange(0, 65535);
  ClientAddressSpinBox->setValue(1);
  layout->addWidget(ClientAddressSpinBox);
  AddressRestrictedHintLabel = NewHintLabel(this, QColor::fromRgba(MarkDarkGoldenrod));
  layout->addWidget(AddressRestrictedHintLabel);
  KeepOnlyLastDataCheckBox = new QCheckBox(this);
  layout->addWidget(KeepOnlyLastDataCheckBox);
  layout->addStretch(1);
  RetranslateUi();
  // No source is chosen yet, so the list of its clients cannot be asked for; the reason passed
  // along tells the operator what to choose first.
  ApplyControlState(DevicesOnAirSpeedButton, ControlState(false, ChooseDataSourceReason()));
  // Also fires when setValue changes the number, so an address picked from the list takes the same
  // path as a typed one: mark first, then the owner.
  connect(ClientAddressSpinBox, &QSpinBox::textChanged, this, [this] {
    RunGuarded([this] { ClientAddressSpinBoxChangeTracking(); });
    SettingsChanged();
  });
  connect(KeepOnlyLastDataCheckBox, &QCheckBox::toggled, this, [this] { SettingsChanged(); });
  connect(DataSourceButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { DataSourceButtonClick(); }); });
  connect(DevicesOnAirSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { DevicesOnAirSpeedButtonClick(); }); });
}

// The caption of a chosen source is left as it is. Only the accessible name is set again, and
// while the button has no text it falls back to the name of the field.
void TCommunicationTerminalXMVInternalSettingsFrame::RetranslateUi() {
  DataSourceLabel->setText(Q(SXMVInternalDataSource));
  DataSourceLabel->setBuddy(DataSourceButton);
  // The button shows the device; what it is for is its caption.
  DataSourceButton->setAccessibleName(DataSourceButton->text().isEmpty() ? Q(SXMVInternalDataSource)
                                                                         : ShownText(DataSourceButton->text()));
  SetAccessibleHint(DevicesOnAirSpeedButton, Q(SXMVInternalDevicesOnAir));
  SetAccessibleCaption(ClientAddressLabel, ClientAddressSpinBox, Q(SXMVInternalClientAddress));
  AddressRestrictedHintLabel->setText(Q(SXMVInternalAddressRestricted));
  SetAccessibleText(KeepOnlyLastDataCheckBox, Q(SXMVInternalKeepOnlyLastData));
  KeepOnlyLastDataCheckBox->setToolTip(Q(SXMVInternalKeepOnlyLastDataHint));
}

// Null means no source: the GUID becomes an empty TGUID and the list button is disabled. The
// device is used only during the call, so the caller need not keep it alive afterwards.
void TCommunicationTerminalXMVInternalSettingsFrame::SetDataSource(TDevice* aDevice) {
  FDataSource = aDevice ? aDevice->GUID() : TGUID();
  const QString caption = QString::fromStdString(DataSourceCaption(aDevice));
  // The button's text goes through AsWritten, while the accessible name takes the caption
  // unchanged; RetranslateUi, which has only the button's text to start from, passes it through
  // ShownText.
  DataSourceButton->setText(AsWritten(caption));
  DataSourceButton->setAccessibleName(caption.isEmpty() ? Q(SXMVInternalDataSource) : caption);
  ApplyControlState(DevicesOnAirSpeedButton, ControlState(aDevice != nullptr, ChooseDataSourceReason()));
}

void TCommunicationTerminalXMVInternalSettingsFrame::GetSettings(const TCommunicationTerminal& aCommunicationTerminal) {
  const auto* internal = dynamic_cast<const TCommunicationTerminalXMVInternal*>(&aCommunicationTerminal);
  if (internal == nullptr) return;
  // The object FindDevice returns lives until the end of this statement, long enough for
  // SetDataSource. If the stored device is not found, the choice is cleared and the terminal's
  // GUID is not kept in the frame.
  SetDataSource(FindDevice(internal->DataSource()).get());
  ClientAddressSpinBox->setValue(internal->ClientAddress());
  KeepOnlyLastDataCheckBox->setChecked(internal->KeepOnlyLastData());
  // Called by hand because the spin box signals only a changed number. If the previous terminal
  // had address 5 and this one has 5 behind another source, no signal comes, yet the pair to check
  // is different.
  RunGuarded([this] { ClientAddressSpinBoxChangeTracking(); });
}

void TCommunicationTerminalXMVInternalSettingsFrame::SetSettings(TCommunicationTerminal& aCommunicationTerminal) {
  auto* internal = dynamic_cast<TCommunicationTerminalXMVInternal*>(&aCommunicationTerminal);
  // A terminal of another class is left alone.
  if (internal == nullptr) return;
  internal->SetDataSource(FDataSource);
  internal->SetClientAddress(ClientAddressSpinBox->value());
  internal->SetKeepOnlyLastData(KeepOnlyLastDataCheckBox->isChecked());
}

// Replaces the whole set of taken pairs, then checks the pair now shown, since it may have become
// taken or free without any edit.
void TCommunicationTerminalXMVInternalSettingsFrame::ApplyRestrictions(
    const TCommunicationTerminalClass&, const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  FRestrictedAddresses = XMVInternalRestrictions(aHelper);
  RunGuarded([this] { ClientAddressSpinBoxChangeTracking(); });
}

void TCommunicationTerminalXMVInternalSettingsFrame::ApplyRestrictions(
    const TCommunicationTerminal& aCommunicationTerminal, const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  // Unlike the class overload, this passes the edited terminal on as well. The set is complete
  // after this one step, so a single tracking pass is enough.
  FRestrictedAddresses = XMVInternalRestrictions(aHelper, &aCommunicationTerminal);
  RunGuarded([this] { ClientAddressSpinBoxChangeTracking(); });
}

// A client address belongs to one device, so it is hidden for several; the source and the
// latest-data option can be shared and stay. The tracking stops once the spin box is hidden, which
// keeps the hint from reappearing.
void TCommunicationTerminalXMVInternalSettingsFrame::AdjustForMultiple() {
  ClientAddressLabel->hide();
  ClientAddressSpinBox->hide();
  AddressRestrictedHintLabel->hide();
}

// The source may disappear while the frame is open, without any signal from these controls.
// Looking it up again on idle disables the list button then. Nothing is left pending, so aDone is
// true.
void TCommunicationTerminalXMVInternalSettingsFrame::OnIdle(bool& aDone) {
  ApplyControlState(DevicesOnAirSpeedButton,
                    ControlState(FindDevice(FDataSource) != nullptr, ChooseDataSourceReason()));
  aDone = true;
}

// Stricter than the condition for the list button, which needs only an existing device: here it
// must also pass IsDataSourceDevice. An address already taken is marked but does not affect this
// state.
TControlState TCommunicationTerminalXMVInternalSettingsFrame::SettingsState() {
  return ControlState(IsDataSourceDevice(FindDevice(FDataSource).get()), ChooseDataSourceReason());
}

void TCommunicationTerminalXMVInternalSettingsFrame::DataSourceButtonClick() {
  TDevice* device = nullptr;
  // The cast gives null for a tree object that is not a device, so IsDataSourceDevice has to
  // accept null. When the selection is cancelled, the source, the mark and the owner are left
  // alone.
  if (!SelectDevice(device, nullptr,
                    [](TVisualObject* aObject) { return IsDataSourceDevice(dynamic_cast<TDevice*>(aObject)); }))
    return;
  SetDataSource(device);
  // Choosing a source does not touch the spin box, so no signal does this work. Address 3 may be
  // free behind the old source and taken behind the new one; the check therefore follows
  // SetDataSource, and the owner is told last.
  ClientAddressSpinBoxChangeTracking();
  SettingsChanged();
}

// Reads the clients of the source and lets the operator pick one, which fills in the address. The
// clients are kept until after the pick, as the address and the device class are taken from the
// chosen one.
void TCommunicationTerminalXMVInternalSettingsFrame::DevicesOnAirSpeedButtonClick() {
  const auto clients = ReadDevicesOnAir(FindDevice(FDataSource).get());
  const auto rows = DevicesOnAirRows(clients);
  int row = -1;
  if (!UserDialogs().SelectStringGridRow(LoadResString(SDevicesOnAirCaption), DevicesOnAirHeaders(), rows, row)) return;
  // The row serves as an index into clients, so DevicesOnAirRows must keep their order and number.
  // With three clients rows 0 to 2 pass; -1 and 3 are refused before the access.
  if (row < 0 || row >= static_cast<int>(clients.size())) return;
  ClientAddressSpinBox->setValue(clients[static_cast<size_t>(row)]->Address);
  FPickedDeviceClass = clients[static_cast<size_t>(row)]->DeviceClass();
}

// Checks the address together with the current source, so FDataSource must be up to date before
// the call. The test of isHidden concerns the spin box itself: a frame not shown yet is still
// tracked.
void TCommunicationTerminalXMVInternalSettingsFrame::ClientAddressSpinBoxChangeTracking() {
  if (ClientAddressSpinBox->isHidden()) return;
  ShowMark(TakenMark(FRestrictedAddresses.Contains(FDataSource, ClientAddressSpinBox->value())), {ClientAddressSpinBox},
           AddressRestrictedHintLabel);
}

// Pairs each Russian string declared at the top, by its address, with its English text.
void RegisterCommunicationTerminalXMVInternalSettingsFrameTexts() {
  AddEnglishResourceStrings(
      {{&SXMVInternalDataSource, "Data source"},
       {&SXMVInternalDevicesOnAir, "Client devices of the data source"},
       {&SXMVInternalClientAddress, "Client device address"},
       {&SXMVInternalAddressRestricted, "A device with this address already exists!"},
       {&SXMVInternalKeepOnlyLastData, "Process only the lastest device data"},
       {&SXMVInternalKeepOnlyLastDataHint, "Only the latest data of the client device will be used"}});
}

}  // namespace km
