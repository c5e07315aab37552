/*
 * Packs the period dialog, progress window, message box and thread-end report into a struct of
 * callbacks and gives each of the two imports its own copy. The callbacks capture nothing, so the
 * struct keeps no window alive and can be handed over before one exists. Unregistering passes an
 * empty value through the same two setters.
 */
#include "shell/PeriodImportShellsUnit.h"

#include "comm/DeviceOPCUnit.h"
#include "comm/DeviceXMVRemoteUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/ProgressFormUnit.h"

namespace km {

TPeriodImportShell QtPeriodImportShell() {
  TPeriodImportShell shell;
  shell.InputDateTimePeriod = [](const std::string& aCaption, const std::string& aText, int64_t& aStart,
                                 int64_t& aEnd) { return InputDateTimePeriod(aCaption, aText, aStart, aEnd); };
  shell.CreateProgressForm = [](const std::string& aCaption, const std::string& aLabel, int aMaxProgress) {
    return UserDialogs().CreateProgressForm(aCaption, aLabel, aMaxProgress, true);
  };
  // The window leaves the screen here, before the message that may follow; the object goes with
  // the import's last reference to it.
  shell.FreeProgressForm = [](const std::shared_ptr<IProgressForm>& aForm) {
    // The cast gives null for an empty pointer or another kind of progress form, and then nothing
    // happens. The destructor's later Finish finds an empty window list.
    if (auto* window = dynamic_cast<TProgressForm*>(aForm.get())) window->Finish();
  };
  shell.ShowMessage = [](const std::string& aText) { UserDialogs().ShowMessage(aText); };
  shell.ThreadTerminated = [](std::exception_ptr aFailure) { AnonymousThreadTerminated(aFailure); };
  return shell;
}

void RegisterQtPeriodImportShells() {
  SetXMVRemoteSynchronizationShell(QtPeriodImportShell());
  SetOPCHistorianImportShell(QtPeriodImportShell());
}

void UnregisterQtPeriodImportShells() {
  SetXMVRemoteSynchronizationShell({});
  SetOPCHistorianImportShell({});
}

}  // namespace km
