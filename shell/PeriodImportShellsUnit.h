#pragma once
// The desktop's answers to the devices' period imports (the remote device's statistics
// synchronisation, the OPC device's history import): the period dialog, the operator dialogs'
// progress window and message box, and the end report of background threads.
#include "comm/PeriodImportShellUnit.h"

namespace km {

TPeriodImportShell QtPeriodImportShell();
// Sets both imports' shells; Unregister leaves the imports without one again.
void RegisterQtPeriodImportShells();
void UnregisterQtPeriodImportShells();

}  // namespace km
