/*
 * Edits the connection settings of a serial terminal and marks doubtful input while the user
 * types. GetSettings fills the controls from a terminal, Values() gathers them into one plain
 * record, and SetSettings and SettingsState both work from that record. Edits of the port or
 * address refresh the marks through UpdateMarks before the change is reported, while the other
 * controls just report. ApplyRestrictions loads what UpdateMarks needs to tell a taken address, so
 * a mark reflects the latest restrictions given. A device search or the port list writes its
 * result into the same controls, and so takes the same path as typing.
 */
#include "dialogs/ui/CommunicationTerminalCOMSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>

namespace km {

namespace {

// The texts here are the Russian ones. The address of each constant is the key under which the
// registration function at the end of the file adds its English text, so a new string needs an
// entry in both places.
KM_RESOURCESTRING(SCOMPort, "Порт");
KM_RESOURCESTRING(SCOMPortHint, "Путь к символьному устройству порта, например /dev/ttyUSB0");
KM_RESOURCESTRING(SCOMSelectPort, "Выбрать порт из списка");
KM_RESOURCESTRING(SCOMSpeed, "Скорость связи");
KM_RESOURCESTRING(SCOMSpeedHint, "Для приборов, эмулирующих COM-порт, скорость всегда 115200");
KM_RESOURCESTRING(SCOMAddress, "Адрес устройства");
KM_RESOURCESTRING(SCOMAddressHint, "Задаётся в настройках на приборе. 65535 для широковещательного запроса");
KM_RESOURCESTRING(SCOMParity, "Контроль чётности");
KM_RESOURCESTRING(SCOMParityNone, "Отсутствует");
KM_RESOURCESTRING(SCOMParityEven, "Чётное количество");
KM_RESOURCESTRING(SCOMParityOdd, "Нечётное количество");
KM_RESOURCESTRING(SCOMDataBits, "Биты данных");
KM_RESOURCESTRING(SCOMStopBits, "Стоп биты");
KM_RESOURCESTRING(SCOMAddressExists, "Прибор с таким адресом уже существует на выбранном порту");

}  // namespace

// Widgets come first, then their texts, then the signal connections, and the marks last.
// RetranslateUi dereferences the labels and controls, so it cannot run before they exist, and the
// initial values are set before connecting so that they are not reported as user changes.
TCommunicationTerminalCOMSettingsFrame::TCommunicationTerminalCOMSettingsFrame(
    const TCommunicationTerminalClass& aCommunicationTerminalClass, QWidget* aParent)
    : TCommunicationTerminalSettingsFrameWidget(aParent),
      FCommunicationTerminalClass(aCommunicationTerminalClass),
      FRestrictions(aCommunicationTerminalClass) {
  setObjectName("TCommunicationTerminalCOMSettingsFrame");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setColumnStretch(1, 1);
  int row = 0;
  PortLabel = new QLabel(this);
  LinuxPortEdit = new QLineEdit(this);
  LinuxFindCOMPortsSpeedButton = new QToolButton(this);
  LinuxFindCOMPortsSpeedButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  auto* port = new QHBoxLayout;
  port->addWidget(LinuxPortEdit, 1);
  port->addWidget(LinuxFindCOMPortsSpeedButton);
  grid->addWidget(PortLabel, row, 0);
  grid->addLayout(port, row++, 1);
  LinuxPortHintLabel = new QLabel(this);
  LinuxPortHintLabel->setWordWrap(true);
  grid->addWidget(LinuxPortHintLabel, row++, 1);

  SpeedLabel = new QLabel(this);
  SpeedComboBox = new QComboBox(this);
  // The items are the decimal texts of the speeds, and the code finds and reads a speed by that
  // text. A different format here, such as a unit after the number, would break both findText and
  // toInt.
  for (int32_t speed : COMSpeeds) SpeedComboBox->addItem(QString::number(speed));
  SpeedComboBox->setCurrentText("115200");
  grid->addWidget(SpeedLabel, row, 0);
  grid->addWidget(SpeedComboBox, row++, 1);

  AddressLabel = new QLabel(this);
  AddressSpinBox = new QSpinBox(this);
  // QSpinBox clamps to this range, so an address set from a terminal or a search result also ends
  // up within 1 to 65535; a 0 would show as 1.
  AddressSpinBox->setRange(1, 65535);
  AddressSpinBox->setValue(1);
  grid->addWidget(AddressLabel, row, 0);
  grid->addWidget(AddressSpinBox, row++, 1);
  AddressExistsHintLabel = NewHintLabel(this, QColor::fromRgba(MarkDarkGoldenrod));
  grid->addWidget(AddressExistsHintLabel, row++, 1);

  ParityLabel = new QLabel(this);
  ParityComboBox = new QComboBox(this);
  // The items start without text and carry 0, 1 and 2 as data. The data is the parity value that
  // Values() returns and GetSettings looks up, while RetranslateUi names the items by index, so
  // the order here and the names there must agree.
  for (int parity = 0; parity < 3; ++parity) ParityComboBox->addItem(QString(), parity);
  ParityComboBox->setCurrentIndex(0);
  grid->addWidget(ParityLabel, row, 0);
  grid->addWidget(ParityComboBox, row++, 1);
  DataBitsLabel = new QLabel(this);
  DataBitsSpinBox = new QSpinBox(this);
  DataBitsSpinBox->setRange(7, 8);
  DataBitsSpinBox->setValue(8);
  grid->addWidget(DataBitsLabel, row, 0);
  grid->addWidget(DataBitsSpinBox, row++, 1);
  StopBitsLabel = new QLabel(this);
  StopBitsSpinBox = new QSpinBox(this);
  StopBitsSpinBox->setRange(1, 2);
  StopBitsSpinBox->setValue(1);
  grid->addWidget(StopBitsLabel, row, 0);
  grid->addWidget(StopBitsSpinBox, row++, 1);
  grid->setRowStretch(row, 1);
  // A virtual call inside a constructor runs this class's own version, which fits here because all
  // the controls it touches now exist.
  RetranslateUi();

  // Used for the two controls whose content UpdateMarks reads. The marks are brought up to date
  // first, so they already match the new input when the change is reported.
  const auto changed = [this] {
    RunGuarded([this] { UpdateMarks(); });
    SettingsChanged();
  };
  connect(LinuxPortEdit, &QLineEdit::textChanged, this, changed);
  connect(AddressSpinBox, &QSpinBox::valueChanged, this, changed);
  // Speed, parity, data bits and stop bits play no part in the marks, so their changes are
  // reported without a refresh.
  for (QComboBox* combo : {SpeedComboBox, ParityComboBox})
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { SettingsChanged(); });
  for (QSpinBox* spin : {DataBitsSpinBox, StopBitsSpinBox})
    connect(spin, &QSpinBox::valueChanged, this, [this] { SettingsChanged(); });
  connect(LinuxFindCOMPortsSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { LinuxFindCOMPortsSpeedButtonClick(); }); });
  // The handlers were connected after the initial values were set, so nothing has coloured the
  // empty port or set the visibility of the address hint yet.
  UpdateMarks();
}

void TCommunicationTerminalCOMSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(PortLabel, LinuxPortEdit, Q(SCOMPort));
  LinuxPortHintLabel->setText(Q(SCOMPortHint));
  SetAccessibleHint(LinuxFindCOMPortsSpeedButton, Q(SCOMSelectPort));
  SetAccessibleCaption(SpeedLabel, SpeedComboBox, Q(SCOMSpeed));
  SpeedComboBox->setToolTip(Q(SCOMSpeedHint));
  SetAccessibleCaption(AddressLabel, AddressSpinBox, Q(SCOMAddress));
  AddressSpinBox->setToolTip(Q(SCOMAddressHint));
  AddressExistsHintLabel->setText(Q(SCOMAddressExists));
  SetAccessibleCaption(ParityLabel, ParityComboBox, Q(SCOMParity));
  // Items are renamed in place rather than rebuilt, which keeps the selected parity and the item
  // data when the language changes.
  ParityComboBox->setItemText(0, Q(SCOMParityNone));
  ParityComboBox->setItemText(1, Q(SCOMParityEven));
  ParityComboBox->setItemText(2, Q(SCOMParityOdd));
  SetAccessibleCaption(DataBitsLabel, DataBitsSpinBox, Q(SCOMDataBits));
  SetAccessibleCaption(StopBitsLabel, StopBitsSpinBox, Q(SCOMStopBits));
}

