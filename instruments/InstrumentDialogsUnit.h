#pragma once
// What the instruments' menu operations ask of the operator: confirmations, messages, the
// record-period editor, the progress window of a long operation, and the place an exception of
// a menu handler is shown. The desktop program installs its windows behind it; without one (the
// service, a headless run) every question is answered No and messages go to the error stream.
//
// Every call is made on the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace km {

class IProgressForm;
struct TKavexPassiveJSONWiFiConfiguration;

class IInstrumentDialogs {
 public:
  virtual ~IInstrumentDialogs() = default;
  // Yes/No with No preselected; true on Yes.
  virtual bool Confirm(const std::string& aText) = 0;
  // An information message box.
  virtual void ShowMessage(const std::string& aText) = 0;
  // A warning message box (a value the instrument cannot take and that was limited).
  virtual void ShowWarning(const std::string& aText) = 0;
  // The modal time editor: aValue in milliseconds shown as hours:minutes:seconds, entries below
  // aMinimum raised to it. True on OK with aValue set.
  virtual bool InputTime(const std::string& aCaption, const std::string& aPrompt, int64_t& aValue,
                         int64_t aMinimum) = 0;
  // The modal table picker: one column per header, one row per entry; aRowIndex preselects a row
  // (-1 none). True on OK with aRowIndex set.
  virtual bool SelectStringGridRow(const std::string& aCaption, const std::vector<std::string>& aHeaders,
                                   const std::vector<std::vector<std::string>>& aRows, int& aRowIndex) = 0;
  // A progress window shown at once, freed by releasing it: a bar of aMaxProgress steps, or with
  // aMaxProgress 0 an indeterminate indicator.
  virtual std::shared_ptr<IProgressForm> CreateProgressForm(const std::string& aCaption, const std::string& aLabel,
                                                            int aMaxProgress, bool aCancellable) = 0;
  // The read-only text window (no word wrap) with aCaption; headless: the text goes to the error
  // stream.
  virtual void ShowMemo(const std::string& aCaption, const std::string& aText);
  // The modal Wi-Fi dialog of an instrument that pushes its documents: true on OK with
  // aConfiguration edited. Without a window for it the dialog is cancelled.
  virtual bool ExecutePassiveJSONWiFiConfigurationForm(TKavexPassiveJSONWiFiConfiguration& aConfiguration) {
    (void)aConfiguration;
    return false;
  }
  // The application's exception handler: shows the message of a failed operation (never
  // called for a cancellation by the operator's own answer).
  virtual void ShowException(const std::string& aMessage) = 0;
};

std::shared_ptr<IInstrumentDialogs> InstrumentDialogs();
// Null puts the headless dialogs back.
void SetInstrumentDialogs(std::shared_ptr<IInstrumentDialogs> aDialogs);

}  // namespace km
