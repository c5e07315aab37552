#include "model/UserDialogsInterfaceUnit.h"

#include <cstdio>
#include <mutex>

namespace km {

namespace {

class THeadlessUserDialogs : public IUserDialogs {
 public:
  void ShowMessage(const std::string& aText) override { std::fprintf(stderr, "%s\n", aText.c_str()); }
  // Nobody can answer: nothing irreversible is done.
  bool AskYesNo(const std::string&) override { return false; }
  bool DeletePrompt(const std::string&) override { return false; }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
};

std::mutex gLock;
std::shared_ptr<IUserDialogs>& Installed() {
  static std::shared_ptr<IUserDialogs> dialogs = std::make_shared<THeadlessUserDialogs>();
  return dialogs;
}

}  // namespace

IUserDialogs& UserDialogs() {
  std::lock_guard lock(gLock);
  return *Installed();
}

void SetUserDialogs(std::shared_ptr<IUserDialogs> aDialogs) {
  std::lock_guard lock(gLock);
  Installed() = aDialogs ? std::move(aDialogs) : std::make_shared<THeadlessUserDialogs>();
}

}  // namespace km
