/*
 * Lets the user choose a connection type and shows the settings frame that belongs to it.
 * AdjustAvailableCommunicationTerminals builds one entry per offered class, and the combo box
 * index doubles as the index into that list. Settings are loaded into all frames but written from
 * the shown one, which CommunicationTerminalComboBoxChange selects. Assign the helper before
 * building the entries, because the frames receive it while they are created. Changes in a frame
 * or in the selection are passed on through OnSettingsChanged.
 */
#include "dialogs/ui/CommunicationTerminalSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameWidgetUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SCommunicationTerminalLabel, "Интерфейс связи");
KM_RESOURCESTRING(SCommunicationTerminalComboBoxHint, "Способ подключения прибора к компьютеру");
KM_RESOURCESTRING(SFindDevicesHint, "Найти приборы");

}  // namespace

TCommunicationTerminalSettingsFrame::TCommunicationTerminalSettingsFrame(QWidget* aParent) : QWidget(aParent) {
  setObjectName("TCommunicationTerminalSettingsFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  CommunicationTerminalLabel = new QLabel(this);
  layout->addWidget(CommunicationTerminalLabel);
  auto* row = new QHBoxLayout;
  CommunicationTerminalComboBox = new QComboBox(this);
  row->addWidget(CommunicationTerminalComboBox, 1);
  FindDevicesSpeedButton = new QToolButton(this);
  FindDevicesSpeedButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  row->addWidget(FindDevicesSpeedButton);
  layout->addLayout(row);
  FramesPanel = new QWidget(this);
  auto* frames = new QVBoxLayout(FramesPanel);
  frames->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FramesPanel, 1);
  RetranslateUi();

  // The activated signal comes from user choices only, so code that sets the index must call the
  // handler itself, as the methods below do.
  connect(CommunicationTerminalComboBox, &QComboBox::activated, this,
          [this] { RunGuarded([this] { CommunicationTerminalComboBoxChange(); }); });
  connect(FindDevicesSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { FindDevicesSpeedButtonClick(); }); });
  // With no entries yet, this hides the search button.
  CommunicationTerminalComboBoxChange();
}

void TCommunicationTerminalSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(CommunicationTerminalLabel, CommunicationTerminalComboBox, Q(SCommunicationTerminalLabel));
  CommunicationTerminalComboBox->setToolTip(Q(SCommunicationTerminalComboBoxHint));
  SetAccessibleHint(FindDevicesSpeedButton, Q(SFindDevicesHint));
  // Item i is named after entry i; this holds because both lists are cleared and extended
  // together. On construction the combo box is empty and the loop does nothing.
  for (int i = 0; i < CommunicationTerminalComboBox->count(); ++i)
    CommunicationTerminalComboBox->setItemText(
        i, QString::fromStdString(
               FCommunicationTerminalSettingsFrames[static_cast<size_t>(i)].Class->CommunicationTerminalName()));
}

void TCommunicationTerminalSettingsFrame::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(aEvent);
}

void TCommunicationTerminalSettingsFrame::AssignCommunicationTerminalSettingsFrameHelper(
    const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  FCommunicationTerminalSettingsFrameHelper = aHelper;
}

