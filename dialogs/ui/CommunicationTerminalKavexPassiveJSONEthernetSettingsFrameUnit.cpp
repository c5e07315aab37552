/*
 * Edits the tech number and the last-data option of a terminal whose device sends its data to this
 * computer by itself. The port is shown for information and is not stored in the terminal, since
 * it is a constant of the receiving server. TechNumberEditChangeTracking marks the number using
 * the list that ApplyRestrictions loads. Hiding the number field, as happens for several terminals
 * at once, also switches off that check and the validation in SettingsState.
 */
#include "dialogs/ui/CommunicationTerminalKavexPassiveJSONEthernetSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"
#include "comm/KavexPassiveJSONUDPServerUnit.h"
#include "dialogs/CommunicationTerminalRemoteSettingsModelUnit.h"
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace km {

namespace {

KM_RESOURCESTRING(SPassiveJSONPort, "Порт");
KM_RESOURCESTRING(SPassiveJSONPortHint, "Сетевой порт, на который прибор высылает данные");
KM_RESOURCESTRING(SPassiveJSONTechNumber, "Технологический номер");
KM_RESOURCESTRING(SPassiveJSONTechNumberHint, "Восьмизначный номер с наклейки со штрихкодом");
KM_RESOURCESTRING(SPassiveJSONTechNumberExists, "Прибор с таким технологическим номером уже существует");
KM_RESOURCESTRING(SPassiveJSONKeepOnlyLastData, "Обрабатывать только последние данные прибора");
KM_RESOURCESTRING(SPassiveJSONKeepOnlyLastDataHint, "Будут использованы только последние полученные от прибора данные");

}  // namespace

// Keeps a reference to the class object and compares it by address later, so the object must
// outlive the frame. The texts are set after all the widgets exist and before the signals are
// connected.
TCommunicationTerminalKavexPassiveJSONEthernetSettingsFrame::
    TCommunicationTerminalKavexPassiveJSONEthernetSettingsFrame(
        const TCommunicationTerminalClass& aCommunicationTerminalClass, QWidget* aParent)
    : TCommunicationTerminalSettingsFrameWidget(aParent), FCommunicationTerminalClass(aCommunicationTerminalClass) {
  setObjectName("TCommunicationTerminalKavexPassiveJSONEthernetSettingsFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  PortLabel = new QLabel(this);
  layout->addWidget(PortLabel);
  PortSpinBox = new QSpinBox(this);
  PortSpinBox->setRange(1, 65535);
  PortSpinBox->setValue(TKavexPassiveJSONUDPServer::KavexPassiveJSONUDPPort);
  layout->addWidget(PortSpinBox);
  TechNumberLabel = new QLabel(this);
  layout->addWidget(TechNumberLabel);
  TechNumberEdit = NewTechNumberEdit(this);
  layout->addWidget(TechNumberEdit);
  TechNumberExistsHintLabel = NewHintLabel(this, QColor::fromRgba(MarkDarkGoldenrod));
  layout->addWidget(TechNumberExistsHintLabel);
  KeepOnlyLastDataCheckBox = new QCheckBox(this);
  layout->addWidget(KeepOnlyLastDataCheckBox);
  layout->addStretch(1);
  RetranslateUi();
  connect(TechNumberEdit, &QLineEdit::textChanged, this, [this] {
    RunGuarded([this] { TechNumberEditChangeTracking(); });
    SettingsChanged();
  });
  connect(KeepOnlyLastDataCheckBox, &QCheckBox::toggled, this, [this] { SettingsChanged(); });
  // The field's initial content caused no signal that was connected, so its mark is set here once.
  TechNumberEditChangeTracking();
}

void TCommunicationTerminalKavexPassiveJSONEthernetSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(PortLabel, PortSpinBox, Q(SPassiveJSONPort));
  SetControlHint(PortSpinBox, Q(SPassiveJSONPortHint));
  // Builds the state of the port controls again with each language change, from the server's
  // constant and not from the box.
  ApplyControlState({PortLabel, PortSpinBox},
                    FixedPortState(TFixedPort::DevicesSend, TKavexPassiveJSONUDPServer::KavexPassiveJSONUDPPort));
  SetAccessibleCaption(TechNumberLabel, TechNumberEdit, Q(SPassiveJSONTechNumber));
  TechNumberEdit->setToolTip(Q(SPassiveJSONTechNumberHint));
  TechNumberExistsHintLabel->setText(Q(SPassiveJSONTechNumberExists));
  SetAccessibleText(KeepOnlyLastDataCheckBox, Q(SPassiveJSONKeepOnlyLastData));
  KeepOnlyLastDataCheckBox->setToolTip(Q(SPassiveJSONKeepOnlyLastDataHint));
}

void TCommunicationTerminalKavexPassiveJSONEthernetSettingsFrame::GetSettings(
    const TCommunicationTerminal& aCommunicationTerminal) {
  // The cast accepts this terminal type and those derived from it. Any other terminal leaves the
  // controls as they are, and SetSettings likewise leaves such a terminal unchanged.
  const auto* pushed = dynamic_cast<const TCommunicationTerminalKavexPassiveJSON*>(&aCommunicationTerminal);
  if (pushed == nullptr) return;
  // If the number differs from the one shown, setting it runs the check and reports a change, just
  // as typing does.
  TechNumberEdit->setText(QString::fromStdString(pushed->TechNumber()));
  KeepOnlyLastDataCheckBox->setChecked(pushed->KeepOnlyLastData());
}

void TCommunicationTerminalKavexPassiveJSONEthernetSettingsFrame::SetSettings(
    TCommunicationTerminal& aCommunicationTerminal) {
  auto* pushed = dynamic_cast<TCommunicationTerminalKavexPassiveJSON*>(&aCommunicationTerminal);
  if (pushed == nullptr) return;
  // The number is stored as typed, without a check here; SettingsState is where its validity is
  // judged.
  pushed->SetTechNumber(TechNumberEdit->text().toStdString());
  pushed->SetKeepOnlyLastData(KeepOnlyLastDataCheckBox->isChecked());
}

void TCommunicationTerminalKavexPassiveJSONEthernetSettingsFrame::ApplyRestrictions(
    const TCommunicationTerminalClass& aCommunicationTerminalClass,
    const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  // The class is matched by identity. For another class the port and the list of taken numbers
  // stay as they were, and just the mark is refreshed.
  if (&aCommunicationTerminalClass == &FCommunicationTerminalClass) {
    PortSpinBox->setValue(TKavexPassiveJSONUDPServer::KavexPassiveJSONUDPPort);
    FRestrictedTechNumbers = PassiveJSONRestrictedTechNumbers(aHelper);
  }
  RunGuarded([this] { TechNumberEditChangeTracking(); });
}

// Runs the class version first, then replaces its list with one made for this terminal. The mark
// must be refreshed again afterwards, because the first refresh used the class-wide list.
void TCommunicationTerminalKavexPassiveJSONEthernetSettingsFrame::ApplyRestrictions(
    const TCommunicationTerminal& aCommunicationTerminal, const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  ApplyRestrictions(aCommunicationTerminal.ClassType(), aHelper);
  if (&aCommunicationTerminal.ClassType() == &FCommunicationTerminalClass)
    FRestrictedTechNumbers = PassiveJSONRestrictedTechNumbers(aHelper, &aCommunicationTerminal);
  RunGuarded([this] { TechNumberEditChangeTracking(); });
}

// No separate flag is kept: the hidden number field itself tells TechNumberEditChangeTracking and
// SettingsState to skip the number. The last-data option stays available for the whole group.
void TCommunicationTerminalKavexPassiveJSONEthernetSettingsFrame::AdjustForMultiple() {
  TechNumberLabel->hide();
  TechNumberEdit->hide();
  TechNumberExistsHintLabel->hide();
}

void TCommunicationTerminalKavexPassiveJSONEthernetSettingsFrame::FindDevices(
    TFoundDeviceSelected aOnFoundDeviceSelected) {
  // The search is handed the server object that receives the devices' data, as a plain pointer, so
  // ownership stays with the global holder.
  FindPassiveJSONDevices(
      FSearch, KavexPassiveJSONUDPServer.get(),
      [this, picked = std::move(aOnFoundDeviceSelected)](const std::string& aIP, const std::string& aTechNumber) {
        // Setting the number marks it at once if it is already taken. The caller's callback then
        // receives the device's IP address in the place where a name is otherwise passed.
        TechNumberEdit->setText(QString::fromStdString(aTechNumber));
        if (picked) picked(aIP, aTechNumber);
      });
}

TControlState TCommunicationTerminalKavexPassiveJSONEthernetSettingsFrame::SettingsState() {
  // An empty state is returned for a hidden number, so a field the user cannot see does not hold
  // back the settings. isHidden looks at the field's own hidden flag, so a field on a page that is
  // merely not shown is still validated.
  return TechNumberEdit->isHidden() ? TControlState{} : TechNumberState(TechNumberEdit->text().toStdString());
}

void TCommunicationTerminalKavexPassiveJSONEthernetSettingsFrame::TechNumberEditChangeTracking() {
  // Without this return, showing the mark could bring back the hint that AdjustForMultiple has
  // hidden.
  if (TechNumberEdit->isHidden()) return;
  const std::string number = TechNumberEdit->text().toStdString();
  // Compares the whole text exactly, so a partly typed number does not count as taken unless the
  // list holds that very text. Validity and duplication go into one mark, which sets the field and
  // its hint together.
  const bool taken =
      std::find(FRestrictedTechNumbers.begin(), FRestrictedTechNumbers.end(), number) != FRestrictedTechNumbers.end();
  const TValueMark mark = TechNumberMark(number, taken);
  ShowMark(mark, {TechNumberEdit}, TechNumberExistsHintLabel);
}

// Adds the English texts under the addresses of the constants at the top of the file; a constant
// without an entry here gets no English text from this function.
void RegisterCommunicationTerminalKavexPassiveJSONEthernetSettingsFrameTexts() {
  AddEnglishResourceStrings(
      {{&SPassiveJSONPort, "Port"},
       {&SPassiveJSONPortHint, "The network port to which the device sends data"},
       {&SPassiveJSONTechNumber, "Technological number"},
       {&SPassiveJSONTechNumberHint, "Eight-digit number from the barcode sticker"},
       {&SPassiveJSONTechNumberExists, "A device with this technology number already exists"},
       {&SPassiveJSONKeepOnlyLastData, "Process only the latest device data"},
       {&SPassiveJSONKeepOnlyLastDataHint, "Only the latest data received from the device will be used"}});
}

}  // namespace km
