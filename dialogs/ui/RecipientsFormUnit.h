#pragma once
// The modal dialog that edits one recipient list of any kind (name and entries: addresses,
// phone numbers or chats) on a copy; the given list changes only on OK.
#include "dialogs/RecipientsModelUnit.h"
#include "shell/CommonFormsUnit.h"

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace km {

// The entry prompt: one labelled edit per prompt, OK and Cancel; the texts are taken as typed.
class TRecipientInputForm : public TOkCancelDialog {
 public:
  TRecipientInputForm(const std::vector<std::string>& aPrompts, const std::vector<std::string>& aValues,
                      QWidget* aParent = nullptr);
  std::vector<std::string> Values() const;

  std::vector<QLabel*> PromptLabels;
  std::vector<QLineEdit*> ValueEdits;

 protected:
  void RetranslateUi() override;
};

class TRecipientsForm : public TOkCancelDialog {
 public:
  explicit TRecipientsForm(const TRecipients& aRecipients, QWidget* aParent = nullptr);

  // The name and the entries into the given list (OK).
  void SetSettings(TRecipients& aRecipients);

  // The tool bar's commands (a double click on the list edits); the selected line is the entry.
  void AddRecipient();
  void EditRecipient();
  void DeleteRecipient();
  void MoveUp();
  void MoveDown();

  QLabel* NameLabel;
  QLineEdit* NameEdit;
  QWidget* RecipientsToolBar;
  QToolButton* AddRecipientSpeedButton;
  QToolButton* DeleteRecipientSpeedButton;
  QToolButton* EditRecipientSpeedButton;
  QToolButton* MoveDownSpeedButton;
  QToolButton* MoveUpSpeedButton;
  QListWidget* RecipientsListBox;

 protected:
  void RetranslateUi() override;

 private:
  void UpdateRecipientsListBox(int aSelect);
  // The entry prompt, prefilled with aValues; true on OK with aValues replaced.
  bool InputEntry(std::vector<std::string>& aValues);

  TRecipientsModel FRecipients;
};

// Edits aRecipients on a copy; true on OK (the list then holds the copy), else it is untouched.
bool ShowRecipientsForm(TRecipients& aRecipients);

}  // namespace km
