#pragma once
// What long background operations report their progress to: the desktop program shows a
// modal progress window behind this interface, the service and the tests a headless one.
//
// The reporting calls (UpdateProgress, UpdateIndicator, ReinitializeIndicator,
// IncrementProgress) are made on the main thread only: a worker thread hands them over with
// MainThread().Queue and goes on without waiting, so a worker never waits for the main thread
// while it holds a lock the main thread may want. Cancelled is read from any thread.
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace km {

// Raised when the operator cancels an operation; a cancellation, not a failure.
class EAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IProgressForm {
 public:
  virtual ~IProgressForm() = default;
  // Determinate bar: the label and the position.
  virtual void UpdateProgress(const std::string& aLabel, int aCurrentProgress) = 0;
  // Indeterminate indicator: the label only.
  virtual void UpdateIndicator(const std::string& aLabel) = 0;
  // Turns the form into a determinate bar of aMaxProgress steps at position 0.
  virtual void ReinitializeIndicator(const std::string& aLabel, int aMaxProgress) = 0;
  virtual void IncrementProgress(int aIncrement) = 0;
  // True once the operator asked to cancel; any thread.
  virtual bool Cancelled() const = 0;
};

// A progress form without a window: keeps what was reported, and is cancelled by Cancel.
class THeadlessProgressForm : public IProgressForm {
 public:
  THeadlessProgressForm() = default;
  THeadlessProgressForm(std::string aLabel, int aMaxProgress, bool aCancellable = true);

  void UpdateProgress(const std::string& aLabel, int aCurrentProgress) override;
  void UpdateIndicator(const std::string& aLabel) override;
  void ReinitializeIndicator(const std::string& aLabel, int aMaxProgress) override;
  void IncrementProgress(int aIncrement) override;
  bool Cancelled() const override;

  // What the Cancel button does; ignored when the form is not cancellable.
  void Cancel();
  // Every label shown so far, in order (repeats of the same label included).
  std::vector<std::string> Labels() const;
  std::string Label() const;
  int Position() const;
  int MaxProgress() const;

 private:
  mutable std::mutex FLock;
  std::vector<std::string> FLabels;
  int FPosition = 0;
  int FMaxProgress = 0;
  bool FCancellable = true;
  bool FCancelled = false;
};

// The progress window of the registered operator dialogs (IUserDialogs::CreateProgressForm):
// a window in the desktop program, a headless form elsewhere. Main thread only.
std::shared_ptr<IProgressForm> CreateProgressForm(const std::string& aCaption, const std::string& aLabel,
                                                  int aMaxProgress, bool aCancellable,
                                                  std::function<void()> aCancelCallback = {});

}  // namespace km
