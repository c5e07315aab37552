/*
 * Edits the settings of a terminal that reads its device through an MQTT broker. GetSettings fills
 * the broker frame and the number field from the terminal, and SetSettings writes them back. Edits
 * of either part run TechNumberChangeTracking, which recomputes the mark of a taken number and the
 * topic text from the current controls and the numbers loaded by ApplyRestrictions. The broker
 * values also go through the shared LastMQTTBrokerSettings(): SetSettings stores them there and
 * the next frame's constructor reads them. After AdjustForMultiple the number takes no further
 * part in tracking or in SettingsState.
 */
#include "dialogs/ui/CommunicationTerminalXMVMQTTSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "dialogs/ui/MQTTBrokerSettingsFrameUnit.h"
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

KM_RESOURCESTRING(SXMVMQTTTechNumber, "Технологический номер прибора");
KM_RESOURCESTRING(SXMVMQTTTechNumberHint, "Восьмизначный номер с наклейки со штрихкодом");
KM_RESOURCESTRING(SXMVMQTTDevicesList, "Список приборов на брокере");
KM_RESOURCESTRING(SXMVMQTTTopicFilter, "Фильтр разделов");
KM_RESOURCESTRING(SXMVMQTTTechNumberExists, "Прибор с таким технологическим номером уже существует");

}  // namespace

TCommunicationTerminalXMVMQTTSettingsFrame::TCommunicationTerminalXMVMQTTSettingsFrame(QWidget* aParent)
    : TCommunicationTerminalSettingsFrameWidget(aParent) {
  setObjectName("TCommunicationTerminalXMVMQTTSettingsFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  TechNumberLabel = new QLabel(this);
  layout->addWidget(TechNumberLabel);
  auto* numberRow = new QHBoxLayout;
  TechNumberEdit = NewTechNumberEdit(this);
  numberRow->addWidget(TechNumberEdit, 1);
  DevicesListSpeedButton = new QToolButton(this);
  DevicesListSpeedButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  numberRow->addWidget(DevicesListSpeedButton);
  layout->addLayout(numberRow);
  TechNumberExistsHintLabel = NewHintLabel(this, QColor::fromRgba(MarkDarkGoldenrod));
  layout->addWidget(TechNumberExistsHintLabel);
  TopicFilterLabel = new QLabel(this);
  layout->addWidget(TopicFilterLabel);
  TopicFilterEdit = new QLineEdit(this);
  TopicFilterEdit->setReadOnly(true);
  layout->addWidget(TopicFilterEdit);
  MQTTBrokerSettingsFrame = new TMQTTBrokerSettingsFrame(this);
  // The last applied broker values are loaded before OnChanged is assigned below, so this fill
  // does not run the change handler.
  MQTTBrokerSettingsFrame->GetSettings(LastMQTTBrokerSettings());
  layout->addWidget(MQTTBrokerSettingsFrame);
  layout->addStretch(1);
  // Must follow the creation of the labels and edits above, because it writes to them without null
  // checks.
  RetranslateUi();
  // The number field and the broker frame share one handler, since a changed host, port or user
  // can make the same number taken or free. The tracking runs first, so the mark and topic are
  // already current when SettingsChanged is called.
  auto changed = [this] {
    RunGuarded([this] { TechNumberChangeTracking(); });
    SettingsChanged();
  };
  connect(TechNumberEdit, &QLineEdit::textChanged, this, changed);
  MQTTBrokerSettingsFrame->OnChanged = changed;
  connect(DevicesListSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { DevicesListSpeedButtonClick(); }); });
  RunOnEnter(MQTTBrokerSettingsFrame->HostEdit, HostEnteredProcedure);
  // No signal has come yet, so the mark and the topic for the still empty number are worked out by
  // hand.
  TechNumberChangeTracking();
}

void TCommunicationTerminalXMVMQTTSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(TechNumberLabel, TechNumberEdit, Q(SXMVMQTTTechNumber));
  TechNumberEdit->setToolTip(Q(SXMVMQTTTechNumberHint));
  SetAccessibleHint(DevicesListSpeedButton, Q(SXMVMQTTDevicesList));
  TechNumberExistsHintLabel->setText(Q(SXMVMQTTTechNumberExists));
  SetAccessibleCaption(TopicFilterLabel, TopicFilterEdit, Q(SXMVMQTTTopicFilter));
}

void TCommunicationTerminalXMVMQTTSettingsFrame::GetSettings(const TCommunicationTerminal& aCommunicationTerminal) {
  // A terminal of another class leaves the controls as they are.
  const auto* mqtt = dynamic_cast<const TCommunicationTerminalXMVMQTT*>(&aCommunicationTerminal);
  if (mqtt == nullptr) return;
  MQTTBrokerSettingsFrame->GetSettings(
      {mqtt->Host(), mqtt->Port(), mqtt->UseSSL(), mqtt->Username(), mqtt->Password()});
  TechNumberEdit->setText(QString::fromStdString(mqtt->TechNumber()));
  // Called directly because setText emits textChanged only when the text differs: loading a
  // terminal with the number already on show would give no signal from that field.
  RunGuarded([this] { TechNumberChangeTracking(); });
}

