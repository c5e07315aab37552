/*
 * Runs a modal dialog around one settings frame and, after OK, writes the frame back to a
 * parameter or a group. The Show routines choose the kind and the frame; one shared routine then
 * adds the frame to the form, fills it, sets the OK button, runs the dialog and writes back. While
 * the dialog is open, a change in the frame returns through OnChange to UpdateButtons, which
 * decides again whether OK is available. The form is local to the shared routine, so the frame
 * must be read before that routine returns.
 */
#include "dialogs/ui/ParameterSettingsFormUnit.h"
#include "shell/AccessibleTextUnit.h"

#include "dialogs/ui/CalculationSettingsFrameUnit.h"
#include "dialogs/ui/KavexParameterSettingsFrameUnit.h"
#include "dialogs/ui/ModbusParameterSettingsFrameUnit.h"
#include "dialogs/ui/OPCParameterSettingsFrameUnit.h"
#include "dialogs/ui/ParameterCommonSettingsFrameUnit.h"
#include "dialogs/ui/ThresholdsSettingsFrameUnit.h"
#include "model/CalculatedParameterUnit.h"
#include "model/UserDialogsInterfaceUnit.h"

#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <functional>

namespace km {

namespace {

// The modal run every routine shares: aPrepare fills the frame, aWrite takes it back after OK.
template <class TFrame>
bool RunParameterSettingsForm(TParameterSettingsKind aKind, TFrame* aFrame,
                              const std::function<void(TFrame&)>& aPrepare,
                              const std::function<void(TFrame&)>& aWrite) {
  // The form lives on the stack and its tab widget takes over the frame, so the frame the caller
  // made with new is deleted on both return paths.
  TParameterSettingsForm form(aKind, QApplication::activeWindow());
  form.AddFrame(aFrame);
  // OnChange is already connected here, so a frame reporting changes while it is filled has OK
  // judged on half-filled values; the UpdateButtons call below settles the final state.
  if (aFrame != nullptr) aPrepare(*aFrame);
  form.UpdateButtons();
  if (form.exec() != QDialog::Accepted) return false;
  if (aFrame != nullptr) aWrite(*aFrame);
  return true;
}

// Device, then parameter restrictions, then the parameter's settings.
template <class TFrame>
bool ShowSingle(TParameterSettingsKind aKind, TFrame* aFrame, TParameter& aParameter) {
  // The casts name the exact overloads, a device pointer or a const parameter. The references
  // captured by both lambdas stay valid because the modal run ends before this returns.
  return RunParameterSettingsForm<TFrame>(
      aKind, aFrame,
      [&aParameter](TFrame& aShown) {
        aShown.ApplyRestrictions(static_cast<const TDevice*>(aParameter.OwnerDevice()));
        aShown.ApplyRestrictions(static_cast<const TParameter&>(aParameter));
        aShown.GetSettings(static_cast<const TParameter&>(aParameter));
      },
      [&aParameter](TFrame& aShown) { aShown.SetSettings(aParameter); });
}

// The frame takes the whole list in one call, both for filling and for writing. TFrame has to be
// named by the caller, as no frame argument exists to deduce it from.
template <class TFrame>
bool ShowGroup(TParameterSettingsKind aKind, const std::vector<TParameter*>& aParameters) {
  return RunParameterSettingsForm<TFrame>(
      aKind, new TFrame,
      [&aParameters](TFrame& aShown) {
        aShown.ApplyRestrictions(aParameters);
        aShown.GetSettings(aParameters);
      },
      [&aParameters](TFrame& aShown) { aShown.SetSettings(aParameters); });
}

}  // namespace

TParameterSettingsForm::TParameterSettingsForm(TParameterSettingsKind aKind, QWidget* aParent)
    : TOkCancelDialog(aParent), FKind(aKind) {
  setObjectName("TParameterSettingsForm");
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  TabControl = new QTabWidget(Body());
  TabControl->tabBar()->hide();
  layout->addWidget(TabControl);
  resize(520, 440);
  // Comes last because it uses TabControl; it also sets the window title that AddFrame copies to
  // the tab.
  RetranslateUi();
}

void TParameterSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  const QString caption = QString::fromStdString(ParameterSettingsCaption(FKind));
  setWindowTitle(caption);
  for (int i = 0; i < TabControl->count(); ++i) TabControl->setTabText(i, caption);
}

