/*
 * Runs the wizard that adds or copies a device and builds the device from the entries. FModel
 * decides which page is active and what the buttons show; the form hands it the user's choices and
 * redraws from its answers through ShowActivePage and UpdateButtons. AddDeviceWizard and
 * CopyDeviceWizard create the form, give the terminal frame its helper and run the dialog, and
 * CreateDevice is called only after it was accepted. A copy needs StartCopy before the dialog
 * opens. FFilling is set while the combo boxes are refilled, so that their signals do not reach
 * the model as choices.
 */
#include "dialogs/ui/AddDeviceFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameUnit.h"
#include "dialogs/ui/DeviceCommonSettingsFrameUnit.h"
#include "dialogs/ui/SharedDialogTextsUnit.h"
#include "model/DeviceUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/GlowEffectUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SCommunicationTerminalFirst, "Сначала выбрать способ подключения прибора к компьютеру");
KM_RESOURCESTRING(SDeviceTypeFirst, "Сначала выбрать тип и модификацию прибора");
KM_RESOURCESTRING(SDeviceCategory, "Тип прибора");
KM_RESOURCESTRING(SDeviceType, "Модификация прибора");
KM_RESOURCESTRING(SDeviceTypeHint, "Для уточнения конкретной модификации вашего прибора обратитесь к его паспорту");
KM_RESOURCESTRING(SShowDiscontinued, "Отображать снятые с производства модификации");
KM_RESOURCESTRING(SOtherCategory, "Другие");

// Index 0 holds the caption for other devices, so the named categories run from 1 to 14.
constexpr int kCategoryCount = 15;

