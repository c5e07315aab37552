/*
 * Runs the start-up registration of the model library inside one guarded call. It lets the base
 * library register first, then adds the texts of the modules, then enters one device class, nine
 * parameter classes and three statistic views. Modules are reached through free functions, classes
 * through templates given the type and its name, so a new one takes part only once it is listed
 * here by hand.
 */
#include "model/ModelRegistrationUnit.h"

#include "base/BaseRegistrationUnit.h"
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/DeviceCalculatorUnit.h"
#include "model/DevicesUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "model/MeasuredIntegerParameterUnit.h"
#include "model/ModbusDoubleParameterUnit.h"
#include "model/ModbusIntegerParameterUnit.h"
#include "model/OPCDoubleParameterUnit.h"
#include "model/OPCIntegerParameterUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticViewUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterAutobackupTexts();
// These declarations stand in for headers, so a changed name or parameter list in a module shows
// up only as a link error. A new module needs a declaration here and a call below.
void RegisterBackupThreadTexts();
void RegisterCalculatedParameterTexts();
void RegisterChannelTexts();
void RegisterClientDataTexts();
void RegisterDeviceCalculatorTexts();
void RegisterDeviceConfigFileTexts();
void RegisterDevicePollTexts();
void RegisterDeviceTexts();
void RegisterDevicesTexts();
void RegisterDevicesTreeFrameTexts();
void RegisterDevicesTreeFrameWindows();
void RegisterDoubleParameterTypesTexts();
void RegisterFormulaTexts();
void RegisterJournalTexts();
void RegisterModbusParameterTexts();
void RegisterNumericParameterInterfaceTexts();
void RegisterNumericThresholdTexts();
void RegisterOPCParameterTexts();
void RegisterParameterTexts();
void RegisterScheduleTexts();
void RegisterSecretsStoreTexts();
void RegisterStatisticDataTexts();
void RegisterStatisticDatasetTexts();
void RegisterThresholdTexts();
void RegisterUserTexts();
void RegisterParameterSuggestionsTexts();
void RegisterWindowFilesTexts();

void RegisterModelClasses() {
  static std::once_flag once;
  // Callers on other threads wait here until the first one has finished, so none returns with the
  // lists half filled. If a registration throws, the flag stays unset and the next call runs the
  // whole list again from the top.
  std::call_once(once, [] {
    RegisterBaseClasses();

    RegisterAutobackupTexts();
    RegisterBackupThreadTexts();
    RegisterCalculatedParameterTexts();
    RegisterChannelTexts();
    RegisterClientDataTexts();
    RegisterDeviceCalculatorTexts();
    RegisterDeviceConfigFileTexts();
    RegisterDevicePollTexts();
    RegisterDeviceTexts();
    RegisterDevicesTexts();
    RegisterDevicesTreeFrameTexts();
    RegisterDevicesTreeFrameWindows();
    RegisterDoubleParameterTypesTexts();
    RegisterFormulaTexts();
    RegisterJournalTexts();
    RegisterModbusParameterTexts();
    RegisterNumericParameterInterfaceTexts();
    RegisterNumericThresholdTexts();
    RegisterOPCParameterTexts();
    RegisterParameterTexts();
    RegisterScheduleTexts();
    RegisterSecretsStoreTexts();
    RegisterStatisticDataTexts();
    RegisterStatisticDatasetTexts();
    RegisterThresholdTexts();
    RegisterUserTexts();
    RegisterParameterSuggestionsTexts();
    RegisterWindowFilesTexts();

    // The name is a literal that the compiler does not compare with the type, so the two must be
    // kept alike by hand.
    RegisterDeviceClass<TDeviceCalculator>("TDeviceCalculator");

    // The first four kinds come as a double and an integer class; the calculated kind has a double
    // class only.
    RegisterParameterClass<TMeasuredDoubleParameter>("TMeasuredDoubleParameter");
    RegisterParameterClass<TMeasuredIntegerParameter>("TMeasuredIntegerParameter");
    RegisterParameterClass<TKavexDoubleParameter>("TKavexDoubleParameter");
    RegisterParameterClass<TKavexIntegerParameter>("TKavexIntegerParameter");
    RegisterParameterClass<TModbusDoubleParameter>("TModbusDoubleParameter");
    RegisterParameterClass<TModbusIntegerParameter>("TModbusIntegerParameter");
    RegisterParameterClass<TOPCDoubleParameter>("TOPCDoubleParameter");
    RegisterParameterClass<TOPCIntegerParameter>("TOPCIntegerParameter");
    RegisterParameterClass<TCalculatedDoubleParameter>("TCalculatedDoubleParameter");

    // Grid, chart, summary: the order the windows' dialogs list them in.
    RegisterStatisticViewClass<TStatisticDoubleViewGrid>("TStatisticDoubleViewGrid");
    RegisterStatisticViewClass<TStatisticDoubleViewChart>("TStatisticDoubleViewChart");
    RegisterStatisticViewClass<TStatisticDoubleViewSummary>("TStatisticDoubleViewSummary");
  });
}

}  // namespace km