// Reads the controls as they stand, including hidden ones. With no speed selected the speed is 0;
// with the initial state it is 115200, address 1, parity 0, 8 data bits and 1 stop bit.
TCOMSettingsValues TCommunicationTerminalCOMSettingsFrame::Values() const {
  TCOMSettingsValues values;
  values.Port = LinuxPortEdit->text().toStdString();
  values.Speed = SpeedComboBox->currentIndex() < 0 ? 0 : SpeedComboBox->currentText().toInt();
  values.Address = AddressSpinBox->value();
  values.Parity = ParityComboBox->currentData().toInt();
  values.DataBits = DataBitsSpinBox->value();
  values.StopBits = StopBitsSpinBox->value();
  return values;
}

void TCommunicationTerminalCOMSettingsFrame::GetSettings(const TCommunicationTerminal& aCommunicationTerminal) {
  // Starting from the current content means that a field GetCOMSettings does not write is put back
  // unchanged.
  TCOMSettingsValues values = Values();
  if (!GetCOMSettings(aCommunicationTerminal, values)) return;
  LinuxPortEdit->setText(QString::fromStdString(values.Port));
  // A speed missing from the list makes findText return -1, which clears the selection. Values()
  // then gives 0 instead of a speed left over from an earlier terminal.
  SpeedComboBox->setCurrentIndex(SpeedComboBox->findText(QString::number(values.Speed)));
  AddressSpinBox->setValue(values.Address);
  ParityComboBox->setCurrentIndex(ParityComboBox->findData(values.Parity));
  DataBitsSpinBox->setValue(values.DataBits);
  StopBitsSpinBox->setValue(values.StopBits);
  // Setting a control to the value it already holds emits no change signal, so the marks are
  // refreshed here explicitly.
  UpdateMarks();
}

void TCommunicationTerminalCOMSettingsFrame::SetSettings(TCommunicationTerminal& aCommunicationTerminal) {
  SetCOMSettings(Values(), aCommunicationTerminal);
}

void TCommunicationTerminalCOMSettingsFrame::ApplyRestrictions(
    const TCommunicationTerminalClass& aCommunicationTerminalClass,
    const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  // Where framing does not apply to the class, the six widgets are hidden but keep their values,
  // and Values() goes on returning them.
  const bool framing = COMFramingRowsVisible(aCommunicationTerminalClass);
  for (QWidget* widget : std::initializer_list<QWidget*>{ParityLabel, ParityComboBox, DataBitsLabel, DataBitsSpinBox,
                                                         StopBitsLabel, StopBitsSpinBox})
    widget->setVisible(framing);
  FRestrictions.ApplyRestrictions(aCommunicationTerminalClass, aHelper);
  UpdateMarks();
}

// Applies the class-wide rules first, which also settles the framing rows, and then the rules for
// this particular terminal. The order matters because the second step builds on the first, and the
// closing refresh shows the combined result.
void TCommunicationTerminalCOMSettingsFrame::ApplyRestrictions(
    const TCommunicationTerminal& aCommunicationTerminal, const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  ApplyRestrictions(aCommunicationTerminal.ClassType(), aHelper);
  FRestrictions.ApplyRestrictions(aCommunicationTerminal, aHelper);
  UpdateMarks();
}

void TCommunicationTerminalCOMSettingsFrame::AdjustForMultiple() {
  // The flag is needed besides the hiding: UpdateMarks sets the hint's visibility on each port
  // edit and would otherwise bring it back. The port stays editable and keeps its colour mark.
  FMultiple = true;
  AddressLabel->hide();
  AddressSpinBox->hide();
  AddressExistsHintLabel->hide();
}

bool TCommunicationTerminalCOMSettingsFrame::FindDevicesProcedurePresent(
    const TCommunicationTerminalClass& aCommunicationTerminalClass) {
  return COMFindDevicesProcedurePresent(aCommunicationTerminalClass);
}

