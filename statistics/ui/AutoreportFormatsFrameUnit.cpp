/*
 * Shows the export formats of a window kind as check boxes and copies their state from and to an
 * autoreport. The format list and the check box list are parallel: the constructor fills them in
 * the same order, and every later loop pairs them by index. The derived frames only fix the class
 * name and the kind, and a factory picks among them by the kind of the autoreport.
 */
#include "statistics/ui/AutoreportFormatsFrameUnit.h"

#include "base/LanguageManagerUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QVBoxLayout>

#include <algorithm>

namespace km {

namespace {

KM_RESOURCESTRING(SAutoreportFormats, "Форматы экспорта");

}  // namespace

// Takes its own copy of the kind's formats; a kind without any gives an empty group, which never
// validates.
TAutoreportFormatsFrame::TAutoreportFormatsFrame(const char* aClassName, TAttachableFrameKind aKind, QWidget* aParent)
    : QWidget(aParent), FKind(aKind), FFormats(AutoreportFormats(aKind)) {
  setObjectName(aClassName);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FormatsGroupBox = new QGroupBox(this);
  auto* boxes = new QVBoxLayout(FormatsGroupBox);
  boxes->setContentsMargins(4, 4, 4, 4);
  for (const TAutoreportFormatItem& format : FFormats) {
    auto* box = new QCheckBox(FormatsGroupBox);
    box->setObjectName(QString(format.Caption) + "CheckBox");
    boxes->addWidget(box);
    FCheckBoxes.push_back(box);
    // OnChange is read at the moment of the toggle, so the owner may set it after construction or
    // leave it empty.
    connect(box, &QCheckBox::toggled, this, [this] {
      if (OnChange) OnChange();
    });
  }
  layout->addWidget(FormatsGroupBox);
  RetranslateUi();
}

void TAutoreportFormatsFrame::RetranslateUi() {
  FormatsGroupBox->setTitle(QString::fromStdString(LoadResString(SAutoreportFormats)));
  // Format captions are not translated; only the group title depends on the language.
  for (size_t i = 0; i < FFormats.size(); ++i) SetAccessibleText(FCheckBoxes[i], FFormats[i].Caption);
}

void TAutoreportFormatsFrame::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(aEvent);
}

// An autoreport of another kind leaves the boxes as they were. Loading can call OnChange, once for
// each box whose state really changes.
void TAutoreportFormatsFrame::GetSettings(const TAutoreport& aAutoreport) {
  auto* autoreport = dynamic_cast<const TWindowAutoreport*>(&aAutoreport);
  if (!autoreport || autoreport->WindowKind() != FKind) return;
  for (size_t i = 0; i < FFormats.size(); ++i) FCheckBoxes[i]->setChecked(autoreport->SaveAs(FFormats[i].Format));
}

// Writes every format, unchecked ones as false, so earlier choices do not survive. An autoreport
// of another kind is left unchanged.
void TAutoreportFormatsFrame::SetSettings(TAutoreport& aAutoreport) const {
  auto* autoreport = dynamic_cast<TWindowAutoreport*>(&aAutoreport);
  if (!autoreport || autoreport->WindowKind() != FKind) return;
  for (size_t i = 0; i < FFormats.size(); ++i) autoreport->SetSaveAs(FFormats[i].Format, FCheckBoxes[i]->isChecked());
}

// At least one format must be checked.
bool TAutoreportFormatsFrame::ValidateSettings() const {
  return std::ranges::any_of(FCheckBoxes, [](const QCheckBox* aBox) { return aBox->isChecked(); });
}

QCheckBox* TAutoreportFormatsFrame::FormatCheckBox(TAutoreportFormat aFormat) const {
  for (size_t i = 0; i < FFormats.size(); ++i)
    if (FFormats[i].Format == aFormat) return FCheckBoxes[i];
  return nullptr;
}

TChartStatisticAutoreportSettingsFrame::TChartStatisticAutoreportSettingsFrame(QWidget* aParent)
    : TAutoreportFormatsFrame("TChartStatisticAutoreportSettingsFrame", TAttachableFrameKind::ChartStatistic, aParent) {
}
TGridStatisticAutoreportSettingsFrame::TGridStatisticAutoreportSettingsFrame(QWidget* aParent)
    : TAutoreportFormatsFrame("TGridStatisticAutoreportSettingsFrame", TAttachableFrameKind::GridStatistic, aParent) {}
TSummaryStatisticAutoreportSettingsFrame::TSummaryStatisticAutoreportSettingsFrame(QWidget* aParent)
    : TAutoreportFormatsFrame("TSummaryStatisticAutoreportSettingsFrame", TAttachableFrameKind::SummaryStatistic,
                              aParent) {}
TJournalAutoreportSettingsFrame::TJournalAutoreportSettingsFrame(QWidget* aParent)
    : TAutoreportFormatsFrame("TJournalAutoreportSettingsFrame", TAttachableFrameKind::Journal, aParent) {}

// The caller gets a raw pointer: the parent deletes the frame, or the caller does when aParent is
// null. A new window kind needs its own case here, since the default silently gives nullptr.
TAutoreportFormatsFrame* CreateAutoreportSettingsFrame(const TAutoreport& aAutoreport, QWidget* aParent) {
  auto* autoreport = dynamic_cast<const TWindowAutoreport*>(&aAutoreport);
  if (!autoreport) return nullptr;
  switch (autoreport->WindowKind()) {
    case TAttachableFrameKind::ChartStatistic: return new TChartStatisticAutoreportSettingsFrame(aParent);
    case TAttachableFrameKind::GridStatistic: return new TGridStatisticAutoreportSettingsFrame(aParent);
    case TAttachableFrameKind::SummaryStatistic: return new TSummaryStatisticAutoreportSettingsFrame(aParent);
    case TAttachableFrameKind::Journal: return new TJournalAutoreportSettingsFrame(aParent);
    default: return nullptr;
  }
}

void RegisterAutoreportFormatsFrameTexts() {
  AddEnglishResourceStrings({{&SAutoreportFormats, "Export file formats"}});
}

}  // namespace km