void TCommunicationTerminalSettingsFrame::AdjustAvailableCommunicationTerminals(
    const std::vector<const TCommunicationTerminalClass*>& aClasses) {
  // Entry.Frame points into the same object as entry.Widget, so deleting the widget frees both.
  // Pointers obtained earlier from this frame are invalid afterwards.
  for (const TEntry& entry : FCommunicationTerminalSettingsFrames) delete entry.Widget;
  FCommunicationTerminalSettingsFrames.clear();
  CommunicationTerminalComboBox->clear();
  for (const TCommunicationTerminalClass* terminalClass : aClasses) {
    // A class without a usable frame keeps its entry with null pointers, so indexes still match
    // the combo box; SettingsState then refuses it.
    TEntry entry{terminalClass, nullptr, nullptr};
    std::unique_ptr<ICommunicationTerminalSettingsFrame> frame =
        CreateCommunicationTerminalSettingsFrame(*terminalClass);
    // Every registered frame is a widget; the panel owns it from here.
    if (auto* widget = dynamic_cast<QWidget*>(frame.get())) {
      // Released from the smart pointer because a QWidget parent deletes its children; keeping
      // both owners would delete the frame twice.
      entry.Frame = frame.release();
      entry.Widget = widget;
      // Hidden explicitly before it joins the panel, so it does not appear when the panel is
      // shown; only the selected frame is shown later.
      widget->hide();
      widget->setParent(FramesPanel);
      FramesPanel->layout()->addWidget(widget);
      if (auto* frameWidget = dynamic_cast<TCommunicationTerminalSettingsFrameWidget*>(widget))
        frameWidget->OnSettingsChanged = [this] { SettingsChanged(); };
      // Applies the restrictions of the frame's own class. ApplyRestrictions with a terminal can
      // narrow them afterwards for an existing device.
      entry.Frame->ApplyRestrictions(*terminalClass, FCommunicationTerminalSettingsFrameHelper);
    }
    FCommunicationTerminalSettingsFrames.push_back(entry);
    CommunicationTerminalComboBox->addItem(QString::fromStdString(terminalClass->CommunicationTerminalName()));
  }
  // Setting the index does not raise activated, hence the explicit call that follows, which is
  // also needed when the list is empty.
  if (CommunicationTerminalComboBox->count() > 0) CommunicationTerminalComboBox->setCurrentIndex(0);
  CommunicationTerminalComboBoxChange();
}

const TCommunicationTerminalSettingsFrame::TEntry* TCommunicationTerminalSettingsFrame::SelectedEntry() const {
  const int index = CommunicationTerminalComboBox->currentIndex();
  // The combo box reports -1 when nothing is selected, for instance after GetSettings met a class
  // that is not offered.
  if (index < 0 || index >= static_cast<int>(FCommunicationTerminalSettingsFrames.size())) return nullptr;
  return &FCommunicationTerminalSettingsFrames[static_cast<size_t>(index)];
}

const TCommunicationTerminalClass* TCommunicationTerminalSettingsFrame::SelectedCommunicationTerminalClass() const {
  const TEntry* entry = SelectedEntry();
  return entry ? entry->Class : nullptr;
}

ICommunicationTerminalSettingsFrame* TCommunicationTerminalSettingsFrame::VisibleCommunicationTerminalSettingsFrame()
    const {
  // isHidden is the frame's own flag; isVisible would be false for all frames until the dialog
  // itself is on screen.
  for (const TEntry& entry : FCommunicationTerminalSettingsFrames)
    if (entry.Widget && !entry.Widget->isHidden()) return entry.Frame;
  return nullptr;
}

ICommunicationTerminalSettingsFrame* TCommunicationTerminalSettingsFrame::CommunicationTerminalSettingsFrame(
    const TCommunicationTerminalClass& aClass) const {
  for (const TEntry& entry : FCommunicationTerminalSettingsFrames)
    if (entry.Class == &aClass) return entry.Frame;
  return nullptr;
}

void TCommunicationTerminalSettingsFrame::GetSettings(const TCommunicationTerminal& aCommunicationTerminal) {
  int index = -1;
  // The search stops at the first match and compares exact classes by address. If the class is
  // missing, index stays -1, no frame is shown and the settings do not validate until the user
  // chooses a type.
  for (size_t i = 0; i < FCommunicationTerminalSettingsFrames.size() && index < 0; ++i)
    if (FCommunicationTerminalSettingsFrames[i].Class == &aCommunicationTerminal.ClassType())
      index = static_cast<int>(i);
  CommunicationTerminalComboBox->setCurrentIndex(index);
  CommunicationTerminalComboBoxChange();
  // Hidden frames are loaded too; the frames decide by the terminal's type whether they have
  // anything to take from it.
  for (const TEntry& entry : FCommunicationTerminalSettingsFrames)
    if (entry.Frame) entry.Frame->GetSettings(aCommunicationTerminal);
}

std::shared_ptr<TCommunicationTerminal> TCommunicationTerminalSettingsFrame::SetSettings() {
  const TCommunicationTerminalClass* selected = SelectedCommunicationTerminalClass();
  // Always a fresh object, never the terminal given to GetSettings. Without a selection it is a
  // plain base class terminal.
  std::shared_ptr<TCommunicationTerminal> terminal =
      selected ? selected->Create() : TCommunicationTerminal::StaticClass().Create();
  // At most the selected frame is not hidden, so values typed into other frames stay out of the
  // result.
  for (const TEntry& entry : FCommunicationTerminalSettingsFrames)
    if (entry.Frame && !entry.Widget->isHidden()) entry.Frame->SetSettings(*terminal);
  return terminal;
}

