/*
 * Runs the parameter wizard: a dialog with a value type page, a common settings page and a special
 * settings page whose frame depends on the chosen type. The form builds the widgets, while FSteps
 * decides which step is active and which buttons show. A change of type rebuilds the special
 * frame, and edits in either frame come back through OnChange to UpdateButtons. For a copy the
 * source's class must be selected before the source is read, because the class change throws away
 * the special frame. The parameter itself is created only after the dialog is accepted.
 */
#include "dialogs/ui/AddParameterFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/ui/CalculationSettingsFrameUnit.h"
#include "dialogs/ui/KavexParameterSettingsFrameUnit.h"
#include "dialogs/ui/ModbusParameterSettingsFrameUnit.h"
#include "dialogs/ui/OPCParameterSettingsFrameUnit.h"
#include "dialogs/ui/ParameterCommonSettingsFrameUnit.h"
#include "dialogs/ui/SharedDialogTextsUnit.h"
#include "model/CalculatedParameterUnit.h"
#include "model/ChannelUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace km {

namespace {

KM_RESOURCESTRING(SParameterValueType, "Тип значения параметра");

// The special frame of a family.
TParameterSettingsFrameWidget* NewSpecialFrame(TParameterFamily aFamily) {
  // The frame is returned without a parent, and the caller must place it in a layout to give it an
  // owner. None has no frame and ends in the exception below.
  switch (aFamily) {
    case TParameterFamily::Kavex: return new TKavexParameterSettingsFrame;
    case TParameterFamily::Modbus: return new TModbusParameterSettingsFrame;
    case TParameterFamily::Calculated: return new TCalculationSettingsFrame;
    case TParameterFamily::OPC: return new TOPCParameterSettingsFrame;
    case TParameterFamily::None: break;
  }
  throw std::runtime_error(LoadResString(SInvalidParameterType));
}

}  // namespace

TAddParameterForm::TAddParameterForm(TParameterFamily aFamily, bool aCopy, TChannel& aChannel, QWidget* aParent)
    : QDialog(aParent), FFamily(aFamily), FCopy(aCopy), FChannel(aChannel), FDevice(aChannel.Owner()), FSteps(aCopy) {
  setObjectName("TAddParameterForm");
  auto* layout = new QVBoxLayout(this);
  // The pages are added in the order in which FSteps numbers its steps, because FSteps.Active() is
  // used directly as the page index. A new page has to keep both in line.
  TabControl = new QStackedWidget(this);
  layout->addWidget(TabControl, 1);
  auto* typePage = new QWidget;
  auto* typeLayout = new QVBoxLayout(typePage);
  ParameterTypeLabel = new QLabel(typePage);
  ParameterTypesComboBox = new QComboBox(typePage);
  typeLayout->addWidget(ParameterTypeLabel);
  typeLayout->addWidget(ParameterTypesComboBox);
  typeLayout->addStretch(1);
  TabControl->addWidget(typePage);
  ParameterCommonSettingsFrame = new TParameterCommonSettingsFrame;
  TabControl->addWidget(ParameterCommonSettingsFrame);
  SpecialSettingsTabItem = new QWidget;
  FSpecialLayout = new QVBoxLayout(SpecialSettingsTabItem);
  FSpecialLayout->setContentsMargins(0, 0, 0, 0);
  TabControl->addWidget(SpecialSettingsTabItem);
  auto* buttons = new QHBoxLayout;
  CancelButton = new QPushButton(this);
  BackwardButton = new QPushButton(this);
  ForwardButton = new QPushButton(this);
  DoneButton = new QPushButton(this);
  buttons->addWidget(CancelButton);
  buttons->addStretch(1);
  for (QPushButton* button : {BackwardButton, ForwardButton, DoneButton}) buttons->addWidget(button);
  layout->addLayout(buttons);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(DoneButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(BackwardButton, &QPushButton::clicked, this, [this] { BackwardButtonClick(); });
  connect(ForwardButton, &QPushButton::clicked, this, [this] { ForwardButtonClick(); });
  // The special frame does not exist yet at this point. CommonSettingsDecimalChanged copes with
  // that, because a dynamic_cast of nullptr gives nullptr.
  ParameterCommonSettingsFrame->DecimalChangedEvent = [this](TParameterCommonSettingsFrame&, int aDecimal) {
    CommonSettingsDecimalChanged(aDecimal);
  };
  ParameterCommonSettingsFrame->OnChange = [this] { UpdateButtons(); };
  RetranslateUi();
  FTypes = ParameterValueTypes(FFamily);
  for (const TParameterValueType& type : FTypes) ParameterTypesComboBox->addItem(QString::fromStdString(type.Text));
  // Connected after the list is filled, since adding the first item to an empty combo box already
  // makes it current and would run the handler too early.
  connect(ParameterTypesComboBox, &QComboBox::currentIndexChanged, this,
          [this] { RunGuarded([this] { ParameterTypesComboBoxChange(); }); });
  ParameterTypesComboBox->setCurrentIndex(0);
  // Called directly because index 0 is already current after filling, so setCurrentIndex(0) emits
  // no signal and the first special frame would not be built.
  ParameterTypesComboBoxChange();
  ParameterCommonSettingsFrame->ApplyRestrictions(static_cast<const TDevice*>(FDevice));
  TabControl->setCurrentIndex(FSteps.Active());
  resize(560, 480);
  UpdateButtons();
}

void TAddParameterForm::RetranslateUi() {
  setWindowTitle(QString::fromStdString(AddParameterWizardCaption(FFamily, FCopy)));
  SetAccessibleCaption(ParameterTypeLabel, ParameterTypesComboBox, Q(SParameterValueType));
  RetranslateWizardButtons(CancelButton, BackwardButton, ForwardButton, DoneButton);
}

void TAddParameterForm::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QDialog::changeEvent(aEvent);
}