// Pages are found by widget, not by position in the stack, so the order in which the constructor
// adds them does not matter.
QWidget* PageOf(const TAddDeviceForm& aForm, TAddDevicePage aPage) {
  switch (aPage) {
    case TAddDevicePage::DeviceType: return aForm.DeviceTypeTabItem;
    case TAddDevicePage::CommunicationTerminal: return aForm.CommunicationTerminalTabItem;
    case TAddDevicePage::CommonSettings: return aForm.CommonSettingsTabItem;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> DeviceCategoryCaptions(const std::vector<TDeviceInfo>& aDeviceList) {
  std::vector<std::string> captions(kCategoryCount);
  captions[0] = LoadResString(SOtherCategory);
  for (const TDeviceInfo& info : aDeviceList) {
    const int category = info.DeviceAlias.Category;
    // The range test comes first and keeps the index valid. A category that already has a caption
    // is skipped, so the first device that yields one names it.
    if (category <= 0 || category >= kCategoryCount || !captions[static_cast<size_t>(category)].empty()) continue;
    const std::string& description = info.DeviceAlias.Description;
    // "Meter, wall mounted" yields "Meter". Without a ", " find returns npos, and substr then
    // takes the whole description.
    captions[static_cast<size_t>(category)] = description.substr(0, description.find(", "));
  }
  // A category that got no caption still needs its row, because the row number is passed to the
  // model as the category index; row 7 then reads "7".
  for (int i = 1; i < kCategoryCount; ++i)
    if (captions[static_cast<size_t>(i)].empty()) captions[static_cast<size_t>(i)] = std::to_string(i);
  return captions;
}

// Both members are built from aDeviceList, so neither may take it by move.
TAddDeviceForm::TAddDeviceForm(std::vector<TDeviceInfo> aDeviceList, QWidget* aParent)
    : QDialog(aParent), FModel(aDeviceList), FCategoryCaptions(DeviceCategoryCaptions(aDeviceList)) {
  setObjectName("TAddDeviceForm");
  resize(560, 520);
  auto* layout = new QVBoxLayout(this);
  TabControl = new QStackedWidget(this);
  layout->addWidget(TabControl, 1);
  CreateDeviceTypePage();
  CreateCommunicationTerminalPage();
  // This page stays empty, with only a layout, until PrepareCommonSettingsTab puts a frame into
  // it.
  CommonSettingsTabItem = new QWidget(TabControl);
  new QVBoxLayout(CommonSettingsTabItem);
  TabControl->addWidget(CommonSettingsTabItem);
  CreateWizardButtons(*layout);
  // Sets texts on the widgets of both pages and on the wizard buttons, so it has to follow their
  // creation.
  RetranslateUi();
  ConnectControls();
  // Ends in UpdateButtons, which reads the terminal frame and sets the wizard buttons; everything
  // above must exist by now.
  ShowActivePage(true);
}

void TAddDeviceForm::CreateDeviceTypePage() {
  DeviceTypeTabItem = new QWidget(TabControl);
  auto* modelLayout = new QVBoxLayout(DeviceTypeTabItem);
  DeviceCategoryLabel = new QLabel(DeviceTypeTabItem);
  DeviceCategoryComboBox = new QComboBox(DeviceTypeTabItem);
  DeviceTypeLabel = new QLabel(DeviceTypeTabItem);
  DeviceTypeComboBox = new QComboBox(DeviceTypeTabItem);
  ShowDiscontinuedCheckBox = new QCheckBox(DeviceTypeTabItem);
  DescriptionMemo = new QPlainTextEdit(DeviceTypeTabItem);
  DescriptionMemo->setReadOnly(true);
  CommunicationTerminalFirstButton = new QPushButton(DeviceTypeTabItem);
  // In a dialog Qt makes push buttons auto-default, so Enter pressed in a field could trigger
  // them.
  CommunicationTerminalFirstButton->setAutoDefault(false);
  for (QWidget* widget : {static_cast<QWidget*>(DeviceCategoryLabel), static_cast<QWidget*>(DeviceCategoryComboBox),
                          static_cast<QWidget*>(DeviceTypeLabel), static_cast<QWidget*>(DeviceTypeComboBox),
                          static_cast<QWidget*>(ShowDiscontinuedCheckBox)})
    modelLayout->addWidget(widget);
  modelLayout->addWidget(DescriptionMemo, 1);
  modelLayout->addWidget(CommunicationTerminalFirstButton);
  TabControl->addWidget(DeviceTypeTabItem);
}

void TAddDeviceForm::CreateCommunicationTerminalPage() {
  CommunicationTerminalTabItem = new QWidget(TabControl);
  auto* terminalLayout = new QVBoxLayout(CommunicationTerminalTabItem);
  // Created once and kept as long as the form, unlike the common settings frame, so the chosen
  // connection survives moving between pages.
  CommunicationTerminalSettingsFrame = new TCommunicationTerminalSettingsFrame(CommunicationTerminalTabItem);
  terminalLayout->addWidget(CommunicationTerminalSettingsFrame, 1);
  DeviceTypeFirstButton = new QPushButton(CommunicationTerminalTabItem);
  DeviceTypeFirstButton->setAutoDefault(false);
  terminalLayout->addWidget(DeviceTypeFirstButton);
  TabControl->addWidget(CommunicationTerminalTabItem);
}

void TAddDeviceForm::CreateWizardButtons(QVBoxLayout& aLayout) {
  auto* buttons = new QHBoxLayout;
  CancelButton = new QPushButton(this);
  BackwardButton = new QPushButton(this);
  ForwardButton = new QPushButton(this);
  DoneButton = new QPushButton(this);
  GlowEffect = new TGlowEffect(ForwardButton);
  buttons->addWidget(CancelButton);
  // The stretch keeps Cancel at one end, apart from the buttons that move through the wizard.
  buttons->addStretch(1);
  for (QPushButton* button : {BackwardButton, ForwardButton, DoneButton}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  aLayout.addLayout(buttons);
}

void TAddDeviceForm::ConnectControls() {
  connect(DeviceCategoryComboBox, &QComboBox::currentIndexChanged, this, [this](int aIndex) {
    // clear() and addItem() change the index too; without this test the model would take interim
    // values, such as -1 from the emptied box, for the user's choice.
    if (FFilling) return;
    FModel.SetCategoryIndex(aIndex);
    // Another category means another list of types, so the second box is refilled, which also
    // refreshes the description and the buttons.
    FillDeviceTypes();
  });
  // Needs no FFilling test, because neither fill method touches this box.
  connect(ShowDiscontinuedCheckBox, &QCheckBox::toggled, this, [this](bool aChecked) {
    FModel.SetShowDiscontinued(aChecked);
    FillDeviceTypes();
  });
  connect(DeviceTypeComboBox, &QComboBox::currentIndexChanged, this, [this](int aIndex) {
    if (FFilling) return;
    FModel.SetDeviceTypeIndex(aIndex);
    // The list of types is unchanged, so only what depends on the chosen row is refreshed.
    DescriptionMemo->setPlainText(QString::fromStdString(FModel.Description()));
    UpdateButtons();
  });
  CommunicationTerminalSettingsFrame->OnSettingsChanged = [this] { UpdateButtons(); };
  CommunicationTerminalSettingsFrame->OnFoundDeviceSelected =
      [this](const std::string& aName, const std::string& aTechNumber) { FModel.DeviceFound(aName, aTechNumber); };
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // accept only closes the dialog; the device is built afterwards by CreateDevice, while the form
  // still exists.
  connect(DoneButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(ForwardButton, &QPushButton::clicked, this, [this] { ForwardButtonClick(); });
  connect(BackwardButton, &QPushButton::clicked, this, [this] { BackwardButtonClick(); });
  connect(CommunicationTerminalFirstButton, &QPushButton::clicked, this,
          [this] { CommunicationTerminalFirstButtonClick(); });
  connect(DeviceTypeFirstButton, &QPushButton::clicked, this, [this] { DeviceTypeFirstButtonClick(); });
}

// Called at construction and again on a language change; each call looks the strings up anew.
void TAddDeviceForm::RetranslateUi() {
  setWindowTitle(Q(SAddDeviceWizardCaption));
  SetAccessibleText(CommunicationTerminalFirstButton, Q(SCommunicationTerminalFirst));
  SetAccessibleText(DeviceTypeFirstButton, Q(SDeviceTypeFirst));
  SetAccessibleCaption(DeviceCategoryLabel, DeviceCategoryComboBox, Q(SDeviceCategory));
  SetAccessibleCaption(DeviceTypeLabel, DeviceTypeComboBox, Q(SDeviceType));
  DeviceTypeComboBox->setToolTip(Q(SDeviceTypeHint));
  SetAccessibleText(ShowDiscontinuedCheckBox, Q(SShowDiscontinued));
  // The memo has no label of its own, so assistive tools are given the caption of the model box as
  // its name.
  DescriptionMemo->setAccessibleName(Q(SDeviceType));
  RetranslateWizardButtons(CancelButton, BackwardButton, ForwardButton, DoneButton);
}

void TAddDeviceForm::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  // QDialog receives the event in either case, since it may have work of its own to do on it.
  QDialog::changeEvent(aEvent);
}

void TAddDeviceForm::FillDeviceCategories() {
  // Raised before clear(), which can already emit currentIndexChanged.
  FFilling = true;
  DeviceCategoryComboBox->clear();
  for (const std::string& caption : FCategoryCaptions) DeviceCategoryComboBox->addItem(QString::fromStdString(caption));
  DeviceCategoryComboBox->setCurrentIndex(FModel.CategoryIndex());
  FFilling = false;
  // Called with the flag lowered, because FillDeviceTypes raises and lowers it itself.
  FillDeviceTypes();
}

void TAddDeviceForm::FillDeviceTypes() {
  FFilling = true;
  DeviceTypeComboBox->clear();
  // Rows follow the order of DeviceTypes(), so a row number can go straight into
  // SetDeviceTypeIndex.
  for (const TDeviceInfo* info : FModel.DeviceTypes())
    DeviceTypeComboBox->addItem(QString::fromStdString(info->DeviceAlias.Name));
  DeviceTypeComboBox->setCurrentIndex(FModel.DeviceTypeIndex());
  FFilling = false;
  // The handler that normally does these two steps was muted during the fill, so they are done
  // here.
  DescriptionMemo->setPlainText(QString::fromStdString(FModel.Description()));
  UpdateButtons();
}

// With aPrepare the page is set up from the model on entry; without it the page keeps what it
// holds, as needed when going back or after StartCopy has loaded the terminal frame.
void TAddDeviceForm::ShowActivePage(bool aPrepare) {
  const TAddDevicePage page = FModel.ActivePage();
  if (aPrepare) {
    if (page == TAddDevicePage::DeviceType) FillDeviceCategories();
    if (page == TAddDevicePage::CommunicationTerminal) {
      CommunicationTerminalSettingsFrame->AdjustAvailableCommunicationTerminals(FModel.TerminalFilter());
      // Read after the filter was applied, since narrowing the choice may change the selected
      // terminal.
      FModel.SetChosenTerminalClass(CommunicationTerminalSettingsFrame->SelectedCommunicationTerminalClass());
    }
    if (page == TAddDevicePage::CommonSettings) PrepareCommonSettingsTab();
  }
  // The switch follows the preparation, so the page appears already filled.
  TabControl->setCurrentWidget(PageOf(*this, page));
  UpdateButtons();
}

void TAddDeviceForm::PrepareCommonSettingsTab() {
  // Each entry starts a new frame, so only the proposals override its defaults.
  delete DeviceCommonSettingsFrame;
  DeviceCommonSettingsFrame = new TDeviceCommonSettingsFrame(CommonSettingsTabItem);
  // Qt removes a deleted widget from its layout, so the new frame does not end up beside the old
  // one.
  CommonSettingsTabItem->layout()->addWidget(DeviceCommonSettingsFrame);
  // If the wizard has no visible terminal page, there is no chosen connection to restrict by, and
  // nullptr is passed for its class.
  if (const TDevice* restricting = FModel.RestrictingDevice())
    DeviceCommonSettingsFrame->ApplyRestrictions(
        *restricting, FModel.PageVisible(TAddDevicePage::CommunicationTerminal)
                          ? CommunicationTerminalSettingsFrame->SelectedCommunicationTerminalClass()
                          : nullptr);
  DeviceCommonSettingsFrame->NameEdit->setText(QString::fromStdString(FModel.ProposedName()));
  DeviceCommonSettingsFrame->TechNumberEdit->setText(QString::fromStdString(FModel.ProposedTechNumber()));
  // Hooked up after the two texts are set, so setting them does not call UpdateButtons;
  // ShowActivePage does that once at the end.
  DeviceCommonSettingsFrame->OnChange = [this] { UpdateButtons(); };
  DeviceCommonSettingsFrame->UpdateState();
}

void TAddDeviceForm::UpdateButtons() {
  // The selection may have changed since the last call, so the model is brought up to date before
  // it is asked for the button states.
  if (FModel.ActivePage() == TAddDevicePage::CommunicationTerminal)
    FModel.SetChosenTerminalClass(CommunicationTerminalSettingsFrame->SelectedCommunicationTerminalClass());
  // On other pages the frame may not exist yet or may be left from an earlier visit, so a default
  // state is passed instead.
  const TControlState common = FModel.ActivePage() == TAddDevicePage::CommonSettings && DeviceCommonSettingsFrame
                                   ? DeviceCommonSettingsFrame->SettingsState()
                                   : TControlState{};
  // The terminal frame's state is passed on every page; which of the two states counts is left to
  // the model.
  const TAddDeviceButtons buttons = FModel.Buttons(CommunicationTerminalSettingsFrame->SettingsState(), common);
  BackwardButton->setVisible(buttons.BackwardVisible);
  ForwardButton->setVisible(buttons.ForwardVisible);
  ApplyControlState(ForwardButton, buttons.Forward);
  GlowEffect->SetGlowing(buttons.ForwardGlowing);
  DoneButton->setVisible(buttons.DoneVisible);
  ApplyControlState(DoneButton, buttons.Done);
  CommunicationTerminalFirstButton->setVisible(buttons.CommunicationTerminalFirstVisible);
  DeviceTypeFirstButton->setVisible(buttons.DeviceTypeFirstVisible);
}

void TAddDeviceForm::ForwardButtonClick() {
  const TAddDevicePage before = FModel.ActivePage();
  // If the model did not move on, the page is left alone: preparing it again would, on the common
  // settings page, replace the frame and lose what was typed.
  if (FModel.Forward() != before) ShowActivePage(true);
}

// Going back skips the preparation, so the earlier page shows its entries as they were left.
void TAddDeviceForm::BackwardButtonClick() {
  FModel.Backward();
  ShowActivePage(false);
}

// The page is prepared because it may be shown here for the first time.
void TAddDeviceForm::CommunicationTerminalFirstButtonClick() {
  FModel.CommunicationTerminalFirst();
  ShowActivePage(true);
}

void TAddDeviceForm::DeviceTypeFirstButtonClick() {
  FModel.DeviceTypeFirst();
  ShowActivePage(true);
}

// Call it after the helper is assigned and before the dialog runs. It loads the source's
// connection into the terminal frame, so that the user starts from the settings of the copied
// device.
void TAddDeviceForm::StartCopy(const TDevice& aSource) {
  setWindowTitle(Q(SCopyDeviceWizardCaption));
  FModel.StartCopy(aSource);
  if (FModel.PageVisible(TAddDevicePage::CommunicationTerminal)) {
    // The filter goes first, so the source's settings are loaded into a frame that is already
    // narrowed to suitable terminals.
    CommunicationTerminalSettingsFrame->AdjustAvailableCommunicationTerminals(FModel.TerminalFilter());
    // Holds the terminal while the raw pointer from the cast is in use. A null or differently
    // typed terminal fails the cast, and the frame keeps its own settings.
    ICommunicationTerminalRef terminal = aSource.CommunicationTerminal();
    if (auto* sourceTerminal = dynamic_cast<const TCommunicationTerminal*>(terminal.get()))
      CommunicationTerminalSettingsFrame->GetSettings(*sourceTerminal);
    // The terminal frame was prepared just above; filtering it again could disturb the settings
    // loaded from the source.
    ShowActivePage(false);
  } else {
    ShowActivePage(true);
  }
}

// Works in a fixed order: a bare or copied device, then its terminal, then the common settings,
// and for a new device BuildDevice last. The later steps overwrite what Assign brought from the
// source.
TDeviceRef TAddDeviceForm::CreateDevice() {
  std::unique_ptr<TDevice> device;
  const TDeviceInfo* info = FModel.ChosenDeviceInfo();
  if (const TDevice* source = FModel.SourceDevice()) {
    device = source->NewInstance();
    device->Assign(*source);
  } else if (info && info->DeviceClass) {
    device = info->DeviceClass->Create();
  } else {
    // With no type chosen, or a list entry without a class, the caller gets the same nullptr as
    // after a cancelled dialog.
    return nullptr;
  }
  // Without a visible terminal page the device keeps the terminal state that Create or Assign left
  // it with.
  if (FModel.PageVisible(TAddDevicePage::CommunicationTerminal))
    device->SetCommunicationTerminal(CommunicationTerminalSettingsFrame->SetSettings());
  // The frame is missing if the common settings page was never entered; the device then keeps its
  // own values.
  if (DeviceCommonSettingsFrame) DeviceCommonSettingsFrame->SetSettings(*device);
  // A copy already took its content from the source through Assign. info cannot be null here,
  // because without a source a null one has returned above.
  if (!FModel.SourceDevice()) device->BuildDevice(info->DeviceAlias.Features);
  return MakeDeviceRef(std::move(device));
}

namespace {

TDeviceRef RunDeviceWizard(TAddDeviceForm& aForm) {
  // Any result but Accepted ends here, before a device is created.
  if (aForm.exec() != QDialog::Accepted) return nullptr;
  return aForm.CreateDevice();
}

}  // namespace

// The form lives on the stack and takes its widgets with it on return, so the device has to be
// complete by then.
TDeviceRef AddDeviceWizard(const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  TAddDeviceForm form(DeviceInfoList(), QApplication::activeWindow());
  form.CommunicationTerminalSettingsFrame->AssignCommunicationTerminalSettingsFrameHelper(aHelper);
  return RunDeviceWizard(form);
}

TDeviceRef CopyDeviceWizard(const TDevice& aDevice, const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  TAddDeviceForm form(DeviceInfoList(), QApplication::activeWindow());
  form.CommunicationTerminalSettingsFrame->AssignCommunicationTerminalSettingsFrameHelper(aHelper);
  // Follows the helper assignment, since it already filters and loads the terminal frame.
  form.StartCopy(aDevice);
  return RunDeviceWizard(form);
}

// SDeviceType is both the label of the model box and the accessible name of the description, so
// its wording has to suit both.
void RegisterAddDeviceFormTexts() {
  AddEnglishResourceStrings({
      {&SCommunicationTerminalFirst, "Select the method of connecting the device to the computer first"},
      {&SDeviceTypeFirst, "Select the type and model of the device first"},
      {&SDeviceCategory, "Device type"},
      {&SDeviceType, "Device model"},
      {&SDeviceTypeHint, "To determine the device model, please refer to device passport"},
      {&SShowDiscontinued, "Include discontinued modifications"},
      {&SOtherCategory, "Other"},
  });
}

}  // namespace km
