#pragma once
// What the settings dialogs of the e-mail, GSM modem, Telegram and Viber clients share: a
// sender page and a recipient-list page over working copies of the client's lists (written back
// only on OK), and the test run in a thread of its own behind a progress window, with the
// dialog's unsaved settings. Closing the dialog asks a test under way to stop and waits for it.
#include "dialogs/ClientSettingsModelUnit.h"
#include "dialogs/DeviceSearchRunUnit.h"
#include "shell/CommonFormsUnit.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QToolButton;

namespace km {

class TClientSettingsForm : public TOkCancelDialog {
 public:
  ~TClientSettingsForm() override;

  // The recipient-list page's commands (a double click on a list edits it).
  void AddRecipientsList();
  void EditRecipientsList();
  void DeleteRecipientsList();
  bool TestRunning() const { return FTest.Running(); }

  QTabWidget* TabControl;
  QWidget* SenderTabItem;
  QWidget* RecipientsTabItem;
  QLabel* RecipientsLabel;
  QListWidget* RecipientsListListBox;
  QToolButton* AddRecipientsListSpeedButton;
  QToolButton* DeleteRecipientsListSpeedButton;
  QToolButton* EditRecipientsListSpeedButton;

 protected:
  // aPrototype: a list of the client's kind.
  TClientSettingsForm(std::unique_ptr<TRecipients> aPrototype, QWidget* aParent);
  void RetranslateUi() override;
  void UpdateRecipientsListListBox(int aSelect);
  // Enables OK and the tests by what the sender page holds; also after a test ended.
  virtual void UpdateState() {}

  // The work of a test, in its thread; aStop is set by Cancel (when offered) and by the dialog
  // closing. It reports steps through TestProgress.
  using TTestWork = std::function<void(std::stop_token aStop)>;
  // Shows the progress window ("Проверка", aLabel, a bar of aMaxProgress steps or with a value
  // below 0 a spinning indicator) and runs aWork. aEnded runs on the main thread after the window
  // went and the failure of aWork, if any, was shown.
  void StartTest(const std::string& aLabel, int aMaxProgress, bool aCancellable, TTestWork aWork,
                 std::function<void()> aEnded);
  void TestProgress(const std::string& aLabel, int aPosition) { FTest.UpdateProgress(aLabel, aPosition); }

  // A masked edit with its reveal button beside it, in aRow.
  static QToolButton* AddRevealButton(QLineEdit* aEdit, QHBoxLayout* aRow);

  TRecipientsListsCopies FLists;

 private:
  std::stop_source FTestStop;
  TDeviceSearchRun FTest;
};

// The modal run every client dialog shares: the settings in, and back into aClient on OK only;
// true on OK. The caller saves the client's file and journals.
QWidget* ClientSettingsFormOwner();
template <class TForm, class TClient, class... TArgs>
bool ShowClientSettingsForm(TClient& aClient, TArgs... aArgs) {
  TForm form(aArgs..., ClientSettingsFormOwner());
  form.GetSettings(aClient);
  if (form.exec() != QDialog::Accepted) return false;
  form.SetSettings(aClient);
  return true;
}

}  // namespace km
