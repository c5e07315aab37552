#pragma once
// Everything code below the windows asks of the operator: messages, questions, the small input
// dialogs, the progress window of a long operation and the display of a failed command. The
// desktop program registers dialogs that show them; the service and the tests keep the headless
// answers of this base class (what would be shown goes to stderr, every question is answered no,
// every input is cancelled).
//
// Every call is made on the main thread; a worker thread queues it there.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {

class IProgressForm;
class TDevice;

// A question in a message box of its kind (the icon) with its pair of buttons, the proposed one
// being the default button.
struct TUserQuestion {
  enum class TKind { Confirmation, Warning };
  enum class TButtons { YesNo, OKCancel };
  std::string Text;
  TKind Kind = TKind::Confirmation;
  TButtons Buttons = TButtons::YesNo;
  // Yes (OK) is the default button; otherwise No (Cancel).
  bool ProposeYes = true;
  bool operator==(const TUserQuestion&) const = default;
};

// Defined with the instruments' Wi-Fi block codec; only passed through here.
struct TKavexPassiveJSONWiFiConfiguration;

class IUserDialogs {
 public:
  virtual ~IUserDialogs() = default;
  // A notice in a message box; returns when the operator closed it.
  virtual void ShowMessage(const std::string& aText);
  // A warning in a message box (a value the instrument cannot take and that was limited).
  virtual void ShowWarning(const std::string& aText);
  // A warning question with Yes and No, No the default; true on Yes.
  virtual bool AskYesNo(const std::string& aQuestion);
  // The irreversible-deletion prompt: true when the operator ticked the confirmation and chose OK.
  virtual bool DeletePrompt(const std::string& aPrompt);
  // A one-line input with OK and Cancel; true on OK with aValue replaced by what was typed.
  virtual bool InputQuery(const std::string& aCaption, const std::string& aPrompt, std::string& aValue);
  // The modal time editor: aValue, milliseconds after midnight, shown as hours:minutes:seconds;
  // an entry below aMinimum (negative: none) is raised to it. True on OK with aValue set.
  virtual bool InputTime(const std::string& aCaption, const std::string& aPrompt, int64_t& aValue, int64_t aMinimum);
  // The modal table picker: one column per header, one row per entry; aRowIndex preselects a row
  // (-1 none). True on OK with aRowIndex set.
  virtual bool SelectStringGridRow(const std::string& aCaption, const std::vector<std::string>& aHeaders,
                                   const std::vector<std::vector<std::string>>& aRows, int& aRowIndex);
  // A progress window shown at once and freed with its last reference (which a worker thread may
  // drop): a bar of aMaxProgress steps, or with aMaxProgress below 0 an indeterminate indicator.
  // Cancel is offered when aCancellable or a callback is given; the callback runs on the main
  // thread after Cancelled became true, each time Cancel is pressed.
  virtual std::shared_ptr<IProgressForm> CreateProgressForm(const std::string& aCaption, const std::string& aLabel,
                                                            int aMaxProgress, bool aCancellable,
                                                            std::function<void()> aCancelCallback = {});
  // The read-only text window, without word wrap.
  virtual void ShowMemo(const std::string& aCaption, const std::string& aText);
  // The Wi-Fi dialog of an instrument that pushes its documents: true on OK with aConfiguration
  // edited.
  virtual bool ExecutePassiveJSONWiFiConfigurationForm(TKavexPassiveJSONWiFiConfiguration& aConfiguration);
  // The question as its kind and buttons say; true on Yes or OK.
  virtual bool Ask(const TUserQuestion& aQuestion);

  // The application's exception handler, the one place a failed command is shown: its message in
  // a message box, nothing for an EAbort (the operator's own cancel).
  void ShowException(const std::exception& aException);
  // The same for the exception a worker thread ended with, carried to the main thread; null shows
  // nothing.
  void ShowException(const std::exception_ptr& aException);
  // The devices-on-air dialog of a data source (the radio modem's control-menu command); headless:
  // nothing.
  virtual void ShowDataSourceClients(TDevice& aDevice);

 protected:
  // How ShowException shows a message: as ShowMessage unless a dialog set says otherwise.
  virtual void ShowExceptionMessage(const std::string& aMessage);
};

// Main thread only.
IUserDialogs& UserDialogs();
// Null puts the headless answers back.
void SetUserDialogs(std::shared_ptr<IUserDialogs> aDialogs);

// The time editor's rule: a time of day in ms after midnight, raised to aMinimumMs when one is
// given (not negative).
int64_t BoundTimeOfDay(int64_t aTimeMs, int64_t aMinimumMs);

// Runs a command of the operator's and shows an exception it raises (see ShowException).
void RunGuarded(const std::function<void()>& aCommand);

// The end report of a background operation's thread (statistics download, history import,
// recalculation): its exception, if any, is shown once on the main thread; never waits. Any thread.
void AnonymousThreadTerminated(std::exception_ptr aException);

}  // namespace km
