#include "model/DeviceJSONUnit.h"

#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "base/NumberFormat.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticDataUnit.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <mutex>
#include <stdexcept>

namespace km {

namespace {

using TJSON = nlohmann::ordered_json;

// The groups of keys a document carries. The full document has all three; each group keeps its
// place in the one key order, so the structure and values documents are subsets of the full one.
enum TContent : unsigned {
  cStructure = 1,  // names, types, units, decimals
  cLinks = 2,      // the terminal and the devices-tree window
  cState = 4,      // flags, texts, the data time and the values
};

std::mutex FinderLock;
TDevicesTreeFrameFinder Finder;

void PutFlag(TJSON& aObject, const char* aKey, bool aValue) {
  if (aValue) aObject[aKey] = true;
}

void PutText(TJSON& aObject, const char* aKey, const std::string& aText) {
  if (!aText.empty()) aObject[aKey] = aText;
}

// The state keys every object carries in the same order: its own switch, dormancy and error
// flags and its texts (info texts are never published).
template <class TObject>
void PutState(TJSON& aObject, const TObject& aSource) {
  PutFlag(aObject, "inactive", !aSource.Active());
  PutFlag(aObject, "dormant", aSource.Dormant());
  PutFlag(aObject, "error", aSource.Error());
  PutText(aObject, "errorString", aSource.ErrorString());
  PutText(aObject, "warningString", aSource.WarningString());
}

// Names and texts come from files and instruments: a byte sequence that is not UTF-8 is replaced
// rather than failing the whole document.
std::string Dump(const TJSON& aDocument) { return aDocument.dump(-1, ' ', false, TJSON::error_handler_t::replace); }

TJSON ParameterObject(const TParameter& aParameter, bool aHasData, unsigned aContent) {
  const auto* asDouble = dynamic_cast<const IDoubleParameter*>(&aParameter);
  const auto* asInteger = asDouble ? nullptr : dynamic_cast<const IIntegerParameter*>(&aParameter);
  TJSON result = TJSON::object();
  result["id"] = aParameter.GUID().Id();
  if (aContent & cStructure) {
    if (asDouble)
      result["type"] = "double";
    else if (asInteger)
      result["type"] = "integer";
    result["name"] = aParameter.Name();
    result["symbol"] = aParameter.Symbol();
    if (const auto* numeric = dynamic_cast<const INumericParameter*>(&aParameter)) result["units"] = numeric->GetUnits();
    result["description"] = aParameter.Description();
    if (asDouble) result["decimal"] = asDouble->GetDecimal();
  }
  if (aContent & cState) {
    PutState(result, aParameter);
    if (aHasData && aParameter.IsActive() && !aParameter.IsError()) {
      if (asDouble) {
        // NaN and infinities have no JSON number: such a value is left out like a missing one.
        double value = asDouble->GetValue();
        if (std::isfinite(value)) result["value"] = value;
      } else if (asInteger) {
        result["value"] = asInteger->GetValue();
      }
    }
  }
  return result;
}

TJSON ChannelObject(const TChannel& aChannel, bool aHasData, unsigned aContent) {
  TJSON result = TJSON::object();
  result["id"] = aChannel.GUID().Id();
  if (aContent & cStructure) result["name"] = aChannel.Name();
  if (aContent & cState) PutState(result, aChannel);
  TJSON parameters = TJSON::array();
  for (const auto& parameter : aChannel.Parameters()) parameters.push_back(ParameterObject(*parameter, aHasData, aContent));
  result["parameters"] = std::move(parameters);
  return result;
}

std::string DeviceDocument(const TDevice& aDevice, unsigned aContent) {
  TJSON result = TJSON::object();
  result["id"] = aDevice.GUID().Id();
  if (aContent & cStructure) {
    result["name"] = aDevice.Name();
    result["techNumber"] = aDevice.TechNumber();
  }
  if (aContent & cLinks) {
    if (ICommunicationTerminalRef terminal = aDevice.CommunicationTerminal())
      result["communicationTerminal"] = terminal->Description();
    if (auto frame = DevicesTreeFrameOfDevice(aDevice)) {
      result["devicesTreeName"] = frame->Caption;
      result["devicesTreeID"] = frame->GUID.Id();
    }
  }
  const int64_t timestamp = aDevice.CurrentDataTimestamp();
  if (aContent & cState) {
    PutFlag(result, "inactive", !aDevice.Active());
    PutFlag(result, "stopped", aDevice.Active() && !aDevice.IsExchangeUp());
    if (timestamp != 0) result["timestamp"] = timestamp;
    PutFlag(result, "error", aDevice.Error());
    PutText(result, "errorString", aDevice.ErrorString());
    PutText(result, "warningString", aDevice.WarningString());
  }
  TJSON channels = TJSON::array();
  for (const auto& channel : aDevice.Channels()) channels.push_back(ChannelObject(*channel, timestamp != 0, aContent));
  result["channels"] = std::move(channels);
  return Dump(result);
}

// The stored value in the parameter's statistic form: decimal text with the parameter's digits
// for a double, a JSON integer for an integer. Nothing for NULL and for what is not a number
// (a stored NULL is no measurement, and a reader must not take it for 0).
std::optional<TJSON> StatisticValue(const TParameter& aParameter, const TSQLiteValue& aValue) {
  std::optional<double> number;
  switch (aValue.Kind()) {
    case TSQLiteValue::TKind::Integer:
      if (dynamic_cast<const IIntegerParameter*>(&aParameter) && !dynamic_cast<const IDoubleParameter*>(&aParameter))
        return TJSON(aValue.AsInt64());
      number = static_cast<double>(aValue.AsInt64());
      break;
    case TSQLiteValue::TKind::Float:
      number = aValue.AsFloat();
      break;
    case TSQLiteValue::TKind::Text:
      number = TryStrToFloat(aValue.AsString());
      break;
    default:
      return std::nullopt;
  }
  if (!number || !std::isfinite(*number)) return std::nullopt;
  if (const auto* asDouble = dynamic_cast<const IDoubleParameter*>(&aParameter))
    return TJSON(FloatToStrFixed(*number, asDouble->GetDecimal()));
  if (dynamic_cast<const IIntegerParameter*>(&aParameter)) return TJSON(RoundHalfEven(*number));
  return std::nullopt;
}

}  // namespace

void SetDevicesTreeFrameFinder(TDevicesTreeFrameFinder aFinder) {
  std::lock_guard lock(FinderLock);
  Finder = std::move(aFinder);
}

std::optional<TDevicesTreeFrameReference> DevicesTreeFrameOfDevice(const TDevice& aDevice) {
  TDevicesTreeFrameFinder finder;
  {
    std::lock_guard lock(FinderLock);
    finder = Finder;
  }
  if (finder) return finder(aDevice);
  if (TDevicesTreeFrameRef frame = FindDevicesTreeFrame(aDevice))
    return TDevicesTreeFrameReference{frame->Caption(), frame->GUID()};
  return std::nullopt;
}

std::string FullJSON(const TDevice& aDevice) { return DeviceDocument(aDevice, cStructure | cLinks | cState); }

std::string StructureJSON(const TDevice& aDevice) { return DeviceDocument(aDevice, cStructure); }

std::string ValuesJSON(const TDevice& aDevice) { return DeviceDocument(aDevice, cState); }

std::vector<std::string> StatisticJSON(const TDevice&, const TStatisticTable& aFDQuery) {
  const int timeColumn = aFDQuery.FieldIndex("DataDateTime");
  if (timeColumn < 0) throw std::invalid_argument("The statistic result has no DataDateTime column");
  const size_t columns = aFDQuery.ColumnCount();
  std::vector<std::string> result;
  result.reserve(aFDQuery.RowCount());
  for (size_t row = 0; row < aFDQuery.RowCount(); ++row) {
    TJSON document = TJSON::object();
    document["timestamp"] = aFDQuery.Value(row, static_cast<size_t>(timeColumn)).AsInt64();
    TJSON parameters = TJSON::array();
    for (size_t column = 0; column < columns; ++column) {
      const TParameter* parameter = aFDQuery.ColumnParameter(column);
      if (!parameter) continue;
      TJSON item = TJSON::object();
      item["id"] = parameter->GUID().Id();
      if (auto value = StatisticValue(*parameter, aFDQuery.Value(row, column))) item["value"] = std::move(*value);
      parameters.push_back(std::move(item));
    }
    document["parameters"] = std::move(parameters);
    result.push_back(Dump(document));
  }
  return result;
}

}  // namespace km