// Throws if nothing is selected (index -1, as with an empty type list), if the index is outside
// FTypes, or if the entry has no class. Combo box items and FTypes entries share their index.
const TParameterClass& TAddParameterForm::SelectedClass() const {
  const int index = ParameterTypesComboBox->currentIndex();
  if (index < 0 || index >= static_cast<int>(FTypes.size()) || FTypes[static_cast<size_t>(index)].Class == nullptr)
    throw std::runtime_error(LoadResString(SInvalidParameterType));
  return *FTypes[static_cast<size_t>(index)].Class;
}

// Compares identifiers, not addresses. A new index fires currentIndexChanged, so the special frame
// is rebuilt before this returns. With no match the selection stays as it was.
void TAddParameterForm::SelectClass(const TParameterClass& aClass) {
  for (size_t i = 0; i < FTypes.size(); ++i)
    if (FTypes[i].Class != nullptr && FTypes[i].Class->Identifier == aClass.Identifier)
      ParameterTypesComboBox->setCurrentIndex(static_cast<int>(i));
}

void TAddParameterForm::ParameterTypesComboBoxChange() {
  const TParameterClass& parameterClass = SelectedClass();
  ParameterCommonSettingsFrame->ApplyRestrictions(parameterClass);
  // What was typed into the old frame is lost: the new one shows its defaults.
  delete ParameterSpecialSettingsFrame;
  // Cleared before the next call because NewSpecialFrame can throw. A stale pointer would then be
  // used by UpdateButtons and deleted again on the next type change.
  ParameterSpecialSettingsFrame = nullptr;
  ParameterSpecialSettingsFrame = NewSpecialFrame(ParameterFamilyOf(parameterClass));
  // The layout gives the frame to SpecialSettingsTabItem as its parent, so it is destroyed with
  // the form unless a type change deletes it first.
  FSpecialLayout->addWidget(ParameterSpecialSettingsFrame);
  ParameterSpecialSettingsFrame->OnChange = [this] { UpdateButtons(); };
  ParameterSpecialSettingsFrame->ApplyRestrictions(static_cast<const TDevice*>(FDevice));
  ParameterSpecialSettingsFrame->ApplyRestrictions(parameterClass);
  // The change event reports only later edits, so the new frame is given the current number here.
  CommonSettingsDecimalChanged(ParameterCommonSettingsFrame->Decimal());
  UpdateButtons();
}

// Passes the value on only if the special frame is a TParameterReadSettingsFrame. Other frames, or
// none, ignore it.
void TAddParameterForm::CommonSettingsDecimalChanged(int aDecimal) {
  if (auto* readFrame = dynamic_cast<TParameterReadSettingsFrame*>(ParameterSpecialSettingsFrame))
    readFrame->SetDecimal(aDecimal);
}

void TAddParameterForm::UpdateButtons() {
  // Keeps its default value on the type page, where neither branch below runs.
  TControlState step;
  RunGuarded([this, &step] {
    bool done = true;
    if (FSteps.Active() == TAddParameterWizardSteps::Common) {
      ParameterCommonSettingsFrame->OnIdle(done);
      step = ParameterCommonSettingsFrame->SettingsState();
    } else if (FSteps.Active() == TAddParameterWizardSteps::Special && ParameterSpecialSettingsFrame != nullptr) {
      ParameterSpecialSettingsFrame->OnIdle(done);
      step = ParameterSpecialSettingsFrame->SettingsState();
    }
  });
  const TAddParameterWizardSteps::TButtons buttons = FSteps.Buttons(step);
  BackwardButton->setVisible(buttons.BackVisible);
  ForwardButton->setVisible(buttons.NextVisible);
  ApplyControlState(ForwardButton, buttons.Next());
  DoneButton->setVisible(buttons.DoneVisible);
  ApplyControlState(DoneButton, buttons.Done());
  // The default button moves with the step, so Enter presses Next while that is shown and Done
  // once that is.
  ForwardButton->setDefault(buttons.NextVisible);
  DoneButton->setDefault(buttons.DoneVisible);
}

