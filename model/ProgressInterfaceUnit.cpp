/*
 * Records progress reports in memory and forwards requests for a new form to the registered
 * dialogs. One mutex guards all state of the headless form, so reports, queries and a cancellation
 * may come from different threads. Cancelling only sets a flag, which the running operation has to
 * poll through Cancelled.
 */
#include "model/ProgressInterfaceUnit.h"

#include "model/UserDialogsInterfaceUnit.h"

namespace km {

// The initial label counts as the first one shown, so Labels starts with it.
THeadlessProgressForm::THeadlessProgressForm(std::string aLabel, int aMaxProgress, bool aCancellable)
    : FLabels{std::move(aLabel)}, FMaxProgress(aMaxProgress), FCancellable(aCancellable) {}

void THeadlessProgressForm::UpdateProgress(const std::string& aLabel, int aCurrentProgress) {
  std::lock_guard lock(FLock);
  FLabels.push_back(aLabel);
  FPosition = aCurrentProgress;
}

void THeadlessProgressForm::UpdateIndicator(const std::string& aLabel) {
  std::lock_guard lock(FLock);
  FLabels.push_back(aLabel);
}

// A cancellation made earlier stays in force, and the label history is kept.
void THeadlessProgressForm::ReinitializeIndicator(const std::string& aLabel, int aMaxProgress) {
  std::lock_guard lock(FLock);
  FLabels.push_back(aLabel);
  FMaxProgress = aMaxProgress;
  FPosition = 0;
}

// The position is not limited to FMaxProgress: 9 plus 3 gives 12 even when the maximum is 10.
void THeadlessProgressForm::IncrementProgress(int aIncrement) {
  std::lock_guard lock(FLock);
  FPosition += aIncrement;
}

bool THeadlessProgressForm::Cancelled() const {
  std::lock_guard lock(FLock);
  return FCancelled;
}

void THeadlessProgressForm::Cancel() {
  std::lock_guard lock(FLock);
  if (FCancellable) FCancelled = true;
}

std::vector<std::string> THeadlessProgressForm::Labels() const {
  std::lock_guard lock(FLock);
  // The copy is made while the lock is still held, so the caller can walk it while further labels
  // arrive.
  return FLabels;
}

std::string THeadlessProgressForm::Label() const {
  std::lock_guard lock(FLock);
  return FLabels.empty() ? std::string() : FLabels.back();
}

int THeadlessProgressForm::Position() const {
  std::lock_guard lock(FLock);
  return FPosition;
}

int THeadlessProgressForm::MaxProgress() const {
  std::lock_guard lock(FLock);
  return FMaxProgress;
}

std::shared_ptr<IProgressForm> CreateProgressForm(const std::string& aCaption, const std::string& aLabel,
                                                  int aMaxProgress, bool aCancellable,
                                                  std::function<void()> aCancelCallback) {
  return UserDialogs().CreateProgressForm(aCaption, aLabel, aMaxProgress, aCancellable, std::move(aCancelCallback));
}

}  // namespace km
