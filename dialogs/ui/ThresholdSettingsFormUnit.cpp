/*
 * Edits one threshold in a modal dialog. ShowThresholdSettingsForm first fits the form to the
 * threshold with ApplyRestrictions, then loads the values with GetSettings, and after OK writes
 * them back with SetSettings. The first two must stay in that order, because the value box rounds
 * to the decimals it has at the time. FRestrictions is kept so that the value label survives a
 * change of language.
 */
#include "dialogs/ui/ThresholdSettingsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>

#include <limits>

namespace km {

namespace {

KM_RESOURCESTRING(SThresholdSettingsCaption, "Настройки порогового значения");
KM_RESOURCESTRING(SThresholdActive, "Активен");
KM_RESOURCESTRING(SThresholdSignificance, "Значимость");
KM_RESOURCESTRING(SThresholdDirection, "Направление");
KM_RESOURCESTRING(SThresholdSignificanceLow, "Низкая");
KM_RESOURCESTRING(SThresholdSignificanceMedium, "Средняя");
KM_RESOURCESTRING(SThresholdSignificanceHigh, "Высокая");
KM_RESOURCESTRING(SThresholdBelow, "Пренижение");
KM_RESOURCESTRING(SThresholdAbove, "Превышение");

// Fills the items again keeping the selection (the language may have changed).
void SetItems(QComboBox* aComboBox, std::initializer_list<const TResourceString*> aTexts) {
  // Read first because clear() resets it to -1. With the third item chosen, 2 is saved and set
  // again after the refill; on the first fill the saved -1 becomes 0, so an item is always chosen.
  const int selected = aComboBox->currentIndex();
  aComboBox->clear();
  for (const TResourceString* text : aTexts) aComboBox->addItem(Q(*text));
  aComboBox->setCurrentIndex(selected < 0 ? 0 : selected);
}

}  // namespace

TThresholdSettingsForm::TThresholdSettingsForm(QWidget* aParent) : TOkCancelDialog(aParent) {
  setObjectName("TThresholdSettingsForm");
  auto* grid = new QGridLayout(Body());
  grid->setContentsMargins(0, 0, 0, 0);
  ActiveCheckBox = new QCheckBox(Body());
  SignificanceLabel = new QLabel(Body());
  SignificanceComboBox = new QComboBox(Body());
  DirectionLabel = new QLabel(Body());
  DirectionComboBox = new QComboBox(Body());
  NumericValueLabel = new QLabel(Body());
  NumericValueSpinBox = new QDoubleSpinBox(Body());
  // The default range of a QDoubleSpinBox is 0 to 99.99, and setValue would silently clamp
  // negative or larger thresholds to it.
  NumericValueSpinBox->setRange(std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max());
  NumericValueSpinBox->setDecimals(6);
  grid->addWidget(ActiveCheckBox, 0, 0, 1, 2);
  grid->addWidget(SignificanceLabel, 1, 0);
  grid->addWidget(SignificanceComboBox, 1, 1);
  grid->addWidget(DirectionLabel, 2, 0);
  grid->addWidget(DirectionComboBox, 2, 1);
  grid->addWidget(NumericValueLabel, 3, 0);
  grid->addWidget(NumericValueSpinBox, 3, 1);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(4, 1);
  // Shown only for thresholds with a direction.
  for (QWidget* widget : {static_cast<QWidget*>(DirectionLabel), static_cast<QWidget*>(DirectionComboBox),
                          static_cast<QWidget*>(NumericValueLabel), static_cast<QWidget*>(NumericValueSpinBox)})
    widget->setVisible(false);
  // Set before RetranslateUi, which reads it for the caption of the value box.
  FRestrictions.ValueLabel = LoadResString(SThresholdValue);
  RetranslateUi();
  connect(ActiveCheckBox, &QCheckBox::toggled, this, [this] { UpdateControls(); });
  setMinimumWidth(380);
  // The check box starts unticked and has emitted nothing so far, so the dependent controls get
  // their first state here.
  UpdateControls();
}

void TThresholdSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(SThresholdSettingsCaption));
  SetAccessibleText(ActiveCheckBox, Q(SThresholdActive));
  SetAccessibleCaption(SignificanceLabel, SignificanceComboBox, Q(SThresholdSignificance));
  SetAccessibleCaption(DirectionLabel, DirectionComboBox, Q(SThresholdDirection));
  // The order of the texts is part of the data: GetSettings and SetSettings convert between enum
  // value and index with a plain cast, so a new or moved item must match TSignificance, and
  // likewise TDirection below.
  SetItems(SignificanceComboBox,
           {&SThresholdSignificanceLow, &SThresholdSignificanceMedium, &SThresholdSignificanceHigh});
  SetItems(DirectionComboBox, {&SThresholdBelow, &SThresholdAbove});
  // Taken from FRestrictions rather than a fixed string, so a retranslation does not replace the
  // label that ApplyRestrictions chose.
  SetAccessibleCaption(NumericValueLabel, NumericValueSpinBox, AsWritten(FRestrictions.ValueLabel));
}

