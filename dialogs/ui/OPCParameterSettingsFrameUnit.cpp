/*
 * Edits which OPC item a parameter reads and whether values of uncertain quality are accepted. The
 * item ID is typed in or picked from the server's address space, and a second button lists the
 * properties of the item named. GetSettings and SetSettings carry the values between the parameter
 * and the controls, while the ApplyRestrictions overloads supply the device and parameter class
 * that the server queries use. Each query opens a session of its own and closes it before a dialog
 * appears.
 */
#include "dialogs/ui/OPCParameterSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "dialogs/OPCParameterSettingsModelUnit.h"
#include "dialogs/ui/TreeViewSelectionFormUnit.h"
#include "model/OPCParameterUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SOPCItemID, "Идентификатор параметра в OPC-сервере");
KM_RESOURCESTRING(SOPCFindItem, "Найти параметр");
KM_RESOURCESTRING(SOPCShowProperties, "Показать свойства OPC-параметра");
KM_RESOURCESTRING(SOPCAcceptUncertain, "Принимать значения с неопределённым качеством");
// Without an English twin.
KM_RESOURCESTRING(SOPCAcceptUncertainHint,
                  "Принимать как валидный результат чтения, для которого стоит флаг OPC_QUALITY_UNCERTAIN");
KM_RESOURCESTRING(SOPCWindowsOnly, "Технология OPC доступна только в ОС Windows!");

}  // namespace

TOPCParameterSettingsFrame::TOPCParameterSettingsFrame(QWidget* aParent) : TParameterSettingsFrameWidget(aParent) {
  setObjectName("TOPCParameterSettingsFrame");
  auto* item = new QHBoxLayout;
  ItemIDEdit = new QLineEdit(this);
  ItemIDButton = new QPushButton(this);
  ItemPropertiesSpeedButton = new QToolButton(this);
  ItemPropertiesSpeedButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
  item->addWidget(ItemIDEdit, 1);
  item->addWidget(ItemIDButton);
  item->addWidget(ItemPropertiesSpeedButton);
  ItemIDLabel = new QLabel(this);
  Column()->addWidget(ItemIDLabel);
  Column()->addLayout(item);
  AcceptUncertainQualityCheckBox = new QCheckBox(this);
  Column()->addWidget(AcceptUncertainQualityCheckBox);
  WindowsOnlyLabel = new QLabel(this);
  WindowsOnlyLabel->setWordWrap(true);
  Column()->addWidget(WindowsOnlyLabel);
  AddStretch();
  RetranslateUi();
  // Refreshes the properties button at once on each change of the text, typed or set by the
  // program, and then reports the change. The done flag is needed only to call OnIdle.
  connect(ItemIDEdit, &QLineEdit::textChanged, this, [this] {
    bool done = false;
    OnIdle(done);
    Changed();
  });
  connect(AcceptUncertainQualityCheckBox, &QCheckBox::toggled, this, [this] { Changed(); });
  connect(ItemIDButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { ItemIDButtonClick(); }); });
  connect(ItemPropertiesSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { ItemPropertiesSpeedButtonClick(); }); });
  // Sets the button's first state, for an edit that is still empty. It must follow RetranslateUi,
  // because the reason shown is built from the label's text.
  bool done = false;
  OnIdle(done);
}

void TOPCParameterSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(ItemIDLabel, ItemIDEdit, Q(SOPCItemID));
  SetAccessibleText(ItemIDButton, Q(SOPCFindItem));
  SetAccessibleHint(ItemPropertiesSpeedButton, Q(SOPCShowProperties));
  SetAccessibleText(AcceptUncertainQualityCheckBox, Q(SOPCAcceptUncertain));
  AcceptUncertainQualityCheckBox->setToolTip(Q(SOPCAcceptUncertainHint));
  WindowsOnlyLabel->setText(Q(SOPCWindowsOnly));
}

// The cast to a reference throws std::bad_cast for a parameter of another kind. Setting a
// different text or check state fires the same signals as the user's input, so loading also runs
// Changed().
void TOPCParameterSettingsFrame::GetSettings(const TParameter& aParameter) {
  const auto& parameter = dynamic_cast<const TOPCParameter&>(aParameter);
  ItemIDEdit->setText(QString::fromStdString(parameter.ItemID()));
  AcceptUncertainQualityCheckBox->setChecked(parameter.AcceptUncertainQuality());
}

