#pragma once
// Texts that several settings dialogs show, one copy of each: the wizards' buttons (a new device,
// a new parameter), the recipient lists' caption, the test button and the technological number.
#include "platform/ResourceString.h"

class QPushButton;

namespace km {

KM_RESOURCESTRING_EXTERN(SRecipientsListsLabel);
KM_RESOURCESTRING_EXTERN(STestButton);
KM_RESOURCESTRING_EXTERN(STechNumberLabel);

// The wizards' buttons, Cancel, Back, Next and Done: their captions and accessible names in the
// current language.
void RetranslateWizardButtons(QPushButton* aCancel, QPushButton* aBack, QPushButton* aNext, QPushButton* aDone);

void RegisterSharedDialogTexts();

}  // namespace km
