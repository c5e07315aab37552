/*
 * Edits a link to a device that is read through another instance of the program, found by host,
 * port and tech number. ApplyRestrictions loads the numbers already in use, and
 * TechNumberChangeTracking looks up the current host, port and number among them to mark a
 * duplicate. A change of the host or the number refreshes the mark first and then notifies the
 * owner through SettingsChanged. GetSettings fills the fields from a terminal and SetSettings
 * writes them back, while the host is also remembered in a string shared by all frames of this
 * kind.
 */
#include "dialogs/ui/CommunicationTerminalXMVEthernetSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "dialogs/ui/SelectRemoteDeviceFormUnit.h"
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SXMVEthernetHost, "IP-адрес/имя хоста");
KM_RESOURCESTRING(SXMVEthernetDevicesList, "Список приборов удалённого компьютера");
KM_RESOURCESTRING(SXMVEthernetPort, "Порт");
KM_RESOURCESTRING(SXMVEthernetTechNumber, "Технологический номер удалённого прибора");
KM_RESOURCESTRING(SXMVEthernetTechNumberHint, "Восьмизначный номер с наклейки со штрихкодом");
KM_RESOURCESTRING(SXMVEthernetTechNumberExists, "Прибор с таким технологическим номером уже существует");

}  // namespace

// The string is created on the first call and lives as long as the process. Callers assign through
// the reference: SetSettings does so, and so does DevicesListSpeedButtonClick.
std::string& LastXMVEthernetHost() {
  static std::string host = "localhost";
  return host;
}

TCommunicationTerminalXMVEthernetSettingsFrame::TCommunicationTerminalXMVEthernetSettingsFrame(QWidget* aParent)
    : TCommunicationTerminalSettingsFrameWidget(aParent) {
  setObjectName("TCommunicationTerminalXMVEthernetSettingsFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  HostLabel = new QLabel(this);
  layout->addWidget(HostLabel);
  auto* hostLayout = new QHBoxLayout;
  HostEdit = new QLineEdit(QString::fromStdString(LastXMVEthernetHost()), this);
  HostEdit->setMaxLength(16);
  hostLayout->addWidget(HostEdit, 1);
  DevicesListSpeedButton = new QToolButton(this);
  DevicesListSpeedButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  hostLayout->addWidget(DevicesListSpeedButton);
  layout->addLayout(hostLayout);
  PortLabel = new QLabel(this);
  layout->addWidget(PortLabel);
  PortSpinBox = new QSpinBox(this);
  // The range keeps the value within uint16_t, so the casts of the port in this class lose
  // nothing; 0 is excluded.
  PortSpinBox->setRange(1, 65535);
  PortSpinBox->setValue(TCommunicationTerminalXMVEthernet::DefaultPort);
  layout->addWidget(PortSpinBox);
  RemoteTechNumberLabel = new QLabel(this);
  layout->addWidget(RemoteTechNumberLabel);
  RemoteTechNumberEdit = NewTechNumberEdit(this);
  layout->addWidget(RemoteTechNumberEdit);
  TechNumberExistsHintLabel = NewHintLabel(this, QColor::fromRgba(MarkDarkGoldenrod));
  layout->addWidget(TechNumberExistsHintLabel);
  layout->addStretch(1);
  // Needs all the controls above to exist. It also runs before the signals are connected, so the
  // first texts and values do not reach SettingsChanged.
  RetranslateUi();
  // The order matters to the owner: when it is told of the change, the mark already fits the new
  // text. The host edit uses the same handler because the host is part of the key the number is
  // looked up by.
  auto changed = [this] {
    RunGuarded([this] { TechNumberChangeTracking(); });
    SettingsChanged();
  };
  connect(HostEdit, &QLineEdit::textChanged, this, changed);
  connect(RemoteTechNumberEdit, &QLineEdit::textChanged, this, changed);
  connect(DevicesListSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { DevicesListSpeedButtonClick(); }); });
  // The member is still empty here and may be assigned later; the filter reads it at the key
  // press.
  RunOnEnter(HostEdit, HostEnteredProcedure);
  // The default number was set before the signals were connected, so its mark has to be worked out
  // once by hand.
  TechNumberChangeTracking();
}

void TCommunicationTerminalXMVEthernetSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(HostLabel, HostEdit, Q(SXMVEthernetHost));
  SetAccessibleHint(DevicesListSpeedButton, Q(SXMVEthernetDevicesList));
  SetAccessibleCaption(PortLabel, PortSpinBox, Q(SXMVEthernetPort));
  // ShowPort sets the port's hint as well as its state, so it is repeated when the language
  // changes.
  ShowPort();
  SetAccessibleCaption(RemoteTechNumberLabel, RemoteTechNumberEdit, Q(SXMVEthernetTechNumber));
  RemoteTechNumberEdit->setToolTip(Q(SXMVEthernetTechNumberHint));
  TechNumberExistsHintLabel->setText(Q(SXMVEthernetTechNumberExists));
}

// Builds the state from the value now in the spin box, so it has to be called again after the port
// is set, as GetSettings does.
void TCommunicationTerminalXMVEthernetSettingsFrame::ShowPort() {
  // The other instance's server listens on it; the operator sees it but cannot change it.
  ApplyControlState({PortLabel, PortSpinBox},
                    FixedPortState(TFixedPort::ProgramListens, static_cast<uint16_t>(PortSpinBox->value())));
}

