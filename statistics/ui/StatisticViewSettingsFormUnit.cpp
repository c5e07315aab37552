/*
 * Edits one calculated view in a modal dialog built around a settings frame. The view is loaded
 * into the frame before the dialog runs and written back only when it is accepted, while each
 * change reported by the frame sets the state of the OK button anew.
 */
#include "statistics/ui/StatisticViewSettingsFormUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/StatisticViewUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "statistics/ui/StatisticViewSettingsFrameUnit.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

namespace km {

namespace {
KM_RESOURCESTRING(SViewSettingsCaption, "Настройки вычисляемого представления");
}  // namespace

TStatisticViewSettingsForm::TStatisticViewSettingsForm(const std::vector<const TParameter*>& aParameters,
                                                       QWidget* aParent)
    : TOkCancelDialog(aParent) {
  setObjectName("TStatisticViewSettingsForm");
  setMinimumSize(400, 540);
  resize(440, 540);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  StatisticViewSettingsFrame = new TStatisticViewSettingsFrame(Body());
  layout->addWidget(StatisticViewSettingsFrame);
  StatisticViewSettingsFrame->SetAvailableParameters(aParameters);
  // Qualified because virtual dispatch in a constructor does not reach a derived class; this
  // class's version is the one that runs.
  TStatisticViewSettingsForm::RetranslateUi();
  // Connected after the parameters are filled in, so the handler cannot run during the filling;
  // the call below sets the button's first state instead.
  StatisticViewSettingsFrame->OnChange = [this] { UpdateState(); };
  UpdateState();
}

void TStatisticViewSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(QString::fromStdString(LoadResString(SViewSettingsCaption)));
}

void TStatisticViewSettingsForm::UpdateState() {
  ApplyControlState(OKButton, StatisticViewSettingsFrame->SettingsState());
}

bool EditStatisticView(TStatisticView& aStatisticView, const std::vector<const TParameter*>& aParameters) {
  TStatisticViewSettingsForm form(aParameters, QApplication::activeWindow());
  // The frame is fitted to the view's class first, then filled. GetSettings reads the view into
  // the frame and SetSettings writes the frame into the view.
  form.StatisticViewSettingsFrame->AdjustFrame(FindStatisticViewClass(aStatisticView.StatisticViewIdentifier()));
  form.StatisticViewSettingsFrame->GetSettings(aStatisticView);
  // On cancel the view is not written to, and false tells the caller there is nothing to save.
  if (form.exec() != QDialog::Accepted) return false;
  form.StatisticViewSettingsFrame->SetSettings(aStatisticView);
  return true;
}

void RegisterStatisticViewSettingsFormTexts() {
  AddEnglishResourceStrings({{&SViewSettingsCaption, "Calculated view settings"}});
}

}  // namespace km
