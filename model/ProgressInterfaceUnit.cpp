#include "model/ProgressInterfaceUnit.h"

namespace km {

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

void THeadlessProgressForm::ReinitializeIndicator(const std::string& aLabel, int aMaxProgress) {
  std::lock_guard lock(FLock);
  FLabels.push_back(aLabel);
  FMaxProgress = aMaxProgress;
  FPosition = 0;
}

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

namespace {
std::mutex gFactoryLock;
TProgressFormFactory& Factory() {
  static TProgressFormFactory factory;
  return factory;
}
}  // namespace

std::shared_ptr<IProgressForm> CreateProgressForm(const std::string& aCaption, const std::string& aLabel,
                                                  int aMaxProgress, bool aCancellable,
                                                  std::function<void()> aCancelCallback) {
  TProgressFormFactory factory;
  {
    std::lock_guard lock(gFactoryLock);
    factory = Factory();
  }
  if (factory) return factory(aCaption, aLabel, aMaxProgress, aCancellable, std::move(aCancelCallback));
  return std::make_shared<THeadlessProgressForm>(aLabel, aMaxProgress < 0 ? 0 : aMaxProgress,
                                                 aCancellable || aCancelCallback);
}

void SetProgressFormFactory(TProgressFormFactory aFactory) {
  std::lock_guard lock(gFactoryLock);
  Factory() = std::move(aFactory);
}

}  // namespace km