// Without a frame the blank page stays out of Frames, so it has no say in whether OK is available.
void TParameterSettingsForm::AddFrame(TParameterSettingsFrameWidget* aFrame) {
  QWidget* page = aFrame;
  if (page == nullptr) page = new QWidget;
  TabControl->addTab(page, windowTitle());
  if (aFrame == nullptr) return;
  Frames.push_back(aFrame);
  aFrame->OnChange = [this] { UpdateButtons(); };
}

void TParameterSettingsForm::UpdateButtons() {
  RunGuarded([this] {
    std::vector<TControlState> frames;
    for (TParameterSettingsFrameWidget* frame : Frames) {
      // The state is read after OnIdle, so whatever the frame settles there already counts in this
      // pass. The value left in done is not used.
      bool done = true;
      frame->OnIdle(done);
      frames.push_back(frame->SettingsState());
    }
    // OK answers when every frame accepts its values (with no frame, too); the first refusal is named.
    ApplyControlState(OKButton, AllOf(frames));
  });
}

bool ShowParameterCommonSettingsForm(TParameter& aParameter) {
  return ShowSingle(TParameterSettingsKind::Common, new TParameterCommonSettingsFrame, aParameter);
}

bool ShowParametersCommonSettingsForm(const std::vector<TParameter*>& aParameters) {
  return ShowGroup<TParameterCommonSettingsFrame>(TParameterSettingsKind::Common, aParameters);
}

bool ShowParameterThresholdsSettingsForm(TParameter& aParameter) {
  return ShowSingle(TParameterSettingsKind::Thresholds, new TThresholdsSettingsFrame, aParameter);
}

bool ShowParametersThresholdsSettingsForm(const std::vector<TParameter*>& aParameters) {
  return ShowGroup<TThresholdsSettingsFrame>(TParameterSettingsKind::Thresholds, aParameters);
}

bool ShowParameterCalculationSettingsForm(TCalculatedParameter& aParameter) {
  return ShowSingle(TParameterSettingsKind::Calculation, new TCalculationSettingsFrame, aParameter);
}

// Does not go through ShowGroup because the write differs: SetSettings takes one parameter at a
// time here.
bool ShowParametersCalculationSettingsForm(const std::vector<TParameter*>& aParameters) {
  return RunParameterSettingsForm<TCalculationSettingsFrame>(
      TParameterSettingsKind::Calculation, new TCalculationSettingsFrame,
      [&aParameters](TCalculationSettingsFrame& aShown) {
        aShown.ApplyRestrictions(aParameters);
        aShown.GetSettings(aParameters);
      },
      // Once for each parameter, in the group's order.
      [&aParameters](TCalculationSettingsFrame& aShown) {
        for (TParameter* parameter : aParameters) aShown.SetSettings(*parameter);
      });
}

bool ShowParameterReadSettingsForm(TParameter& aParameter) {
  // The base pointer makes ShowSingle work through the common frame type for both families. When
  // it stays null, filling and writing are skipped, yet OK still returns true.
  TParameterSettingsFrameWidget* frame = nullptr;
  switch (ParameterFamilyOf(aParameter)) {
    case TParameterFamily::Kavex: frame = new TKavexParameterSettingsFrame; break;
    case TParameterFamily::Modbus: frame = new TModbusParameterSettingsFrame; break;
    default: break;
  }
  return ShowSingle(TParameterSettingsKind::Read, frame, aParameter);
}

bool ShowParameterOPCSettingsForm(TParameter& aParameter) {
  return ShowSingle(TParameterSettingsKind::OPC, new TOPCParameterSettingsFrame, aParameter);
}

}  // namespace km
