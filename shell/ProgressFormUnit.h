#pragma once
// The progress window of long operations: shown without a modal loop, it disables every other
// window while it lives, refuses to be closed by the operator and offers Cancel. The reporting
// calls run on the main thread (a worker queues them); Cancelled is read from any thread.
#include "model/ProgressInterfaceUnit.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace km {

class TProgressForm : public QDialog, public IProgressForm {
 public:
  // aMaxProgress below 0: an indeterminate indicator instead of the bar. Cancel is shown when
  // aCancellable or a callback is given. aOwner (may be null) is the window it is centred on.
  TProgressForm(QWidget* aOwner, const std::string& aCaption, const std::string& aLabel, int aMaxProgress,
                bool aCancellable, std::function<void()> aCancelCallback = {});
  // Enables again the windows it disabled.
  ~TProgressForm() override;

  void UpdateProgress(const std::string& aLabel, int aCurrentProgress) override;
  void UpdateIndicator(const std::string& aLabel) override;
  void ReinitializeIndicator(const std::string& aLabel, int aMaxProgress) override;
  void IncrementProgress(int aIncrement) override;
  bool Cancelled() const override { return FCancelled.load(); }

  // What the Cancel button does: Cancelled becomes true, then the callback runs.
  void Cancel();
  // The operation is over: the window goes from the screen and the windows it disabled are
  // enabled again at once, whoever still holds a reference to it (a message that follows the
  // operation then stands alone).
  void Finish();

  QLabel* TextLabel;
  QProgressBar* AniIndicator;
  QProgressBar* ProgressBar;
  QPushButton* CancelButton;

 protected:
  void closeEvent(QCloseEvent* aEvent) override;
  void reject() override;
  void changeEvent(QEvent* aEvent) override;

 private:
  void RetranslateUi();
  void FitHeight();

  std::atomic<bool> FCancelled{false};
  std::function<void()> FCancelCallback;
  std::vector<QPointer<QWidget>> FDisabledWindowList;
};

// A TProgressForm centred on the active window, as the operator dialogs give it: the last
// reference may be dropped on any thread, the window itself goes on the main thread.
std::shared_ptr<IProgressForm> CreateQtProgressForm(const std::string& aCaption, const std::string& aLabel,
                                                    int aMaxProgress, bool aCancellable,
                                                    std::function<void()> aCancelCallback);

}  // namespace km
