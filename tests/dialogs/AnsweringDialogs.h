#pragma once
// Operator dialogs that answer every Yes/No question as told and keep the questions.
#include "model/UserDialogsInterfaceUnit.h"

#include <string>
#include <vector>

namespace km::test {

class TAnsweringDialogs : public IUserDialogs {
 public:
  void ShowMessage(const std::string&) override {}
  bool AskYesNo(const std::string& aQuestion) override {
    Questions.push_back(aQuestion);
    return Yes;
  }
  bool DeletePrompt(const std::string&) override { return false; }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  bool Yes = false;
  std::vector<std::string> Questions;
};

}  // namespace km::test
