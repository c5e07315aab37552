/*
 * Edits the connection to an OPC server: host, class id and optional private-security credentials.
 * The editors hold the state until SetSettings writes it to a terminal, and both buttons work from
 * the editors too, so a server can be looked up and checked before anything is saved.
 * UpdateControls derives the enabled and visible states from the editors; it runs on construction,
 * after loading, on edits and on idle. Only the class id decides whether the settings are
 * accepted.
 */
#include "dialogs/ui/CommunicationTerminalOPCSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalOPCUnit.h"
#include "dialogs/CommunicationTerminalRemoteSettingsModelUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SOPCHost, "IP-адрес/имя хоста");
KM_RESOURCESTRING(SOPCHostHint, "Если OPC-сервер расположен на другом компьютере, укажите его адрес или имя");
KM_RESOURCESTRING(SOPCUnsecureConnection, "Данные будут переданы по сети в незащищённом виде!");
KM_RESOURCESTRING(SOPCClassID, "CLSID OPC-сервера");
KM_RESOURCESTRING(SOPCClassIDHint, "GUID OPC-сервера (в фигурных скобках {})");
KM_RESOURCESTRING(SOPCStatusHint, "Проверить состояние OPC-сервера");
KM_RESOURCESTRING(SOPCUsePrivateSecurity, "Использовать интерфейс IOPCSecurityPrivate");
KM_RESOURCESTRING(SOPCUsername, "Имя пользователя");
KM_RESOURCESTRING(SOPCPassword, "Пароль");
KM_RESOURCESTRING(SOPCEnterClassIDReason, "Введите CLSID OPC-сервера в фигурных скобках {}");

// The separator goes in front of a line once the text is non-empty, so there is none at the end:
// "a" and "b" give "a\r\nb", and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& aLines) {
  std::string text;
  for (const std::string& line : aLines) text += (text.empty() ? "" : "\r\n") + line;
  return text;
}

}  // namespace

TCommunicationTerminalOPCSettingsFrame::TCommunicationTerminalOPCSettingsFrame(QWidget* aParent)
    : TCommunicationTerminalSettingsFrameWidget(aParent) {
  setObjectName("TCommunicationTerminalOPCSettingsFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  RemoteHostLabel = new QLabel(this);
  layout->addWidget(RemoteHostLabel);
  HostEdit = new QLineEdit(this);
  layout->addWidget(HostEdit);
  UnsecureConnectionWarningLabel = NewHintLabel(this, QColor::fromRgba(MarkRed));
  layout->addWidget(UnsecureConnectionWarningLabel);
  auto* classRow = new QHBoxLayout;
  ProgIDLabel = new QLabel(this);
  classRow->addWidget(ProgIDLabel, 1);
  ListOPCServerButton = new QPushButton(this);
  classRow->addWidget(ListOPCServerButton);
  layout->addLayout(classRow);
  auto* classIDRow = new QHBoxLayout;
  ClassIDEdit = new QLineEdit(this);
  classIDRow->addWidget(ClassIDEdit, 1);
  GetOPCServerStatusButton = new QToolButton(this);
  GetOPCServerStatusButton->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
  classIDRow->addWidget(GetOPCServerStatusButton);
  layout->addLayout(classIDRow);
  UsePrivateSecurityCheckBox = new QCheckBox(this);
  layout->addWidget(UsePrivateSecurityCheckBox);
  UsernameLabel = new QLabel(this);
  layout->addWidget(UsernameLabel);
  UsernameEdit = new QLineEdit(this);
  layout->addWidget(UsernameEdit);
  PasswordLabel = new QLabel(this);
  layout->addWidget(PasswordLabel);
  PasswordEdit = new QLineEdit(this);
  PasswordEdit->setEchoMode(QLineEdit::Password);
  layout->addWidget(PasswordEdit);
  layout->addStretch(1);
  RetranslateUi();
  // Has to follow RetranslateUi, because the reason shown for disabled credentials is built from
  // the check box's caption.
  UpdateControls();
  // The dependent controls are brought up to date before the listener is told, so it sees a
  // consistent frame.
  auto changed = [this] {
    UpdateControls();
    SettingsChanged();
  };
  connect(HostEdit, &QLineEdit::textChanged, this, changed);
  connect(ClassIDEdit, &QLineEdit::textChanged, this, changed);
  connect(UsePrivateSecurityCheckBox, &QCheckBox::toggled, this, changed);
  connect(ListOPCServerButton, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { ListOPCServerButtonClick(); }); });
  connect(GetOPCServerStatusButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { GetOPCServerStatusButtonClick(); }); });
}

void TCommunicationTerminalOPCSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(RemoteHostLabel, HostEdit, Q(SOPCHost));
  HostEdit->setToolTip(Q(SOPCHostHint));
  UnsecureConnectionWarningLabel->setText(Q(SOPCUnsecureConnection));
  SetAccessibleCaption(ProgIDLabel, ClassIDEdit, Q(SOPCClassID));
  ClassIDEdit->setToolTip(Q(SOPCClassIDHint));
  SetAccessibleText(ListOPCServerButton, Q(SOPCServerList));
  SetAccessibleHint(GetOPCServerStatusButton, Q(SOPCStatusHint));
  SetAccessibleText(UsePrivateSecurityCheckBox, Q(SOPCUsePrivateSecurity));
  SetAccessibleCaption(UsernameLabel, UsernameEdit, Q(SOPCUsername));
  SetAccessibleCaption(PasswordLabel, PasswordEdit, Q(SOPCPassword));
}

