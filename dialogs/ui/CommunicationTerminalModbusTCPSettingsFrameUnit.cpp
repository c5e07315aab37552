/*
 * Edits the host, port and unit id of a Modbus TCP terminal and warns when another device already
 * uses the combination. GetSettings copies a terminal into the editors and SetSettings copies them
 * back. Both ApplyRestrictions overloads store the identifiers in use, and SettingsChangeTracking
 * compares the editors with that list after an edit or a new list. The mark does not block
 * acceptance, because SettingsState reports the same default state whatever the editors hold.
 */
#include "dialogs/ui/CommunicationTerminalModbusTCPSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SModbusTCPHost, "IP-адрес/имя хоста");
KM_RESOURCESTRING(SModbusTCPPort, "Порт");
KM_RESOURCESTRING(SModbusTCPIdentifier, "Идентификатор прибора");
KM_RESOURCESTRING(SModbusTCPIdentifierExists, "Прибор с таким IP-адресом/хостом уже существует");

}  // namespace

TCommunicationTerminalModbusTCPSettingsFrame::TCommunicationTerminalModbusTCPSettingsFrame(QWidget* aParent)
    : TCommunicationTerminalSettingsFrameWidget(aParent) {
  setObjectName("TCommunicationTerminalModbusTCPSettingsFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  HostLabel = new QLabel(this);
  layout->addWidget(HostLabel);
  HostEdit = new QLineEdit("192.168.0.1", this);
  layout->addWidget(HostEdit);
  PortLabel = new QLabel(this);
  layout->addWidget(PortLabel);
  PortSpinBox = new QSpinBox(this);
  // SetSettings narrows the value to uint16_t; this range keeps the cast lossless and rules out
  // port 0.
  PortSpinBox->setRange(1, 65535);
  PortSpinBox->setValue(ModbusTCPDefaultPort);
  layout->addWidget(PortSpinBox);
  IdentifierLabel = new QLabel(this);
  layout->addWidget(IdentifierLabel);
  IdentifierSpinBox = new QSpinBox(this);
  // The id is stored as uint8_t, so 255 is the largest value that survives the cast in
  // SetSettings; 256 would become 0.
  IdentifierSpinBox->setRange(0, 255);
  IdentifierSpinBox->setValue(1);
  layout->addWidget(IdentifierSpinBox);
  IdentifierExistsHintLabel = NewHintLabel(this, QColor::fromRgba(MarkDarkGoldenrod));
  layout->addWidget(IdentifierExistsHintLabel);
  layout->addStretch(1);
  RetranslateUi();
  // Connected after the initial values are set, so construction reports no change. The mark is
  // refreshed before the listener hears of the edit.
  auto changed = [this] {
    RunGuarded([this] { SettingsChangeTracking(); });
    SettingsChanged();
  };
  connect(HostEdit, &QLineEdit::textChanged, this, changed);
  connect(PortSpinBox, &QSpinBox::textChanged, this, changed);
  connect(IdentifierSpinBox, &QSpinBox::textChanged, this, changed);
}

void TCommunicationTerminalModbusTCPSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(HostLabel, HostEdit, Q(SModbusTCPHost));
  SetAccessibleCaption(PortLabel, PortSpinBox, Q(SModbusTCPPort));
  SetAccessibleCaption(IdentifierLabel, IdentifierSpinBox, Q(SModbusTCPIdentifier));
  IdentifierExistsHintLabel->setText(Q(SModbusTCPIdentifierExists));
}

void TCommunicationTerminalModbusTCPSettingsFrame::GetSettings(const TCommunicationTerminal& aCommunicationTerminal) {
  const auto* tcp = dynamic_cast<const TCommunicationTerminalModbusTCP*>(&aCommunicationTerminal);
  // The host frame passes a terminal to each of its frames, so one of another type is normal here
  // and the editors keep their values.
  if (tcp == nullptr) return;
  HostEdit->setText(QString::fromStdString(tcp->Host()));
  PortSpinBox->setValue(tcp->Port());
  IdentifierSpinBox->setValue(tcp->UnitID());
}

void TCommunicationTerminalModbusTCPSettingsFrame::SetSettings(TCommunicationTerminal& aCommunicationTerminal) {
  auto* tcp = dynamic_cast<TCommunicationTerminalModbusTCP*>(&aCommunicationTerminal);
  if (tcp == nullptr) return;
  tcp->SetHost(HostEdit->text().toStdString());
  tcp->SetPort(static_cast<uint16_t>(PortSpinBox->value()));
  tcp->SetUnitID(static_cast<uint8_t>(IdentifierSpinBox->value()));
}

void TCommunicationTerminalModbusTCPSettingsFrame::ApplyRestrictions(
    const TCommunicationTerminalClass& aCommunicationTerminalClass,
    const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  // Class objects are compared by address, so only this exact class passes; calls meant for other
  // frames must not replace the list.
  if (&aCommunicationTerminalClass != &TCommunicationTerminalModbusTCP::StaticClass()) return;
  FRestrictedIdentifiers = ModbusTCPRestrictions(aHelper);
  RunGuarded([this] { SettingsChangeTracking(); });
}

void TCommunicationTerminalModbusTCPSettingsFrame::ApplyRestrictions(
    const TCommunicationTerminal& aCommunicationTerminal, const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  if (&aCommunicationTerminal.ClassType() != &TCommunicationTerminalModbusTCP::StaticClass()) return;
  // Overwrites the list left by the class overload, so this call has to come after that one when
  // an existing terminal is edited.
  FRestrictedIdentifiers = ModbusTCPRestrictions(aHelper, &aCommunicationTerminal);
  RunGuarded([this] { SettingsChangeTracking(); });
}

// Hiding the spin box also switches off SettingsChangeTracking, which tests this flag.
void TCommunicationTerminalModbusTCPSettingsFrame::AdjustForMultiple() {
  IdentifierLabel->hide();
  IdentifierSpinBox->hide();
  IdentifierExistsHintLabel->hide();
}

void TCommunicationTerminalModbusTCPSettingsFrame::SettingsChangeTracking() {
  // isHidden reads the widget's own flag and stays false while only the parent is not yet shown,
  // so the check also works before the dialog opens.
  if (IdentifierSpinBox->isHidden()) return;
  const bool taken =
      ModbusTCPIdentifierTaken(FRestrictedIdentifiers, HostEdit->text().toStdString(),
                               PortSpinBox->text().toStdString(), IdentifierSpinBox->text().toStdString());
  ShowMark(TakenMark(taken), {HostEdit, PortSpinBox, IdentifierSpinBox}, IdentifierExistsHintLabel);
}

// English texts are attached by the address of each resource string, so a string added above needs
// its own pair here.
void RegisterCommunicationTerminalModbusTCPSettingsFrameTexts() {
  AddEnglishResourceStrings({{&SModbusTCPHost, "IP-address/hostname"},
                             {&SModbusTCPPort, "Port"},
                             {&SModbusTCPIdentifier, "Device identifier"},
                             {&SModbusTCPIdentifierExists, "A device with this IP-address/hostname already exists"}});
}

}  // namespace km