void TCommunicationTerminalXMVEthernetSettingsFrame::GetSettings(const TCommunicationTerminal& aCommunicationTerminal) {
  const auto* remote = dynamic_cast<const TCommunicationTerminalXMVEthernet*>(&aCommunicationTerminal);
  // The host widget shows one terminal to the frames of all kinds; a terminal of another class
  // leaves these fields untouched.
  if (remote == nullptr) return;
  HostEdit->setText(QString::fromStdString(remote->Host()));
  // Host and port are filled before the number, so that the check started by a changed number
  // already uses the new pair.
  PortSpinBox->setValue(remote->Port());
  ShowPort();
  RemoteTechNumberEdit->setText(QString::fromStdString(remote->TechNumber()));
}

void TCommunicationTerminalXMVEthernetSettingsFrame::SetSettings(TCommunicationTerminal& aCommunicationTerminal) {
  if (auto* remote = dynamic_cast<TCommunicationTerminalXMVEthernet*>(&aCommunicationTerminal)) {
    remote->SetHost(HostEdit->text().toStdString());
    remote->SetPort(static_cast<uint16_t>(PortSpinBox->value()));
    remote->SetTechNumber(RemoteTechNumberEdit->text().toStdString());
  }
  // Outside the class check: the host is remembered whatever terminal was passed.
  LastXMVEthernetHost() = HostEdit->text().toStdString();
}

// For a terminal known only by its class there is no number of its own to leave out. Without a
// helper the list stays empty and no number counts as taken.
void TCommunicationTerminalXMVEthernetSettingsFrame::ApplyRestrictions(
    const TCommunicationTerminalClass&, const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  FRestrictedTechNumbers.Clear();
  if (aHelper) FRestrictedTechNumbers.Assign(aHelper->TCommunicationTerminalXMVEthernet_RestrictedTechNumbers());
  RunGuarded([this] { TechNumberChangeTracking(); });
}

// Loads the full list through the other overload, then takes out the entry of the edited terminal,
// which would otherwise be marked as its own duplicate. If its number is 12345678, the first pass
// may mark it as taken, so the tracking has to run again after the removal.
void TCommunicationTerminalXMVEthernetSettingsFrame::ApplyRestrictions(
    const TCommunicationTerminal& aCommunicationTerminal, const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  ApplyRestrictions(aCommunicationTerminal.ClassType(), aHelper);
  if (const auto* remote = dynamic_cast<const TCommunicationTerminalXMVEthernet*>(&aCommunicationTerminal))
    FRestrictedTechNumbers.RemoveOne(HostPortKey(remote->Host(), std::to_string(remote->Port())), remote->TechNumber());
  RunGuarded([this] { TechNumberChangeTracking(); });
}

// A tech number belongs to one device, so for several devices the number, its hint and the button
// that picks it are hidden; host and port stay. With the number hidden, TechNumberChangeTracking
// returns at once and cannot bring the hint back.
void TCommunicationTerminalXMVEthernetSettingsFrame::AdjustForMultiple() {
  RemoteTechNumberLabel->hide();
  RemoteTechNumberEdit->hide();
  TechNumberExistsHintLabel->hide();
  DevicesListSpeedButton->hide();
}

// Looks at the number alone. A number already taken through the same host and port is marked, but
// this state does not take that into account.
TControlState TCommunicationTerminalXMVEthernetSettingsFrame::SettingsState() {
  return TechNumberState(RemoteTechNumberEdit->text().toStdString());
}

void TCommunicationTerminalXMVEthernetSettingsFrame::TechNumberChangeTracking() {
  // isHidden is true for a control hidden itself, not for one whose parent is not shown yet, so
  // the mark is also kept up to date before the frame appears.
  if (RemoteTechNumberEdit->isHidden()) return;
  const std::string number = RemoteTechNumberEdit->text().toStdString();
  // A number is taken only together with its host and port: 12345678 in use through one host is
  // free through another.
  const TValueMark mark = TechNumberMark(
      number, FRestrictedTechNumbers.Contains(
                  HostPortKey(HostEdit->text().toStdString(), PortSpinBox->text().toStdString()), number));
  ShowMark(mark, {RemoteTechNumberEdit}, TechNumberExistsHintLabel);
}

void TCommunicationTerminalXMVEthernetSettingsFrame::DevicesListSpeedButtonClick() {
  // Stored before the request, so the host is remembered even if the request fails or the operator
  // picks nothing.
  LastXMVEthernetHost() = HostEdit->text().toStdString();
  const std::string list =
      RetrieveDevicesListJSONString(HostEdit->text().toStdString(), static_cast<uint16_t>(PortSpinBox->value()));
  std::string name, number;
  // A cancelled pick leaves the number as it was. A new number fires textChanged, which refreshes
  // the mark and notifies the owner, so neither is called here. The name is not used.
  if (SelectRemoteDevice(list, name, number)) RemoteTechNumberEdit->setText(QString::fromStdString(number));
}

// The strings declared at the top hold the Russian texts; this pairs each of them, by address,
// with its English text.
void RegisterCommunicationTerminalXMVEthernetSettingsFrameTexts() {
  AddEnglishResourceStrings({{&SXMVEthernetHost, "IP-address/hostname"},
                             {&SXMVEthernetDevicesList, "Remote devices list"},
                             {&SXMVEthernetPort, "Port"},
                             {&SXMVEthernetTechNumber, "Remote device technological number"},
                             {&SXMVEthernetTechNumberHint, "Eight-digit number from the barcode sticker"},
                             {&SXMVEthernetTechNumberExists, "A device with this technology number already exists"}});
}

}  // namespace km
