/*
 * Keeps the record that copy and paste between devices-tree windows share, and gives a paste two
 * helpers that touch neither it nor each other. One picks a copy wizard from the run-time classes
 * of the source parameter and the target device; the other duplicates per-user window files under
 * a new GUID.
 */
#include "navigation/DevicesTreeClipboardUnit.h"

#include "comm/DeviceKavexProtocolUnit.h"
#include "comm/DeviceModbusProtocolUnit.h"
#include "comm/DeviceOPCUnit.h"
#include "model/CalculatedParameterUnit.h"
#include "model/KavexParameterUnit.h"
#include "model/ModbusParameterUnit.h"
#include "model/OPCParameterUnit.h"
#include "model/UserUnit.h"
#include "model/WindowSettingsFoldersUnit.h"

#include <filesystem>

namespace km {

TDevicesTreeClipboardRecord& DevicesTreeClipboard() {
  static TDevicesTreeClipboardRecord record;
  return record;
}

TParameterCopyWizard ParameterCopyWizardFor(const TParameter& aSource, const TDevice& aTarget) {
  // Tested before the measured kinds and without a look at aTarget, because any device takes a
  // calculated parameter.
  if (dynamic_cast<const TCalculatedParameter*>(&aSource)) return TParameterCopyWizard::Calculated;
  if (dynamic_cast<const TKavexParameter*>(&aSource))
    return dynamic_cast<const TDeviceKavexProtocol*>(&aTarget) ? TParameterCopyWizard::Kavex
                                                               : TParameterCopyWizard::None;
  if (dynamic_cast<const TModbusParameter*>(&aSource))
    return dynamic_cast<const TDeviceModbusProtocol*>(&aTarget) ? TParameterCopyWizard::Modbus
                                                                : TParameterCopyWizard::None;
  if (dynamic_cast<const TOPCParameter*>(&aSource))
    return dynamic_cast<const TDeviceOPC*>(&aTarget) ? TParameterCopyWizard::OPC : TParameterCopyWizard::None;
  return TParameterCopyWizard::None;
}

void CopyStatisticWindowFiles(const TGUID& aSourceGUID, const TGUID& aNewGUID) {
  if (!Users) return;
  namespace fs = std::filesystem;
  for (const TUserPtr& user : Users->Items())
    for (const std::string& folder : {GridStatisticConfigDirectory(), ChartStatisticConfigDirectory()}) {
      const fs::path directory = fs::path(folder) / user->GUID().ToString();
      const fs::path source = directory / (aSourceGUID.ToString() + ".ini");
      std::error_code error;
      // The error_code overload does not throw, so a user without this folder or file is just
      // passed over. The copy below does throw, which ends both loops and leaves the files already
      // copied in place.
      if (!fs::is_regular_file(source, error)) continue;
      fs::copy_file(source, directory / (aNewGUID.ToString() + ".ini"), fs::copy_options::skip_existing);
    }
}

}  // namespace km
