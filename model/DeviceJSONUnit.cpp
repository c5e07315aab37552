/*
 * Builds the JSON texts for a device: three documents of its current state, and one object per
 * stored statistic row. The device documents share one path, from DeviceDocument through
 * WriteChannel to WriteParameter, and a mask of content groups handed down that path decides which
 * keys appear. Statistic rows take another path: each parameter column is first reduced to a
 * TStatisticColumnForm, then every row is written from those forms and its raw SQLite values. The
 * one state kept between calls is the replaceable finder of devices-tree windows, guarded by its
 * own lock.
 */
#include "model/DeviceJSONUnit.h"

#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DocumentWriterUnit.h"
#include "base/NumberFormat.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticDataUnit.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace km {

namespace {

// The groups of keys a document carries. The full document has all three; each group keeps its
// place in the one key order, so the structure and values documents are subsets of the full one.
enum TContent : unsigned {
  // The values are single bits so that groups combine with | and are tested with &: a new group
  // needs the next free bit, 8.
  cStructure = 1,  // names, types, units, decimals
  cLinks = 2,      // the terminal and the devices-tree window
  cState = 4,      // flags, texts, the data time and the values
};

// Guards Finder only while it is set or copied, not while it runs.
std::mutex FinderLock;
TDevicesTreeFrameFinder Finder;

// The state keys every object carries in the same order: its own switch, dormancy and error
// flags and its texts (info texts are never published).
template <class TObject>
void WriteState(TDocumentWriter& aWriter, const TObject& aSource) {
  // Flags and texts appear only when they depart from the normal state, so a reader must take a
  // missing "inactive" as active and a missing "errorString" as no text.
  if (!aSource.Active()) aWriter.Key("inactive").True();
  if (aSource.Dormant()) aWriter.Key("dormant").True();
  if (aSource.Error()) aWriter.Key("error").True();
  if (std::string text = aSource.ErrorString(); !text.empty()) aWriter.Key("errorString").String(text);
  if (std::string text = aSource.WarningString(); !text.empty()) aWriter.Key("warningString").String(text);
}

void WriteParameter(TDocumentWriter& aWriter, const TParameter& aParameter, bool aHasData, unsigned aContent) {
  // The kind is found by interface, double first. A parameter with neither interface still gets
  // its object, but without "type", "decimal" or "value".
  const auto* asDouble = dynamic_cast<const IDoubleParameter*>(&aParameter);
  const auto* asInteger = asDouble ? nullptr : dynamic_cast<const IIntegerParameter*>(&aParameter);
  aWriter.Open('{');
  // Written whatever the mask holds, since the id is what ties an entry of the values document to
  // its entry in the structure document.
  aWriter.Key("id").Unsigned(aParameter.GUID().Id());
  if (aContent & cStructure) {
    if (asDouble)
      aWriter.Key("type").String("double");
    else if (asInteger)
      aWriter.Key("type").String("integer");
    aWriter.Key("name").String(aParameter.Name());
    aWriter.Key("symbol").String(aParameter.Symbol());
    if (const auto* numeric = dynamic_cast<const INumericParameter*>(&aParameter))
      aWriter.Key("units").String(numeric->GetUnits());
    aWriter.Key("description").String(aParameter.Description());
    if (asDouble) aWriter.Key("decimal").Integer(asDouble->GetDecimal());
  }
  if (aContent & cState) {
    WriteState(aWriter, aParameter);
    // Without data, or with the parameter inactive or in error, the key is absent rather than null
    // or 0.
    if (aHasData && aParameter.IsActive() && !aParameter.IsError()) {
      if (asDouble) {
        // NaN and infinities have no JSON number: such a value is left out like a missing one.
        const double value = asDouble->GetValue();
        if (std::isfinite(value)) aWriter.Key("value").Double(value);
      } else if (asInteger) {
        aWriter.Key("value").Integer(asInteger->GetValue());
      }
    }
  }
  aWriter.Close('}');
}

void WriteChannel(TDocumentWriter& aWriter, const TChannel& aChannel, bool aHasData, unsigned aContent) {
  aWriter.Open('{');
  aWriter.Key("id").Unsigned(aChannel.GUID().Id());
  if (aContent & cStructure) aWriter.Key("name").String(aChannel.Name());
  if (aContent & cState) WriteState(aWriter, aChannel);
  // The array is opened and closed in every document, so a channel without parameters gives an
  // empty list, not a missing key.
  aWriter.Key("parameters").Open('[');
  for (const auto& parameter : aChannel.Parameters()) WriteParameter(aWriter.Element(), *parameter, aHasData, aContent);
  aWriter.Close(']');
  aWriter.Close('}');
}

std::string DeviceDocument(const TDevice& aDevice, unsigned aContent) {
  std::string result;
  result.reserve(2048);
  TDocumentWriter writer(result);
  writer.Open('{');
  writer.Key("id").Unsigned(aDevice.GUID().Id());
  if (aContent & cStructure) {
    writer.Key("name").String(aDevice.Name());
    writer.Key("techNumber").String(aDevice.TechNumber());
  }
  if (aContent & cLinks) {
    if (ICommunicationTerminalRef terminal = aDevice.CommunicationTerminal())
      writer.Key("communicationTerminal").String(terminal->Description());
    // Both tree keys come from one lookup, so they are present together or not at all.
    if (auto frame = DevicesTreeFrameOfDevice(aDevice)) {
      writer.Key("devicesTreeName").String(frame->Caption);
      writer.Key("devicesTreeID").Unsigned(frame->GUID.Id());
    }
  }
  // Read once, outside the state block, because the channels need it too: the "timestamp" key and
  // the decision to write values then rest on the same reading. Zero means no data yet, and leaves
  // out both the key and every value.
  const int64_t timestamp = aDevice.CurrentDataTimestamp();
  if (aContent & cState) {
    if (!aDevice.Active()) writer.Key("inactive").True();
    // Asked only of an active device, so "inactive" and "stopped" never appear together.
    if (aDevice.Active() && !aDevice.IsExchangeUp()) writer.Key("stopped").True();
    if (timestamp != 0) writer.Key("timestamp").Integer(timestamp);
    if (aDevice.Error()) writer.Key("error").True();
    if (std::string text = aDevice.ErrorString(); !text.empty()) writer.Key("errorString").String(text);
    if (std::string text = aDevice.WarningString(); !text.empty()) writer.Key("warningString").String(text);
  }
  writer.Key("channels").Open('[');
  for (const auto& channel : aDevice.Channels()) WriteChannel(writer.Element(), *channel, timestamp != 0, aContent);
  writer.Close(']');
  writer.Close('}');
  return result;
}

// The stored value in its column's statistic form: decimal text with the parameter's digits for a
// double, a JSON integer for an integer. Nothing for NULL and for what is not a number (a stored
// NULL is no measurement, and a reader must not take it for 0).
void WriteStatisticValue(TDocumentWriter& aWriter, const TStatisticColumnForm& aForm, const TSQLiteValue& aValue) {
  using TKind = TStatisticColumnForm::TKind;
  // Stays empty when a text cell does not parse as a number; the check after the switch then
  // writes nothing.
  std::optional<double> number;
  switch (aValue.Kind()) {
    case TSQLiteValue::TKind::Integer:
      // An integer cell in an integer column goes out directly. By way of double it would lose
      // exactness beyond 2^53: 9007199254740993 would become 9007199254740992.
      if (aForm.Kind == TKind::Integer) {
        aWriter.Key("value").Integer(aValue.AsInt64());
        return;
      }
      // An integer cell in a column of another kind: with a double form of 2 decimals, a stored 5
      // becomes 5.0 and is written as the text "5.00".
      number = static_cast<double>(aValue.AsInt64());
      break;
    case TSQLiteValue::TKind::Float: number = aValue.AsFloat(); break;
    case TSQLiteValue::TKind::Text: number = TryStrToFloat(aValue.AsString()); break;
    default: return;
  }
  // Must come before the rounding below, as NaN and infinities have no integer to round to.
  if (!number || !std::isfinite(*number)) return;
  // Here a double is a JSON string, while WriteParameter writes a live one as a JSON number;
  // readers of the two must differ.
  if (aForm.Kind == TKind::Double)
    aWriter.Key("value").String(FloatToStrFixed(*number, aForm.Decimal));
  else if (aForm.Kind == TKind::Integer)
    aWriter.Key("value").Integer(RoundHalfAwayFromZero(*number));
}

}  // namespace