void TCommunicationTerminalOPCSettingsFrame::GetSettings(const TCommunicationTerminal& aCommunicationTerminal) {
  const auto* opc = dynamic_cast<const TCommunicationTerminalOPC*>(&aCommunicationTerminal);
  // A terminal of another type leaves the editors as they are; the host frame offers the same
  // terminal to each of its frames.
  if (opc == nullptr) return;
  HostEdit->setText(QString::fromStdString(opc->Host()));
  ClassIDEdit->setText(QString::fromStdString(opc->ClassID().ToString()));
  UsePrivateSecurityCheckBox->setChecked(opc->UsePrivateSecurity());
  UsernameEdit->setText(QString::fromStdString(opc->Username()));
  PasswordEdit->setText(QString::fromStdString(opc->Password()));
  // Qt signals a change only when a value really differs, so loading values equal to the current
  // ones would not reach the handler; this call covers that case.
  UpdateControls();
}

void TCommunicationTerminalOPCSettingsFrame::SetSettings(TCommunicationTerminal& aCommunicationTerminal) {
  auto* opc = dynamic_cast<TCommunicationTerminalOPC*>(&aCommunicationTerminal);
  if (opc == nullptr) return;
  opc->SetHost(HostEdit->text().toStdString());
  // Relies on the text being convertible. SettingsState demands this, and the dialog enables OK by
  // that state, so check it first when calling from elsewhere.
  opc->SetClassID(StringToGUID(ClassIDEdit->text().toStdString()));
  opc->SetUsePrivateSecurity(UsePrivateSecurityCheckBox->isChecked());
  // The credentials are written even when the box is unticked, so switching private security off
  // does not discard what was typed.
  opc->SetUsername(UsernameEdit->text().toStdString());
  opc->SetPassword(PasswordEdit->text().toStdString());
}

void TCommunicationTerminalOPCSettingsFrame::UpdateControls() {
  // The four credential controls share one state: usable while the box is ticked, otherwise
  // disabled with a reason that names the box by its current caption.
  ApplyControlState({UsernameLabel, UsernameEdit, PasswordLabel, PasswordEdit},
                    ControlState(UsePrivateSecurityCheckBox->isChecked(),
                                 TickReason(UsePrivateSecurityCheckBox->text().toStdString())));
  // The warning concerns data sent over the network, so it appears as soon as a host is entered
  // and goes when the field is emptied.
  UnsecureConnectionWarningLabel->setVisible(!HostEdit->text().isEmpty());
}

void TCommunicationTerminalOPCSettingsFrame::OnIdle(bool& aDone) {
  // Repeating the update on idle also refreshes the disabled reason after a language change, since
  // that text is composed from the translated caption.
  UpdateControls();
  aDone = true;
}

TControlState TCommunicationTerminalOPCSettingsFrame::SettingsState() {
  // An empty field fails at once without a conversion attempt; other text must convert to a GUID.
  // Host and credentials are not examined, so they cannot block acceptance.
  return ControlState(!ClassIDEdit->text().isEmpty() && TryStringToGUID(ClassIDEdit->text().toStdString()).has_value(),
                      SOPCEnterClassIDReason);
}

void TCommunicationTerminalOPCSettingsFrame::ListOPCServerButtonClick() {
  // The rows are kept in a local for the whole pick, because the chosen index refers to exactly
  // this list.
  const auto rows = OPCServerRows(HostEdit->text().toStdString());
  // Starts as no selection, so a dialog accepted without a chosen row is caught by the range check
  // below.
  int row = -1;
  if (!UserDialogs().SelectStringGridRow(LoadResString(SOPCServerList), OPCServerHeaders(), rows, row)) return;
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  // The third column of a row holds the class id. Setting the text triggers the change handler, so
  // validation follows the pick without a further call.
  ClassIDEdit->setText(QString::fromStdString(rows[static_cast<size_t>(row)][2]));
}

void TCommunicationTerminalOPCSettingsFrame::GetOPCServerStatusButtonClick() {
  // Takes the values from the editors and not from a terminal, so the answer describes what is on
  // screen, including edits not yet accepted.
  const TOPCServerStatus status = ReadOPCServerStatus(
      HostEdit->text().toStdString(), ClassIDEdit->text().toStdString(), UsePrivateSecurityCheckBox->isChecked(),
      UsernameEdit->text().toStdString(), PasswordEdit->text().toStdString());
  UserDialogs().ShowMemo(LoadResString(SOPCServerStatus), Joined(OPCServerStatusLines(status)));
}

// Pairs each string of this unit with its English text by address. The captions of the server list
// and the status window are declared elsewhere and are not registered here.
void RegisterCommunicationTerminalOPCSettingsFrameTexts() {
  AddEnglishResourceStrings(
      {{&SOPCEnterClassIDReason, "Enter the OPC server's CLSID in braces {}"},
       {&SOPCHost, "IP-address/hostname"},
       {&SOPCHostHint, "If the OPC server is located on another computer, specify its IP-address or hostname"},
       {&SOPCUnsecureConnection, "Connection is not secured!"},
       {&SOPCClassID, "OPC server CLSID"},
       {&SOPCClassIDHint, "OPC server GUID (in braces {})"},
       {&SOPCStatusHint, "Check OPC server"},
       {&SOPCUsePrivateSecurity, "Use IOPCSecurityPrivate interface"},
       {&SOPCUsername, "Username"},
       {&SOPCPassword, "Password"}});
}

}  // namespace km
