#include "dialogs/ui/WebServerSettingsFormUnit.h"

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

QString Q(const TResourceString& aText) { return QString::fromStdString(LoadResString(aText)); }

}  // namespace

void SetSpinBoxTextColor(QSpinBox* aSpinBox, uint32_t aColor) {
  QPalette palette = aSpinBox->palette();
  palette.setColor(QPalette::Text, QColor::fromRgba(aColor));
  aSpinBox->setPalette(palette);
}

TWebServerSettingsForm::TWebServerSettingsForm(QWidget* aParent) : TOkCancelDialog(aParent) {
  setObjectName("TWebServerSettingsForm");
  auto* layout = new QGridLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  ActiveCheckBox = new QCheckBox(Body());
  layout->addWidget(ActiveCheckBox, 0, 0, 1, 2);
  PortLabel = new QLabel(Body());
  layout->addWidget(PortLabel, 1, 0);
  PortSpinBox = new QSpinBox(Body());
  PortSpinBox->setRange(1, 65535);
  PortSpinBox->setValue(TWebServer::DefaultPort);
  layout->addWidget(PortSpinBox, 1, 1);
  layout->setColumnStretch(1, 1);
  layout->setRowStretch(2, 1);
  TWebServerSettingsForm::RetranslateUi();
  setMinimumWidth(300);

  connect(ActiveCheckBox, &QCheckBox::toggled, this, [this] { UpdateState(); });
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
  UpdateState();
}

void TWebServerSettingsForm::SetSettings(TWebServer& aServer) const {
  const bool active = ActiveCheckBox->isChecked();
  aServer.SetShouldBeActive(active);
  aServer.SetPort(static_cast<uint16_t>(PortSpinBox->value()));
  // A new port takes effect at once.
  if (active)
    aServer.Activate();
  else
    aServer.Deactivate();
}

void TWebServerSettingsForm::UpdateState() {
  const TWebServerSettingsState state =
      WebServerSettingsState(ActiveCheckBox->isChecked(), PortSpinBox->findChild<QLineEdit*>()->text().toStdString());
  PortLabel->setEnabled(state.PortEnabled);
  PortSpinBox->setEnabled(state.PortEnabled);
  SetSpinBoxTextColor(PortSpinBox, state.PortColor);
  OKButton->setEnabled(state.OKEnabled);
}

bool ShowWebServerSettingsForm(TWebServer& aServer) {
  TWebServerSettingsForm form(QApplication::activeWindow());
  form.GetSettings(aServer);
  if (form.exec() != QDialog::Accepted) return false;
  form.SetSettings(aServer);
  return true;
}

void RegisterWebServerSettingsFormTexts() {
  AddEnglishResourceStrings(
      {{&SWebServerSettingsCaption, "Web server settings"}, {&SWebServerActive, "Active"}, {&SWebServerPort, "Port"}});
}

}  // namespace km