void TCommunicationTerminalXMVMQTTSettingsFrame::SetSettings(TCommunicationTerminal& aCommunicationTerminal) {
  // Read outside the cast, because the broker values are kept for the next frame at the end even
  // when the terminal is of another class.
  const TMQTTCredentials broker = MQTTBrokerSettingsFrame->SetSettings();
  if (auto* mqtt = dynamic_cast<TCommunicationTerminalXMVMQTT*>(&aCommunicationTerminal)) {
    mqtt->SetHost(broker.Host);
    mqtt->SetPort(broker.Port);
    mqtt->SetUseSSL(broker.SSL);
    mqtt->SetUsername(broker.Username);
    mqtt->SetPassword(broker.Password);
    mqtt->SetTechNumber(TechNumberEdit->text().toStdString());
  }
  LastMQTTBrokerSettings() = broker;
}

void TCommunicationTerminalXMVMQTTSettingsFrame::ApplyRestrictions(
    const TCommunicationTerminalClass&, const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  // The new set of taken numbers changes no control, so the mark has to be recomputed by hand.
  FRestrictedTechNumbers = MQTTRestrictions(aHelper);
  RunGuarded([this] { TechNumberChangeTracking(); });
}

void TCommunicationTerminalXMVMQTTSettingsFrame::ApplyRestrictions(
    const TCommunicationTerminal& aCommunicationTerminal, const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  FRestrictedTechNumbers = MQTTRestrictions(aHelper, &aCommunicationTerminal);
  RunGuarded([this] { TechNumberChangeTracking(); });
}

void TCommunicationTerminalXMVMQTTSettingsFrame::AdjustForMultiple() {
  // The flag makes TechNumberChangeTracking return at once. Otherwise the next broker edit would
  // replace the scan topic set below with one made from the hidden number field, and could bring
  // the hint label back.
  FMultiple = true;
  TechNumberLabel->hide();
  TechNumberEdit->hide();
  DevicesListSpeedButton->hide();
  TechNumberExistsHintLabel->hide();
  TopicFilterEdit->setText(MQTTScanTopicFilter);
}

TControlState TCommunicationTerminalXMVMQTTSettingsFrame::SettingsState() {
  // The host is trimmed for this test, so one made of spaces counts as empty.
  const TControlState host = ControlState(!MQTTBrokerSettingsFrame->HostEdit->text().trimmed().isEmpty(),
                                          FillInReason(MQTTBrokerSettingsFrame->HostLabel->text().toStdString()));
  return FMultiple ? host : AllOf({host, TechNumberState(TechNumberEdit->text().toStdString())});
}

void TCommunicationTerminalXMVMQTTSettingsFrame::TechNumberChangeTracking() {
  if (FMultiple) return;
  const std::string number = TechNumberEdit->text().toStdString();
  const TMQTTCredentials broker = MQTTBrokerSettingsFrame->SetSettings();
  // A number is taken only together with its broker: the lookup pairs it with a key of host, port,
  // user and password, so the same number under another key is no clash. The key must be built
  // just as for the entries in FRestrictedTechNumbers, or no match would be found.
  const std::string key = MQTTConnectionKey(broker.Host, MQTTBrokerSettingsFrame->PortSpinBox->text().toStdString(),
                                            broker.Username, broker.Password);
  const TValueMark mark = TechNumberMark(number, FRestrictedTechNumbers.Contains(key, number));
  ShowMark(mark, {TechNumberEdit}, TechNumberExistsHintLabel);
  // The topic field is read-only and follows from the number; SetSettings does not store it.
  TopicFilterEdit->setText(QString::fromStdString(MQTTTopicFilterText(number)));
}

void TCommunicationTerminalXMVMQTTSettingsFrame::DevicesListSpeedButtonClick() {
  // The search object is a member, so it stays alive after this method returns. The picked number
  // is put in with setText, and the textChanged signal then updates the mark and topic just as for
  // typed text.
  FindMQTTDevices(FSearch, MQTTBrokerSettingsFrame->SetSettings(), [this](const std::string& aTechNumber) {
    TechNumberEdit->setText(QString::fromStdString(aTechNumber));
  });
}

// Pairs the address of each string declared above with its English text; a string added there
// needs its line here.
void RegisterCommunicationTerminalXMVMQTTSettingsFrameTexts() {
  AddEnglishResourceStrings({{&SXMVMQTTTechNumber, "Device technological number"},
                             {&SXMVMQTTTechNumberHint, "Eight-digit number from the barcode sticker"},
                             {&SXMVMQTTDevicesList, "MQTT-broker device list"},
                             {&SXMVMQTTTopicFilter, "Topic filter"},
                             {&SXMVMQTTTechNumberExists, "A device with this technology number already exists"}});
}

}  // namespace km
