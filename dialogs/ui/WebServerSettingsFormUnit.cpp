/*
 * Edits a web server's active flag and port in a modal dialog. GetSettings copies them from the
 * server into the controls, and UpdateState re-evaluates the controls after each change of the
 * check box or the port text. Only SetSettings, reached on OK, writes to the server and then
 * starts or stops it. The spin box colouring and the grid of controls are free functions so that
 * another dialog can use them.
 */
#include "dialogs/ui/WebServerSettingsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/ServerSettingsModelUnit.h"
#include "servers/WebServerUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace km {

namespace {

KM_RESOURCESTRING(SWebServerSettingsCaption, "Настройки веб-сервера");
KM_RESOURCESTRING(SWebServerActive, "Активен");
KM_RESOURCESTRING(SWebServerPort, "Порт");

}  // namespace

// Changes a copy of the box's own palette, so its other colours stay. No colour group is given, so
// the colour also applies while the box is disabled.
void SetSpinBoxTextColor(QSpinBox* aSpinBox, uint32_t aColor) {
  QPalette palette = aSpinBox->palette();
  palette.setColor(QPalette::Text, QColor::fromRgba(aColor));
  aSpinBox->setPalette(palette);
}

// Installs the grid on aBody, which must not have a layout yet. The three pointers are outputs,
// and aBody owns the widgets.
QGridLayout* CreateActivePortControls(QWidget* aBody, QCheckBox*& aActive, QLabel*& aPortLabel, QSpinBox*& aPortBox,
                                      int aMinimumPort, int aPort) {
  auto* layout = new QGridLayout(aBody);
  layout->setContentsMargins(0, 0, 0, 0);
  aActive = new QCheckBox(aBody);
  layout->addWidget(aActive, 0, 0, 1, 2);
  aPortLabel = new QLabel(aBody);
  layout->addWidget(aPortLabel, 1, 0);
  aPortBox = new QSpinBox(aBody);
  // The range has to be set before the value: a new QSpinBox stops at 99, so a port such as 8080
  // would be cut to 99.
  aPortBox->setRange(aMinimumPort, 65535);
  aPortBox->setValue(aPort);
  layout->addWidget(aPortBox, 1, 1);
  layout->setColumnStretch(1, 1);
  return layout;
}

TWebServerSettingsForm::TWebServerSettingsForm(QWidget* aParent) : TOkCancelDialog(aParent) {
  setObjectName("TWebServerSettingsForm");
  QGridLayout* layout =
      CreateActivePortControls(Body(), ActiveCheckBox, PortLabel, PortSpinBox, 1, TWebServer::DefaultPort);
  // The empty row 2 takes the spare height and keeps the controls at the top.
  layout->setRowStretch(2, 1);
  TWebServerSettingsForm::RetranslateUi();
  setMinimumWidth(300);

  connect(ActiveCheckBox, &QCheckBox::toggled, this, [this] { UpdateState(); });
  // Follows the text of the inner line edit rather than the value, because clearing the box
  // changes the text but not value().
  connect(PortSpinBox->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, [this] { UpdateState(); });
  // Leaving a cleared box puts the last value back without a text change.
  connect(PortSpinBox, &QSpinBox::editingFinished, this, [this] { UpdateState(); });
  UpdateState();
}

void TWebServerSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(SWebServerSettingsCaption));
  SetAccessibleText(ActiveCheckBox, Q(SWebServerActive));
  SetAccessibleCaption(PortLabel, PortSpinBox, Q(SWebServerPort));
}

void TWebServerSettingsForm::GetSettings(const TWebServer& aServer) {
  ActiveCheckBox->setChecked(aServer.ShouldBeActive());
  PortSpinBox->setValue(aServer.Port());
  // Called explicitly because the signals fire only on a real change; a server matching what the
  // controls already show would raise none.
  UpdateState();
}

void TWebServerSettingsForm::SetSettings(TWebServer& aServer) const {
  const bool active = ActiveCheckBox->isChecked();
  aServer.SetShouldBeActive(active);
  // The spin box keeps the value within 1 to 65535, so the cast to 16 bits loses nothing. The port
  // is stored before Activate so that the server starts with it.
  aServer.SetPort(static_cast<uint16_t>(PortSpinBox->value()));
  // A new port takes effect at once.
  if (active)
    aServer.Activate();
  else
    aServer.Deactivate();
}

// Passes the port as typed, since value() still returns the last number when the box is empty. The
// result carries the state of the port controls, the text colour and the state of OK.
void TWebServerSettingsForm::UpdateState() {
  const TWebServerSettingsState state =
      WebServerSettingsState(ActiveCheckBox->isChecked(), PortSpinBox->findChild<QLineEdit*>()->text().toStdString(),
                             ActiveCheckBox->text().toStdString());
  ApplyControlState({PortLabel, PortSpinBox}, state.Port);
  SetSpinBoxTextColor(PortSpinBox, state.PortColor);
  ApplyControlState(OKButton, state.OK);
}

// The controls are filled before the dialog opens, and a cancel returns before SetSettings,
// leaving the server as it was.
bool ShowWebServerSettingsForm(TWebServer& aServer) {
  TWebServerSettingsForm form(QApplication::activeWindow());
  form.GetSettings(aServer);
  if (form.exec() != QDialog::Accepted) return false;
  form.SetSettings(aServer);
  return true;
}

// Each English text is tied to its string by address, so the entries must name the string objects
// declared above.
void RegisterWebServerSettingsFormTexts() {
  AddEnglishResourceStrings(
      {{&SWebServerSettingsCaption, "Web server settings"}, {&SWebServerActive, "Active"}, {&SWebServerPort, "Port"}});
}

}  // namespace km