void TAddParameterForm::BackwardButtonClick() {
  if (FSteps.Backward()) TabControl->setCurrentIndex(FSteps.Active());
  UpdateButtons();
}

void TAddParameterForm::ForwardButtonClick() {
  // The enabled state set by the last UpdateButtons is passed in, so a direct call to this method
  // is held to the same condition as a click. The page changes only if FSteps really moved.
  if (FSteps.Forward(ForwardButton->isEnabled())) TabControl->setCurrentIndex(FSteps.Active());
  UpdateButtons();
}

// Needs the special frame of the source's class, so SelectClass comes first. A calculation frame
// also gets the target channel, and the reference cast throws std::bad_cast if the source is not a
// calculated parameter.
void TAddParameterForm::ReadSource(const TParameter& aSource) {
  ParameterCommonSettingsFrame->GetSettings(aSource);
  if (auto* calculation = dynamic_cast<TCalculationSettingsFrame*>(ParameterSpecialSettingsFrame))
    calculation->SmartGetSettings(dynamic_cast<const TCalculatedParameter&>(aSource), FChannel);
  else
    ParameterSpecialSettingsFrame->GetSettings(aSource);
  UpdateButtons();
}

std::unique_ptr<TParameter> TAddParameterForm::MakeParameter(const TParameter* aSource) const {
  std::unique_ptr<TParameter> parameter = SelectedClass().Create(&FChannel);
  // The source is assigned first and the frames write over it, so the user's edits win while
  // values that no frame writes still come from the source.
  if (aSource != nullptr) parameter->Assign(*aSource);
  ParameterCommonSettingsFrame->SetSettings(*parameter);
  ParameterSpecialSettingsFrame->SetSettings(*parameter);
  return parameter;
}

namespace {

// A null aSource means adding, any other value copying. The result is made while the form still
// exists, because MakeParameter reads its frames, and it is nullptr when the dialog is not
// accepted.
std::unique_ptr<TParameter> RunParameterWizard(TParameterFamily aFamily, const TParameter* aSource,
                                               TChannel& aChannel) {
  TAddParameterForm form(aFamily, aSource != nullptr, aChannel, QApplication::activeWindow());
  if (aSource != nullptr) {
    form.SelectClass(ParameterClassOf(*aSource));
    form.ReadSource(*aSource);
  }
  if (form.exec() != QDialog::Accepted) return nullptr;
  return form.MakeParameter(aSource);
}

}  // namespace

std::unique_ptr<TParameter> AddCalculatedParameterWizard(TChannel& aChannel) {
  return RunParameterWizard(TParameterFamily::Calculated, nullptr, aChannel);
}
// The source should belong to the family named by the function: the type list holds that family's
// types only, and SelectClass leaves the first one selected if it finds no match.
std::unique_ptr<TParameter> CopyCalculatedParameterWizard(const TParameter& aParameter, TChannel& aChannel) {
  return RunParameterWizard(TParameterFamily::Calculated, &aParameter, aChannel);
}
std::unique_ptr<TParameter> AddKavexParameterWizard(TChannel& aChannel) {
  return RunParameterWizard(TParameterFamily::Kavex, nullptr, aChannel);
}
std::unique_ptr<TParameter> CopyKavexParameterWizard(const TParameter& aParameter, TChannel& aChannel) {
  return RunParameterWizard(TParameterFamily::Kavex, &aParameter, aChannel);
}
std::unique_ptr<TParameter> AddModbusParameterWizard(TChannel& aChannel) {
  return RunParameterWizard(TParameterFamily::Modbus, nullptr, aChannel);
}
std::unique_ptr<TParameter> CopyModbusParameterWizard(const TParameter& aParameter, TChannel& aChannel) {
  return RunParameterWizard(TParameterFamily::Modbus, &aParameter, aChannel);
}
std::unique_ptr<TParameter> AddOPCParameterWizard(TChannel& aChannel) {
  return RunParameterWizard(TParameterFamily::OPC, nullptr, aChannel);
}
std::unique_ptr<TParameter> CopyOPCParameterWizard(const TParameter& aParameter, TChannel& aChannel) {
  return RunParameterWizard(TParameterFamily::OPC, &aParameter, aChannel);
}

// Pairs the English text with the address of the resource string, whose own literal is the Russian
// text.
void RegisterAddParameterFormTexts() { AddEnglishResourceStrings({{&SParameterValueType, "Parameter value type"}}); }

}  // namespace km
