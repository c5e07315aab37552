/*
 * Edits the host of a network terminal and shows the port that belongs to the terminal's class.
 * Each frame is tied at construction to one class, which decides the port and the list of hosts
 * already in use. A typed host, a loaded one or one found by the search ends up in the same edit,
 * where HostEditChangeTracking compares it with that list and sets the colour and hint.
 */
#include "dialogs/ui/CommunicationTerminalKavexIPSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SIPHost, "IP-адрес/имя хоста");
KM_RESOURCESTRING(SIPPort, "Порт");
KM_RESOURCESTRING(SIPHostExists, "Прибор с таким IP-адресом/хостом уже существует");

}  // namespace

// The class object is kept by reference and later compared by address, so it must outlive the
// frame.
TCommunicationTerminalKavexIPSettingsFrame::TCommunicationTerminalKavexIPSettingsFrame(
    const TCommunicationTerminalClass& aCommunicationTerminalClass, QWidget* aParent)
    : TCommunicationTerminalSettingsFrameWidget(aParent), FCommunicationTerminalClass(aCommunicationTerminalClass) {
  setObjectName("TCommunicationTerminalKavexIPSettingsFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  HostLabel = new QLabel(this);
  layout->addWidget(HostLabel);
  HostEdit = new QLineEdit("192.168.0.1", this);
  layout->addWidget(HostEdit);
  HostExistsHintLabel = NewHintLabel(this, QColor::fromRgba(MarkDarkGoldenrod));
  layout->addWidget(HostExistsHintLabel);
  PortLabel = new QLabel(this);
  layout->addWidget(PortLabel);
  PortSpinBox = new QSpinBox(this);
  PortSpinBox->setRange(1, 65535);
  PortSpinBox->setValue(1337);
  layout->addWidget(PortSpinBox);
  layout->addStretch(1);
  RetranslateUi();
  // Connected after the default address is set, so the default is not reported as a change.
  connect(HostEdit, &QLineEdit::textChanged, this, [this] {
    RunGuarded([this] { HostEditChangeTracking(); });
    SettingsChanged();
  });
}

void TCommunicationTerminalKavexIPSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(HostLabel, HostEdit, Q(SIPHost));
  SetAccessibleCaption(PortLabel, PortSpinBox, Q(SIPPort));
  HostExistsHintLabel->setText(Q(SIPHostExists));
  // Shows the same number again so that the state attached to the port controls is built anew when
  // the language changes.
  ShowPort(PortSpinBox->value());
}

// Sets the number and the state of the port controls together. The cast keeps the value whole for
// ports within the box's range of 1 to 65535.
void TCommunicationTerminalKavexIPSettingsFrame::ShowPort(int aPort) {
  PortSpinBox->setValue(aPort);
  // The operator sees the port but cannot change it.
  ApplyControlState({PortLabel, PortSpinBox}, FixedPortState(TFixedPort::DevicesListen, static_cast<uint16_t>(aPort)));
}

void TCommunicationTerminalKavexIPSettingsFrame::GetSettings(const TCommunicationTerminal& aCommunicationTerminal) {
  const auto host = HostOf(aCommunicationTerminal);
  // A terminal that has no host leaves the frame untouched.
  if (!host) return;
  HostEdit->setText(QString::fromStdString(host->first));
  // The port stays the one of the frame's class: a Wi-Fi terminal's 502 never reaches a UDP one.
  if (&aCommunicationTerminal.ClassType() == &FCommunicationTerminalClass) ShowPort(host->second);
  // Setting the host text may already have run the check, but with the old port, and an unchanged
  // text does not run it at all. This call judges the host with the port now shown.
  HostEditChangeTracking();
}

void TCommunicationTerminalKavexIPSettingsFrame::SetSettings(TCommunicationTerminal& aCommunicationTerminal) {
  SetHost(aCommunicationTerminal, HostEdit->text().toStdString(), static_cast<uint16_t>(PortSpinBox->value()));
}

void TCommunicationTerminalKavexIPSettingsFrame::ApplyRestrictions(
    const TCommunicationTerminalClass&, const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  // The frame is made for one class and keeps that class's port.
  ShowPort(KavexIPPort(FCommunicationTerminalClass));
  // The list must be replaced before the check below, which would otherwise mark the host by the
  // previous restrictions.
  FRestrictedHosts = RestrictedHosts(FCommunicationTerminalClass, aHelper);
  HostEditChangeTracking();
}

void TCommunicationTerminalKavexIPSettingsFrame::ApplyRestrictions(
    const TCommunicationTerminal& aCommunicationTerminal, const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  ShowPort(KavexIPPort(FCommunicationTerminalClass));
  // Passes the edited terminal along as well, so the list is made for it rather than for the class
  // in general.
  FRestrictedHosts = RestrictedHosts(FCommunicationTerminalClass, aHelper, &aCommunicationTerminal);
  HostEditChangeTracking();
}

void TCommunicationTerminalKavexIPSettingsFrame::AdjustForMultiple() {
  // The host stays visible, so a flag rather than a hidden field tells HostEditChangeTracking to
  // stop; without it the next edit could show the hint again.
  FMultiple = true;
  HostExistsHintLabel->hide();
}

bool TCommunicationTerminalKavexIPSettingsFrame::FindDevicesProcedurePresent(const TCommunicationTerminalClass&) {
  return true;
}

void TCommunicationTerminalKavexIPSettingsFrame::FindDevices(TFoundDeviceSelected aOnFoundDeviceSelected) {
  FindUDPDevices(FSearch, {},
                 [this, picked = std::move(aOnFoundDeviceSelected)](
                     const std::string& aAddress, const std::string& aName, const std::string& aTechNumber) {
                   // Writing the address runs the host check, so a found device that is already in
                   // use is marked before the caller's callback gets its name and number.
                   HostEdit->setText(QString::fromStdString(aAddress));
                   if (picked) picked(aName, aTechNumber);
                 });
}

void TCommunicationTerminalKavexIPSettingsFrame::OnIdle(bool& aDone) { aDone = true; }

// Host and port are judged together as texts; HostMark returns both the colour and whether the
// hint is shown, so the two cannot disagree.
void TCommunicationTerminalKavexIPSettingsFrame::HostEditChangeTracking() {
  if (FMultiple) return;
  const TValueMark mark = HostMark(HostEdit->text().toStdString(), PortSpinBox->text().toStdString(), FRestrictedHosts);
  SetTextColor(HostEdit, QColor::fromRgba(mark.Color));
  HostExistsHintLabel->setVisible(mark.HintVisible);
}

void RegisterCommunicationTerminalKavexIPSettingsFrameTexts() {
  AddEnglishResourceStrings({{&SIPHost, "IP-address/hostname"},
                             {&SIPPort, "Port"},
                             {&SIPHostExists, "A device with this IP-address/hostname already exists"}});
}

}  // namespace km
