#pragma once
// The small questions and messages that code below the windows puts to the operator: the
// desktop program registers dialogs that show them, the service and the tests keep the
// headless answers (a message goes to stderr, a question is answered no).
#include <memory>
#include <string>

namespace km {

class IUserDialogs {
 public:
  virtual ~IUserDialogs() = default;
  // An error or a notice in a message box; returns when the operator closed it.
  virtual void ShowMessage(const std::string& aText) = 0;
  // A warning question with Yes and No, No the default; true on Yes.
  virtual bool AskYesNo(const std::string& aQuestion) = 0;
  // The irreversible-deletion prompt: true when the operator ticked the confirmation and chose OK.
  virtual bool DeletePrompt(const std::string& aPrompt) = 0;
  // A one-line input with OK and Cancel; true on OK with aValue replaced by what was typed.
  virtual bool InputQuery(const std::string& aCaption, const std::string& aPrompt, std::string& aValue) = 0;
};

// Main thread only.
IUserDialogs& UserDialogs();
// Null puts the headless answers back.
void SetUserDialogs(std::shared_ptr<IUserDialogs> aDialogs);

}  // namespace km