void TOPCParameterSettingsFrame::SetSettings(TParameter& aParameter) {
  auto& parameter = dynamic_cast<TOPCParameter&>(aParameter);
  parameter.SetItemID(ItemIDEdit->text().toStdString());
  parameter.SetAcceptUncertainQuality(AcceptUncertainQualityCheckBox->isChecked());
}

// Only the pointer is kept, so the device must outlive its use by the two buttons.
void TOPCParameterSettingsFrame::ApplyRestrictions(const TDevice* aDevice) { FDevice = aDevice; }

void TOPCParameterSettingsFrame::ApplyRestrictions(const TParameter& aParameter) {
  ApplyRestrictions(ParameterClassOf(aParameter));
}

// The class is checked before it is stored. Its address is kept for later browsing, so the object
// must outlive the frame. The Windows-only notice stays in place until this has run.
void TOPCParameterSettingsFrame::ApplyRestrictions(const TParameterClass& aParameterClass) {
  CheckOPCParameterClass(aParameterClass);
  FOPCParameterClass = &aParameterClass;
  WindowsOnlyLabel->hide();
}

void TOPCParameterSettingsFrame::OnIdle(bool& aDone) {
  // The properties of an item named in the edit.
  ApplyControlState(ItemPropertiesSpeedButton, SettingsState());
  aDone = true;
}

// Properties can be asked for only once an item ID is present; otherwise the reason names the
// field to fill in, by its label in the current language.
TControlState TOPCParameterSettingsFrame::SettingsState() {
  return ControlState(!ItemIDEdit->text().isEmpty(), FillInReason(ItemIDLabel->text().toStdString()));
}

void TOPCParameterSettingsFrame::ItemIDButtonClick() {
  // The class's variant types are handed to the browse; if no class has been applied, the list is
  // empty.
  const std::vector<uint16_t> varTypes =
      FOPCParameterClass ? OPCParameterClassVarTypes(*FOPCParameterClass) : std::vector<uint16_t>{};
  // Declared outside the block so that the result outlives the session, which ends at the closing
  // brace and is not held open while the user chooses.
  TOPCBrowseResult found;
  {
    TOPCDASession session(FDevice);
    found = BrowseOPCAddressSpace(*session.Server<IOPCBrowseServerAddressSpace>(SOPCNoBrowseInterface), varTypes);
  }
  const std::string caption = LoadResString(SOPCServerContents);
  // A flat address space becomes a grid of one column, a hierarchical one a tree. If neither flag
  // is set, no dialog opens and the edit stays as it is.
  if (found.Flat) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& itemID : found.ItemIDs) rows.push_back({itemID});
    int row = -1;
    if (!UserDialogs().SelectStringGridRow(caption, {LoadResString(SOPCItemIdentifier)}, rows, row)) return;
    // The bounds test also covers the initial -1. With the IDs "A" and "B" and row 1 chosen, the
    // edit gets "B", and its change signal updates the properties button.
    if (row >= 0 && row < static_cast<int>(rows.size())) ItemIDEdit->setText(QString::fromStdString(rows[row][0]));
  } else if (found.Hierarchical) {
    std::unique_ptr<TTreeViewSelectionItem> chosen;
    // The tree is moved into the form, so found.Tree must not be used afterwards. The edit changes
    // only if the form was accepted and an item was really chosen.
    if (ShowTreeViewSelectionForm(caption, std::move(found.Tree), chosen) && chosen)
      ItemIDEdit->setText(QString::fromStdString(chosen->ItemID));
  }
}

void TOPCParameterSettingsFrame::ItemPropertiesSpeedButtonClick() {
  // The lines are collected inside the block and shown after it, so the session is already closed
  // while the memo is open.
  std::vector<std::string> lines;
  {
    TOPCDASession session(FDevice);
    lines = OPCItemPropertiesLines(*session.Server<IOPCItemProperties>(SOPCNoPropertiesInterface),
                                   ItemIDEdit->text().toStdString());
  }
  UserDialogs().ShowMemo(LoadResString(SOPCItemPropertiesCaption), JoinStrings(lines, "\n"));
}

// Pairs each string's address with its English text, as the frame's texts are otherwise only in
// Russian.
void RegisterOPCParameterSettingsFrameTexts() {
  AddEnglishResourceStrings({{&SOPCItemID, "Parameter ID in OPC server"},
                             {&SOPCFindItem, "Find parameter"},
                             {&SOPCShowProperties, "Show OPC parameter properties"},
                             {&SOPCAcceptUncertain, "Accept values with uncertain quality"},
                             {&SOPCWindowsOnly, "OPC technology is only available in Windows OS!"}});
}

}  // namespace km
