#pragma once
// The JSON documents a device describes itself in and what they need of the windows above the
// model: which devices-tree window shows a device.
#include "base/GUID.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace km {

class TDevice;
class TParameter;
class TSQLiteValue;
class TStatisticTable;

// The device's documents as compact text, built from the objects as they are now. They take no
// lock: the caller holds the monitor.
std::string FullJSON(const TDevice& aDevice);
std::string StructureJSON(const TDevice& aDevice);
std::string ValuesJSON(const TDevice& aDevice);
// One document per row of a statistic query result (QueryStatistic), in row order.
std::vector<std::string> StatisticJSON(const TDevice& aDevice, const TStatisticTable& aFDQuery);

// A measure column of the stored rows and the form its values take in row documents, copied out
// of the parameter (under the device's monitor) so that documents are written while the device
// changes.
struct TStatisticColumnForm {
  enum class TKind { None, Double, Integer };
  std::string FieldName;
  uint32_t Id = 0;
  TKind Kind = TKind::None;
  int Decimal = 0;
};
TStatisticColumnForm StatisticColumnForm(const TParameter& aParameter);
// Appends one row's document: its time and, for each of aColumns, the value of aValues in the
// same place.
void AppendStatisticRowJSON(std::string& aOut, int64_t aTimestamp, const std::vector<TStatisticColumnForm>& aColumns,
                            const TSQLiteValue* aValues);

// The devices-tree window that holds a device: its caption and GUID, copied out so that a
// document built on a polling thread never holds a window.
struct TDevicesTreeFrameReference {
  std::string Caption;
  TGUID GUID;
};

// The first devices-tree window, in creation order, whose tree holds the device; nothing when
// none does. Called from any thread (the MQTT export builds the full document on the polling
// thread), so the desktop's finder must be safe to call there.
using TDevicesTreeFrameFinder = std::function<std::optional<TDevicesTreeFrameReference>(const TDevice& aDevice)>;

// Replaces the answer of the devices-tree window list (tests); nullptr goes back to the list.
void SetDevicesTreeFrameFinder(TDevicesTreeFrameFinder aFinder);
std::optional<TDevicesTreeFrameReference> DevicesTreeFrameOfDevice(const TDevice& aDevice);

}  // namespace km
