/*
 * Edits the technological number of a device and warns when the number is already taken.
 * ApplyRestrictions stores the restricted numbers, and every later text change is marked against
 * that list, so the list has to be refreshed before the mark is worked out. The frame class given
 * at construction selects how the number is read, written and restricted. When several devices are
 * edited together the controls are hidden, and that hidden state also switches the marking off.
 */
#include "dialogs/ui/KavexTechNumberSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "dialogs/ui/SharedDialogTextsUnit.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(STechNumberHint, "Восьмизначный номер с наклейки со штрихкодом");
KM_RESOURCESTRING(STechNumberExists, "Прибор с таким технологическим номером уже существует");

}  // namespace

TKavexTechNumberSettingsFrame::TKavexTechNumberSettingsFrame(const TCommunicationTerminalClass& aFrameClass,
                                                             QWidget* aParent)
    : TCommunicationTerminalSettingsFrameWidget(aParent), FFrameClass(aFrameClass) {
  FLayout = new QVBoxLayout(this);
  FLayout->setContentsMargins(0, 0, 0, 0);
  TechNumberLabel = new QLabel(this);
  FLayout->addWidget(TechNumberLabel);
  TechNumberEdit = new QLineEdit(this);
  TechNumberEdit->setMaxLength(static_cast<int>(TechNumberLength));
  // The pattern repeats the length limit as a literal 8, so a change of TechNumberLength has to be
  // made here as well.
  TechNumberEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,8}"), TechNumberEdit));
  // Set before textChanged is connected, so the default number is not reported as a settings
  // change.
  TechNumberEdit->setText(DefaultTechNumber);
  FLayout->addWidget(TechNumberEdit);
  TechNumberExistsHintLabel = NewHintLabel(this, QColor::fromRgba(MarkDarkGoldenrod));
  FLayout->addWidget(TechNumberExistsHintLabel);
  TKavexTechNumberSettingsFrame::RetranslateUi();
  // The mark is updated first, then SettingsChanged reports the edit. The handler runs for texts
  // set by code too, such as those from GetSettings and Picked.
  connect(TechNumberEdit, &QLineEdit::textChanged, this, [this] {
    RunGuarded([this] { TechNumberEditChangeTracking(); });
    SettingsChanged();
  });
}

void TKavexTechNumberSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(TechNumberLabel, TechNumberEdit, Q(STechNumberLabel));
  TechNumberEdit->setToolTip(Q(STechNumberHint));
  TechNumberExistsHintLabel->setText(Q(STechNumberExists));
}

void TKavexTechNumberSettingsFrame::GetSettings(const TCommunicationTerminal& aCommunicationTerminal) {
  // When the terminal yields no number, the edit keeps its current text.
  if (auto number = TechNumberOf(FFrameClass, aCommunicationTerminal))
    TechNumberEdit->setText(QString::fromStdString(*number));
}

void TKavexTechNumberSettingsFrame::SetSettings(TCommunicationTerminal& aCommunicationTerminal) {
  SetTechNumber(FFrameClass, aCommunicationTerminal, TechNumberEdit->text().toStdString());
}

// The class argument is ignored; the lookup uses FFrameClass. The number already in the edit is
// marked again at once, because a new list can change its mark without any change of text.
void TKavexTechNumberSettingsFrame::ApplyRestrictions(const TCommunicationTerminalClass&,
                                                      const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  FRestrictedTechNumbers = RestrictedTechNumbers(FFrameClass, aHelper);
  TechNumberEditChangeTracking();
}

void TKavexTechNumberSettingsFrame::ApplyRestrictions(const TCommunicationTerminal& aCommunicationTerminal,
                                                      const ICommunicationTerminalSettingsFrameHelper* aHelper) {
  // Unlike the overload for a class, this one also passes the terminal being edited to the lookup.
  FRestrictedTechNumbers = RestrictedTechNumbers(FFrameClass, aHelper, &aCommunicationTerminal);
  TechNumberEditChangeTracking();
}

// Hiding the edit does more than clear the space: TechNumberEditChangeTracking tests for it, and
// without that test the next check could show the hint label again.
void TKavexTechNumberSettingsFrame::AdjustForMultiple() {
  TechNumberLabel->hide();
  TechNumberEdit->hide();
  TechNumberExistsHintLabel->hide();
}

bool TKavexTechNumberSettingsFrame::FindDevicesProcedurePresent(const TCommunicationTerminalClass&) { return true; }

void TKavexTechNumberSettingsFrame::TechNumberEditChangeTracking() {
  // isHidden is true only after an explicit hide here, whereas isVisible would also be false while
  // the parent window is not yet shown, and the first marking would be skipped.
  if (TechNumberEdit->isHidden()) return;
  const TValueMark mark = TechNumberMark(TechNumberEdit->text().toStdString(), FRestrictedTechNumbers);
  SetTextColor(TechNumberEdit, QColor::fromRgba(mark.Color));
  TechNumberExistsHintLabel->setVisible(mark.HintVisible);
}

// Takes over a device chosen from the search. Setting the text runs the textChanged handler first,
// so the mark and the settings change come before the callback. If the number is the same as
// before, no signal is sent but the callback still runs.
void TKavexTechNumberSettingsFrame::Picked(const TFoundDeviceSelected& aCallback, const std::string& aName,
                                           const std::string& aTechNumber) {
  TechNumberEdit->setText(QString::fromStdString(aTechNumber));
  // The callback may be empty, and calling an empty std::function would throw.
  if (aCallback) aCallback(aName, aTechNumber);
}

void RegisterKavexTechNumberSettingsFrameTexts() {
  AddEnglishResourceStrings({{&STechNumberHint, "Eight-digit number from the barcode sticker"},
                             {&STechNumberExists, "A device with this technology number already exists"}});
}

}  // namespace km