void TCommunicationTerminalSettingsFrame::ApplyRestrictions(const TCommunicationTerminalClass& aClass) {
  for (const TEntry& entry : FCommunicationTerminalSettingsFrames)
    if (entry.Frame) entry.Frame->ApplyRestrictions(aClass, FCommunicationTerminalSettingsFrameHelper);
}

void TCommunicationTerminalSettingsFrame::ApplyRestrictions(const TCommunicationTerminal& aCommunicationTerminal) {
  for (const TEntry& entry : FCommunicationTerminalSettingsFrames)
    if (entry.Frame) entry.Frame->ApplyRestrictions(aCommunicationTerminal, FCommunicationTerminalSettingsFrameHelper);
}

void TCommunicationTerminalSettingsFrame::AdjustForMultiple() {
  for (const TEntry& entry : FCommunicationTerminalSettingsFrames)
    if (entry.Frame) entry.Frame->AdjustForMultiple();
}

void TCommunicationTerminalSettingsFrame::OnIdle(bool& aDone) {
  aDone = true;
  for (const TEntry& entry : FCommunicationTerminalSettingsFrames) {
    if (!entry.Frame) continue;
    // Each frame gets its own flag, as it may write true and would otherwise wipe out another's
    // false: results false and true combine to false.
    bool done = true;
    entry.Frame->OnIdle(done);
    aDone = aDone && done;
  }
}

bool TCommunicationTerminalSettingsFrame::ValidateSettings() const { return SettingsState().Enabled; }

TControlState TCommunicationTerminalSettingsFrame::SettingsState() const {
  const TEntry* entry = SelectedEntry();
  // Covers both an empty selection and a class without a frame; the reason is built from the
  // translated caption of the combo box.
  if (!entry || !entry->Frame)
    return ControlState(false, ChooseReason(CommunicationTerminalLabel->text().toStdString()));
  return entry->Frame->SettingsState();
}

void TCommunicationTerminalSettingsFrame::CommunicationTerminalComboBoxChange() {
  // Repainting is suspended during the swap, so the moment with all frames hidden is not drawn.
  setUpdatesEnabled(false);
  for (const TEntry& entry : FCommunicationTerminalSettingsFrames)
    if (entry.Widget) entry.Widget->hide();
  const TEntry* selected = SelectedEntry();
  if (selected && selected->Widget) selected->Widget->show();
  FindDevicesSpeedButton->setVisible(selected && selected->Frame &&
                                     selected->Frame->FindDevicesProcedurePresent(*selected->Class));
  setUpdatesEnabled(true);
  // Listeners are told after the new frame is in place, so they can already query it; null means
  // that nothing is selected.
  if (OnCommunicationTerminalChanged) OnCommunicationTerminalChanged(selected ? selected->Class : nullptr);
  SettingsChanged();
}

void TCommunicationTerminalSettingsFrame::FindDevicesSpeedButtonClick() {
  const TEntry* selected = SelectedEntry();
  if (!selected || !selected->Frame || !selected->Frame->FindDevicesProcedurePresent(*selected->Class)) return;
  setEnabled(false);
  // The destructor enables the host again on every way out, including an exception from the
  // search. A frame whose search returns at once is therefore usable again while it listens.
  struct TEnableAgain {
    QWidget* Host;
    ~TEnableAgain() { Host->setEnabled(true); }
  } enableAgain{this};
  selected->Frame->FindDevices([this](const std::string& aName, const std::string& aTechNumber) {
    // Validation is refreshed before the outer listener learns the name and tech number, so it
    // finds the state already up to date.
    SettingsChanged();
    if (OnFoundDeviceSelected) OnFoundDeviceSelected(aName, aTechNumber);
  });
}

void TCommunicationTerminalSettingsFrame::SettingsChanged() {
  if (OnSettingsChanged) OnSettingsChanged();
}

void RegisterCommunicationTerminalSettingsFrameTexts() {
  // Terminal names are absent here because they come from the terminal classes.
  AddEnglishResourceStrings({{&SCommunicationTerminalLabel, "Communication type"},
                             {&SCommunicationTerminalComboBoxHint, "Method of connecting the device to the computer"},
                             {&SFindDevicesHint, "Find devices"}});
}

}  // namespace km