void TCommunicationTerminalCOMSettingsFrame::FindDevices(TFoundDeviceSelected aOnFoundDeviceSelected) {
  // The search needs a baud rate, so without a selected speed nothing starts and the callback is
  // not called.
  if (SpeedComboBox->currentIndex() < 0) return;
  FindCOMDevices(FSearch, LinuxPortEdit->text().toStdString(),
                 [this, picked = std::move(aOnFoundDeviceSelected)](const TCOMDevice& aDevice, const std::string& aName,
                                                                    const std::string& aTechNumber) {
                   // The port is left alone because the search ran on it. A found speed of 9600 is
                   // looked up as the text "9600"; one that is not in the list clears the
                   // selection. The controls are filled before the caller's callback runs, so it
                   // sees the frame complete.
                   SpeedComboBox->setCurrentIndex(SpeedComboBox->findText(QString::number(aDevice.Speed)));
                   AddressSpinBox->setValue(aDevice.Address);
                   if (picked) picked(aName, aTechNumber);
                 });
}

void TCommunicationTerminalCOMSettingsFrame::OnIdle(bool& aDone) { aDone = true; }

TControlState TCommunicationTerminalCOMSettingsFrame::SettingsState() { return COMSettingsState(Values()); }

// Colours the port red unless it names a character device, then marks an address already taken on
// that port. Both depend on the port text, so a port edit can change the address mark too.
void TCommunicationTerminalCOMSettingsFrame::UpdateMarks() {
  const std::string port = LinuxPortEdit->text().toStdString();
  SetTextColor(LinuxPortEdit, QColor::fromRgba(IsCharacterDevicePath(port) ? MarkBlack : MarkRed));
  // Returns after the port colour on purpose, since the port is still shown when several terminals
  // are edited and the address is not.
  if (FMultiple) return;
  const bool taken = FRestrictions.AddressTaken(port, AddressSpinBox->text().toStdString());
  SetTextColor(AddressSpinBox, QColor::fromRgba(taken ? MarkDarkGoldenrod : MarkBlack));
  AddressExistsHintLabel->setVisible(taken);
}

// Offers the found ports as a one-column table and copies the chosen path into the edit. A listed
// name such as ttyUSB0 becomes /dev/ttyUSB0, and setting the text triggers the usual refresh and
// change report.
void TCommunicationTerminalCOMSettingsFrame::LinuxFindCOMPortsSpeedButtonClick() {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& name : ListLinuxCOMPorts()) rows.push_back({"/dev/" + name});
  int row = -1;
  const std::string caption = LoadResString(SFoundPorts);
  if (!UserDialogs().SelectStringGridRow(caption, {caption}, rows, row)) return;
  // The row starts at -1 and is checked against the table, so an accepted dialog without a valid
  // selection leaves the port as it was.
  if (row >= 0 && row < static_cast<int>(rows.size())) LinuxPortEdit->setText(QString::fromStdString(rows[row][0]));
}

// Lives in this file because the string constants it refers to are in the unnamed namespace above
// and cannot be reached from elsewhere.
void RegisterCommunicationTerminalCOMSettingsFrameTexts() {
  AddEnglishResourceStrings({{&SCOMPort, "Port"},
                             {&SCOMPortHint, "Path of the port's character device, such as /dev/ttyUSB0"},
                             {&SCOMSelectPort, "Select port from the list"},
                             {&SCOMSpeed, "Baud rate"},
                             {&SCOMSpeedHint, "For devices emulating a COM port, the speed is always 115200"},
                             {&SCOMAddress, "Device address"},
                             {&SCOMAddressHint, "Set in the device settings. 65535 adress value for broadcast request"},
                             {&SCOMParity, "Parity bit"},
                             {&SCOMParityNone, "None"},
                             {&SCOMParityEven, "Even"},
                             {&SCOMParityOdd, "Odd"},
                             {&SCOMDataBits, "Data bits"},
                             {&SCOMStopBits, "Stop bits"},
                             {&SCOMAddressExists, "A device with this address already exists on the selected port."}});
}

}  // namespace km