// An empty finder brings back the FindDevicesTreeFrame lookup. A call already running on a copy of
// the former finder is not waited for, so what that finder uses must outlive it.
void SetDevicesTreeFrameFinder(TDevicesTreeFrameFinder aFinder) {
  std::lock_guard lock(FinderLock);
  Finder = std::move(aFinder);
}

std::optional<TDevicesTreeFrameReference> DevicesTreeFrameOfDevice(const TDevice& aDevice) {
  TDevicesTreeFrameFinder finder;
  {
    // The finder is copied under the lock and called after its release: a finder that itself
    // called SetDevicesTreeFrameFinder would otherwise lock the same mutex twice.
    std::lock_guard lock(FinderLock);
    finder = Finder;
  }
  // A finder that is set has the last word: when it finds nothing, the lookup below is not tried.
  if (finder) return finder(aDevice);
  if (TDevicesTreeFrameRef frame = FindDevicesTreeFrame(aDevice))
    return TDevicesTreeFrameReference{frame->Caption(), frame->GUID()};
  return std::nullopt;
}

std::string FullJSON(const TDevice& aDevice) { return DeviceDocument(aDevice, cStructure | cLinks | cState); }

std::string StructureJSON(const TDevice& aDevice) { return DeviceDocument(aDevice, cStructure); }

