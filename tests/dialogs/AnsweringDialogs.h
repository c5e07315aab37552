#pragma once
// Operator dialogs that answer every Yes/No question as told and keep the questions.
#include "model/UserDialogsInterfaceUnit.h"

#include <string>
#include <vector>

namespace km::test {

class TAnsweringDialogs : public IUserDialogs {
 public:
  void ShowMessage(const std::string& aText) override { Messages.push_back(aText); }
  bool AskYesNo(const std::string& aQuestion) override {
    Questions.push_back(aQuestion);
    return Yes;
  }
  bool DeletePrompt(const std::string&) override { return false; }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  // Answered from Answers in the order asked, then with Yes.
  bool Ask(const TUserQuestion& aQuestion) override {
    Asked.push_back(aQuestion);
    return Asked.size() <= Answers.size() ? Answers[Asked.size() - 1] : Yes;
  }
  bool Yes = false;
  std::vector<std::string> Questions;
  std::vector<bool> Answers;
  std::vector<TUserQuestion> Asked;
  std::vector<std::string> Messages;
};

}  // namespace km::test
