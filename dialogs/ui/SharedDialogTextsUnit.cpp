/*
 * Holds one copy of captions used by several dialogs and their English versions. Three are visible
 * to other units, while the wizard captions stay private and reach the buttons only through
 * RetranslateWizardButtons.
 */
#include "dialogs/ui/SharedDialogTextsUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QPushButton>

namespace km {

KM_RESOURCESTRING(SRecipientsListsLabel, "Списки получателей");
KM_RESOURCESTRING(STestButton, "Проверить");
KM_RESOURCESTRING(STechNumberLabel, "Технологический номер");

namespace {

KM_RESOURCESTRING(SWizardCancel, "Отмена");
KM_RESOURCESTRING(SWizardBack, "Назад");
KM_RESOURCESTRING(SWizardNext, "Вперёд");
KM_RESOURCESTRING(SWizardDone, "Завершить");

}  // namespace

// The buttons receive finished text, so a wizard has to call this again after a language change.
// All four pointers are expected to be existing buttons.
void RetranslateWizardButtons(QPushButton* aCancel, QPushButton* aBack, QPushButton* aNext, QPushButton* aDone) {
  SetAccessibleText(aCancel, Q(SWizardCancel));
  SetAccessibleText(aBack, Q(SWizardBack));
  SetAccessibleText(aNext, Q(SWizardNext));
  SetAccessibleText(aDone, Q(SWizardDone));
}

// Each English text is tied to the address of its string, so the private wizard captions can be
// registered only from this file.
void RegisterSharedDialogTexts() {
  AddEnglishResourceStrings({{&SRecipientsListsLabel, "Recipient list"},
                             {&STestButton, "Test"},
                             {&STechNumberLabel, "Technological number"},
                             {&SWizardCancel, "Cancel"},
                             {&SWizardBack, "Back"},
                             {&SWizardNext, "Next"},
                             {&SWizardDone, "Done"}});
}

}  // namespace km