void TThresholdSettingsForm::ApplyRestrictions(const TThreshold& aThreshold) {
  FRestrictions = ThresholdRestrictions(aThreshold);
  // These four go together: a threshold that is not numeric leaves just the activity and the
  // significance on the form.
  for (QWidget* widget : {static_cast<QWidget*>(DirectionLabel), static_cast<QWidget*>(DirectionComboBox),
                          static_cast<QWidget*>(NumericValueLabel), static_cast<QWidget*>(NumericValueSpinBox)})
    widget->setVisible(FRestrictions.Numeric);
  // Also rounds whatever value the box holds. With 1 decimal, 2.37 becomes 2.4, and that is what
  // SetSettings would read back.
  NumericValueSpinBox->setDecimals(FRestrictions.Decimals);
  SetAccessibleCaption(NumericValueLabel, NumericValueSpinBox, AsWritten(FRestrictions.ValueLabel));
}

void TThresholdSettingsForm::GetSettings(const TThreshold& aThreshold) {
  const TThresholdSettings settings = GetThresholdSettings(aThreshold);
  ActiveCheckBox->setChecked(settings.Active);
  // The enum's number is the row to select: a significance of 2 picks the third item, High. The
  // combo boxes must already be filled, which the constructor has done.
  SignificanceComboBox->setCurrentIndex(static_cast<int>(settings.Significance));
  DirectionComboBox->setCurrentIndex(static_cast<int>(settings.Direction));
  NumericValueSpinBox->setValue(settings.Value);
  // Called explicitly since loading an active flag equal to the box's present state emits no
  // toggled signal.
  UpdateControls();
}

// Reads all four values even when direction and number are hidden; the hidden controls then still
// hold what GetSettings put there.
void TThresholdSettingsForm::SetSettings(TThreshold& aThreshold) const {
  TThresholdSettings settings;
  settings.Active = ActiveCheckBox->isChecked();
  settings.Significance = static_cast<TThreshold::TSignificance>(SignificanceComboBox->currentIndex());
  settings.Direction = static_cast<TNumericThreshold::TDirection>(DirectionComboBox->currentIndex());
  settings.Value = NumericValueSpinBox->value();
  SetThresholdSettings(aThreshold, settings);
}

// The reason for the disabled state quotes the check box's caption, so the constructor calls
// RetranslateUi before this.
void TThresholdSettingsForm::UpdateControls() {
  ApplyControlState({SignificanceLabel, SignificanceComboBox, DirectionLabel, DirectionComboBox, NumericValueLabel,
                     NumericValueSpinBox},
                    ControlState(ActiveCheckBox->isChecked(), TickReason(ActiveCheckBox->text().toStdString())));
}

bool ShowThresholdSettingsForm(TThreshold& aThreshold) {
  TThresholdSettingsForm form(QApplication::activeWindow());
  form.ApplyRestrictions(aThreshold);
  form.GetSettings(aThreshold);
  if (form.exec() != QDialog::Accepted) return false;
  form.SetSettings(aThreshold);
  return true;
}

// SThresholdValue, the default value label, is not defined in this file and so is not among these
// strings.
void RegisterThresholdSettingsFormTexts() {
  AddEnglishResourceStrings({{&SThresholdSettingsCaption, "Threshold settings"},
                             {&SThresholdActive, "Active"},
                             {&SThresholdSignificance, "Significance"},
                             {&SThresholdDirection, "Direction"},
                             {&SThresholdSignificanceLow, "Low"},
                             {&SThresholdSignificanceMedium, "Medium"},
                             {&SThresholdSignificanceHigh, "High"},
                             {&SThresholdBelow, "Below"},
                             {&SThresholdAbove, "Above"}});
}

}  // namespace km
