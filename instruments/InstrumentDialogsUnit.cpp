/*
 * Holds the dialogs object that menu operations reach through InstrumentDialogs, with a fallback
 * that needs no window. The fallback answers each question with a refusal, so an operation that
 * asks first stops there, and writes texts to the error stream. One mutex guards the shared slot
 * for both reading and replacing it.
 */
#include "instruments/InstrumentDialogsUnit.h"

#include "model/ProgressInterfaceUnit.h"

#include <cstdio>
#include <mutex>

namespace km {

namespace {

// No operator: nothing is confirmed, nothing is edited, and what would be shown goes to the
// error stream so that it is not lost.
class THeadlessInstrumentDialogs : public IInstrumentDialogs {
 public:
  // A refusal is the answer that changes nothing in the instrument when nobody is there to ask.
  bool Confirm(const std::string&) override { return false; }
  void ShowMessage(const std::string& aText) override { std::fprintf(stderr, "%s\n", aText.c_str()); }
  void ShowWarning(const std::string& aText) override { std::fprintf(stderr, "%s\n", aText.c_str()); }
  bool InputTime(const std::string&, const std::string&, int64_t&, int64_t) override { return false; }
  bool SelectStringGridRow(const std::string&, const std::vector<std::string>&,
                           const std::vector<std::vector<std::string>>&, int&) override {
    return false;
  }
  std::shared_ptr<IProgressForm> CreateProgressForm(const std::string&, const std::string& aLabel, int aMaxProgress,
                                                    bool aCancellable) override {
    return std::make_shared<THeadlessProgressForm>(aLabel, aMaxProgress, aCancellable);
  }
  void ShowException(const std::string& aMessage) override { std::fprintf(stderr, "%s\n", aMessage.c_str()); }
};

std::mutex& DialogsLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<IInstrumentDialogs>& DialogsSlot() {
  // Built on first use, so a caller running during static initialization still finds a dialogs
  // object.
  static std::shared_ptr<IInstrumentDialogs> slot = std::make_shared<THeadlessInstrumentDialogs>();
  return slot;
}

}  // namespace

void IInstrumentDialogs::ShowMemo(const std::string& aCaption, const std::string& aText) {
  std::fprintf(stderr, "%s\n%s\n", aCaption.c_str(), aText.c_str());
}

std::shared_ptr<IInstrumentDialogs> InstrumentDialogs() {
  std::lock_guard lock(DialogsLock());
  // Returns a copy of the pointer, so a caller's object stays alive if SetInstrumentDialogs
  // replaces it meanwhile.
  return DialogsSlot();
}

void SetInstrumentDialogs(std::shared_ptr<IInstrumentDialogs> aDialogs) {
  std::lock_guard lock(DialogsLock());
  DialogsSlot() = aDialogs ? std::move(aDialogs) : std::make_shared<THeadlessInstrumentDialogs>();
}

}  // namespace km
