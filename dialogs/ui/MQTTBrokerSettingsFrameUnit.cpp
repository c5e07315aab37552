/*
 * Shows one set of broker credentials for editing and runs a connection test on whatever the
 * controls hold at that moment. GetSettings fills the controls from a credentials record and
 * SetSettings reads them back into a new one, so the controls are the working copy and no second
 * one is kept in step. An edit of a value reaches the owner through OnChanged, which may be left
 * empty. Captions are set apart from construction, in RetranslateUi, which runs once at the end of
 * the building and again on each language change.
 */
#include "dialogs/ui/MQTTBrokerSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/CommunicationTerminalRemoteSettingsModelUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/CommonFormsUnit.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

namespace km {

namespace {

// The reveal mark the program's other masked edits show beside them, drawn as the button's icon so
// that the button keeps its hint as its name.
QIcon RevealIcon(const QWidget& aButton) {
  QPixmap pixmap(16, 16);
  // A new pixmap holds undefined pixels, so without this fill the mark would be drawn over noise.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(aButton.font());
  painter.setPen(aButton.palette().color(QPalette::ButtonText));
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUtf8("\u25C9"));
  return QIcon(pixmap);
}

// These are the Russian texts; the English ones are attached in
// RegisterMQTTBrokerSettingsFrameTexts at the end, so a new string needs an entry in both places.
KM_RESOURCESTRING(SMQTTBrokerHost, "IP-адрес/имя хоста");
KM_RESOURCESTRING(SMQTTBrokerPort, "Порт");
KM_RESOURCESTRING(SMQTTBrokerUseSSL, "Использовать SSL");
KM_RESOURCESTRING(SMQTTBrokerUsername, "Имя пользователя");
KM_RESOURCESTRING(SMQTTBrokerPassword, "Пароль");
KM_RESOURCESTRING(SMQTTBrokerShowPassword, "Показать пароль");
KM_RESOURCESTRING(SMQTTBrokerConnect, "Проверить связь с сервером");

}  // namespace

TMQTTBrokerSettingsFrame::TMQTTBrokerSettingsFrame(QWidget* aParent) : QWidget(aParent) {
  setObjectName("TMQTTBrokerSettingsFrame");
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  HostLabel = new QLabel(this);
  layout->addWidget(HostLabel, 0, 0);
  HostEdit = new QLineEdit(this);
  layout->addWidget(HostEdit, 1, 0);
  PortLabel = new QLabel(this);
  layout->addWidget(PortLabel, 0, 1);
  PortSpinBox = new QSpinBox(this);
  // With 1 to 65535 the spin box cannot yield port 0, and each value fits the 16-bit field that
  // SetSettings casts to. A stored port of 0 would be shown, and read back, as 1.
  PortSpinBox->setRange(1, 65535);
  PortSpinBox->setValue(TCommunicationTerminalXMVMQTT::DefaultPort);
  layout->addWidget(PortSpinBox, 1, 1);
  UseSSLCheckBox = new QCheckBox(this);
  layout->addWidget(UseSSLCheckBox, 2, 0, 1, 2);
  UsernameLabel = new QLabel(this);
  layout->addWidget(UsernameLabel, 3, 0, 1, 2);
  UsernameEdit = new QLineEdit(this);
  layout->addWidget(UsernameEdit, 4, 0, 1, 2);
  PasswordLabel = new QLabel(this);
  layout->addWidget(PasswordLabel, 5, 0, 1, 2);
  // The row is created without a parent; addLayout below hands it to the grid, which then owns it.
  auto* passwordRow = new QHBoxLayout;
  PasswordEdit = new QLineEdit(this);
  // Has to agree with the reveal button, which starts unchecked: toggled is emitted only on a
  // change, so nothing would mask the text before the first click.
  PasswordEdit->setEchoMode(QLineEdit::Password);
  passwordRow->addWidget(PasswordEdit, 1);
  ShowPasswordButton = new QToolButton(this);
  ShowPasswordButton->setCheckable(true);
  ShowPasswordButton->setIcon(RevealIcon(*ShowPasswordButton));
  passwordRow->addWidget(ShowPasswordButton);
  layout->addLayout(passwordRow, 6, 0, 1, 2);
  ConnectToBrokerButton = new QPushButton(this);
  layout->addWidget(ConnectToBrokerButton, 7, 0, 1, 2);
  layout->setColumnStretch(0, 1);
  // Touches each label and control, so it must stay below the creation of the last of them.
  RetranslateUi();
  // OnChanged is looked up at the moment of the change, so the owner can set it after construction
  // or leave it empty.
  auto changed = [this] {
    if (OnChanged) OnChanged();
  };
  connect(HostEdit, &QLineEdit::textChanged, this, changed);
  connect(PortSpinBox, &QSpinBox::textChanged, this, changed);
  connect(UseSSLCheckBox, &QCheckBox::toggled, this, changed);
  connect(UsernameEdit, &QLineEdit::textChanged, this, changed);
  connect(PasswordEdit, &QLineEdit::textChanged, this, changed);
  connect(ShowPasswordButton, &QToolButton::toggled, this,
          [this](bool aShown) { PasswordEdit->setEchoMode(aShown ? QLineEdit::Normal : QLineEdit::Password); });
  connect(ConnectToBrokerButton, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { ConnectToBrokerButtonClick(); }); });
}