std::string ValuesJSON(const TDevice& aDevice) { return DeviceDocument(aDevice, cState); }

// Gathers what a row needs from the parameter, so the dynamic casts are done once per column
// instead of once per cell.
TStatisticColumnForm StatisticColumnForm(const TParameter& aParameter) {
  TStatisticColumnForm form;
  form.FieldName = aParameter.MeasureFieldName();
  form.Id = aParameter.GUID().Id();
  if (const auto* asDouble = dynamic_cast<const IDoubleParameter*>(&aParameter)) {
    form.Kind = TStatisticColumnForm::TKind::Double;
    form.Decimal = asDouble->GetDecimal();
  } else if (dynamic_cast<const IIntegerParameter*>(&aParameter)) {
    form.Kind = TStatisticColumnForm::TKind::Integer;
  }
  return form;
}

// aValues must hold at least as many values as aColumns, in the same order; the length is not
// checked. A NULL cell keeps its entry with the id alone: for ids 7 and 8, where 8 is NULL,
// "parameters" has two objects and only the first has "value".
void AppendStatisticRowJSON(std::string& aOut, int64_t aTimestamp, const std::vector<TStatisticColumnForm>& aColumns,
                            const TSQLiteValue* aValues) {
  TDocumentWriter writer(aOut);
  writer.Open('{');
  writer.Key("timestamp").Integer(aTimestamp);
  writer.Key("parameters").Open('[');
  for (size_t i = 0; i < aColumns.size(); ++i) {
    writer.Element().Open('{');
    writer.Key("id").Unsigned(aColumns[i].Id);
    WriteStatisticValue(writer, aColumns[i], aValues[i]);
    writer.Close('}');
  }
  writer.Close(']');
  writer.Close('}');
}

std::vector<std::string> StatisticJSON(const TDevice&, const TStatisticTable& aFDQuery) {
  const int timeColumn = aFDQuery.FieldIndex("DataDateTime");
  // Every row object carries its time, so a result queried without that column is refused before
  // any row is built.
  if (timeColumn < 0) throw std::invalid_argument("The statistic result has no DataDateTime column");
  std::vector<size_t> columns;
  std::vector<TStatisticColumnForm> forms;
  for (size_t column = 0; column < aFDQuery.ColumnCount(); ++column)
    if (const TParameter* parameter = aFDQuery.ColumnParameter(column)) {
      // columns and forms grow together, so index i means the same parameter in both; columns
      // without a parameter, such as one holding only the time, are passed over.
      columns.push_back(column);
      forms.push_back(StatisticColumnForm(*parameter));
    }
  std::vector<std::string> result;
  result.reserve(aFDQuery.RowCount());
  // One buffer serves all rows. Each row overwrites every element, so no value carries over from
  // the row before.
  TSQLiteValues values(columns.size());
  for (size_t row = 0; row < aFDQuery.RowCount(); ++row) {
    for (size_t i = 0; i < columns.size(); ++i) values[i] = aFDQuery.Value(row, columns[i]);
    std::string document;
    AppendStatisticRowJSON(document, aFDQuery.Value(row, static_cast<size_t>(timeColumn)).AsInt64(), forms,
                           values.data());
    result.push_back(std::move(document));
  }
  return result;
}

}  // namespace km