void TMQTTBrokerSettingsFrame::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(aEvent);
}

void TMQTTBrokerSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(HostLabel, HostEdit, Q(SMQTTBrokerHost));
  SetAccessibleCaption(PortLabel, PortSpinBox, Q(SMQTTBrokerPort));
  SetAccessibleText(UseSSLCheckBox, Q(SMQTTBrokerUseSSL));
  SetAccessibleCaption(UsernameLabel, UsernameEdit, Q(SMQTTBrokerUsername));
  SetAccessibleCaption(PasswordLabel, PasswordEdit, Q(SMQTTBrokerPassword));
  SetAccessibleHint(ShowPasswordButton, Q(SMQTTBrokerShowPassword));
  SetAccessibleText(ConnectToBrokerButton, Q(SMQTTBrokerConnect));
}

// Fields are set one after another and each one that really changes fires OnChanged, so the
// callback can run several times while later fields still hold the old values.
void TMQTTBrokerSettingsFrame::GetSettings(const TMQTTCredentials& aBroker) {
  HostEdit->setText(QString::fromStdString(aBroker.Host));
  PortSpinBox->setValue(aBroker.Port);
  UseSSLCheckBox->setChecked(aBroker.SSL);
  UsernameEdit->setText(QString::fromStdString(aBroker.Username));
  PasswordEdit->setText(QString::fromStdString(aBroker.Password));
}

// Returns the texts exactly as typed, without trimming or checking them.
TMQTTCredentials TMQTTBrokerSettingsFrame::SetSettings() const {
  TMQTTCredentials broker;
  broker.Host = HostEdit->text().toStdString();
  broker.Port = static_cast<uint16_t>(PortSpinBox->value());
  broker.SSL = UseSSLCheckBox->isChecked();
  broker.Username = UsernameEdit->text().toStdString();
  broker.Password = PasswordEdit->text().toStdString();
  return broker;
}

void TMQTTBrokerSettingsFrame::ConnectToBrokerButtonClick() {
  // The log window is declared before the test, so the test is destroyed first on leaving the
  // function; the lambda below keeps a bare pointer to the memo and relies on this order.
  TMemoForm log(LoadResString(SMQTTConnectionLogCaption), "", false, window());
  QPlainTextEdit* memo = log.Memo;
  // Freed before the window: no line reaches it afterwards.
  TMQTTConnectionTest test(
      SetSettings(), [memo](const std::string& aLine) { memo->appendPlainText(QString::fromStdString(aLine)); },
      TLSCAFile);
  // exec() blocks until the window is closed, so the test has to be running before it. The
  // credentials were copied when the test was constructed, edits not yet confirmed with OK
  // included.
  test.Start();
  log.exec();
}

void RegisterMQTTBrokerSettingsFrameTexts() {
  // The addresses of the strings are the keys. The strings are local to this source file, so their
  // translations can be registered only from here.
  AddEnglishResourceStrings({{&SMQTTBrokerHost, "Host"},
                             {&SMQTTBrokerPort, "Port"},
                             {&SMQTTBrokerUseSSL, "Use SSL"},
                             {&SMQTTBrokerUsername, "Username"},
                             {&SMQTTBrokerPassword, "Password"},
                             {&SMQTTBrokerShowPassword, "Show password"},
                             {&SMQTTBrokerConnect, "Test connection"}});
}

}  // namespace km
