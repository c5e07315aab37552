// The historical side of the server object: parameters are the items, the device databases'
// STATISTIC rows their raw values, the data source of a row and the comments the two
// program-specific attributes and the annotations. Each read makes one query per device, shared
// by the items of that device.
#include "model/CalculatedParameterUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticQueryUnit.h"
#include "platform/Clock.h"
#include "servers/OPCBrowsersUnit.h"
#include "servers/OPCUtilsUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

namespace km {

namespace {

// A time the client left open.
constexpr int64_t kUnspecifiedStart = std::numeric_limits<int64_t>::min();
// Kept at the extreme values so that the order of the two ends still holds when a side is open:
// ReadItems can pass them through min and max without a special case. The readers recognise an
// open side by comparing with these constants.
constexpr int64_t kUnspecifiedEnd = std::numeric_limits<int64_t>::max();

constexpr char kDataDateTime[] = "DataDateTime";
constexpr char kInsertDateTime[] = "InsertDateTime";
constexpr char kDataSource[] = "DataSource";

// The low part is a data access quality, 0xC0 being good. A stored null keeps the raw flag with a
// low part of 0, which is bad.
constexpr uint32_t kQualityRawGood = OPCHDA_RAW | 0xC0u;
constexpr uint32_t kQualityRawBad = OPCHDA_RAW;

// Clients send these numbers, so they must not change. Those from 0x80000000 up lie in the range
// the standard leaves to vendors, and they need the unsigned underlying type because they do not
// fit an int.
enum TAttributeID : uint32_t {
  kAttrDataType = 1,
  kAttrDescription = 2,
  kAttrEngUnits = 3,
  kAttrDeriveEquation = 6,
  kAttrItemID = 13,
  kAttrDataSourceIndex = 0x80000000u,
  kAttrDataSourceDescription = 0x80000001u,
};

// Rounds down, also before 1970, where plain division would round towards zero: 1999 gives 1000,
// -1 gives -1000 and -1000 stays. The lowest int64_t cannot be negated, so the open start must not
// be passed in; ConvertTime returns before that.
int64_t FloorToSecondMs(int64_t aUnixMs) {
  const int64_t seconds = aUnixMs >= 0 ? aUnixMs / 1000 : -((-aUnixMs + 999) / 1000);
  return seconds * 1000;
}

// The time of a read in Unix milliseconds (whole seconds); a text is parsed as local time and
// written back into the file time. False for a text that is no time.
bool ConvertTime(TOPCHDATime& aTime, int64_t aUnspecified, int64_t& aUnixMs) {
  if (aTime.bString) {
    // An empty text leaves the side open. The file time is not touched, so after this it holds no
    // resolved time.
    if (aTime.szTime.empty()) {
      aUnixMs = aUnspecified;
      return true;
    }
    TDateTime local = 0;
    if (!ParseOPCHDATime(aTime.szTime, local)) return false;
    // The caller's structure gets the resolved time, which ReadAttribute later uses as the time
    // stamp of its single values.
    aTime.ftTime = LocalDateTimeToFileTime(local);
  }
  // Only the returned milliseconds are cut to the second; the file time keeps its fraction. Rows
  // are compared in whole seconds too, so a fraction left here would make a match with a row fail.
  aUnixMs = FloorToSecondMs(FileTimeToUnixMs(aTime.ftTime));
  return true;
}

// The stored value of a parameter's column as the client gets it.
TVariant StoredValue(const TParameter& aParameter, const TSQLiteValue& aValue) {
  if (aValue.IsNull()) return {};
  // The parameter's interface decides the type, not the way the database stored the number. The
  // order matches the data type attribute in ItemAttribute, and a parameter of neither kind yields
  // an empty value.
  if (dynamic_cast<const IDoubleParameter*>(&aParameter)) return TVariant(aValue.AsFloat());
  if (dynamic_cast<const IIntegerParameter*>(&aParameter)) return TVariant(aValue.AsInt64());
  return {};
}

// The numbers are those of the DataSource column. One not listed gives an empty text rather than
// an error, so its row still appears in the result.
std::string DataSourceText(int64_t aDataSource) {
  switch (aDataSource) {
    case 0: return "Realtime poll";
    case 1: return "Automatic statistic";
    case 2: return "Manual statistic";
    default: return {};
  }
}

// One value of a raw read before it is handed out.
struct TRawData {
  int64_t Timestamp = 0;  // file time
  uint32_t Quality = 0;
  TVariant Value;
};

// One stored comment.
struct TAnnotationData {
  int64_t DataTimestamp = 0;  // file time
  std::string Annotation;
  int64_t InsertTimestamp = 0;  // file time
  std::string User;
};

// A device whose database is not open gives its items no row set instead of failing the read.
bool DatabaseOpen(const TParameter* aParameter) {
  // A null parameter is accepted and counts as not open, which lets ReadItems pass in the items
  // that did not resolve.
  const TDevice* device = aParameter ? aParameter->OwnerDevice() : nullptr;
  const auto connection = device ? device->FDConnection() : nullptr;
  return connection && connection->Connected();
}

// What ReadRaw and the annotation read share: one query over the items' devices, ordered, and
// for each item that resolved, its device's rows; aRead gives the item's code for them. An item
// without a row set gets E_FAIL, one without rows OPC_S_NODATA.
using TItemResolver = std::function<HRESULT(uint32_t aServerHandle, uint32_t& aClient, TParameter*& aParameter)>;
using TRowSetRead = std::function<HRESULT(size_t aItem, const TParameter& aParameter, const TStatisticTable& aRows)>;
// Slot i of each list belongs to aServerHandles[i], so a handle given twice is answered twice.
// aStart may lie after aEnd; the direction of the rows comes from aDescending alone, and the
// caller must keep the two consistent.
std::vector<HRESULT> ReadItems(const TItemResolver& aResolve, const std::vector<uint32_t>& aServerHandles,
                               int64_t aStart, int64_t aEnd, bool aDescending, bool aInsertDateTime, bool aMeasures,
                               bool aComments, std::vector<uint32_t>& aClients, const TRowSetRead& aRead) {
  std::vector<HRESULT> errors(aServerHandles.size());
  std::vector<TParameter*> parameters(aServerHandles.size());
  aClients.assign(aServerHandles.size(), 0);
  for (size_t i = 0; i < aServerHandles.size(); ++i)
    errors[i] = aResolve(aServerHandles[i], aClients[i], parameters[i]);
  std::vector<TParameter*> queried;
  // The query gets a null in place of an item that did not resolve or whose database is closed,
  // while the parameter itself stays in the other list so that the two cases can be told apart
  // below.
  for (TParameter* parameter : parameters) queried.push_back(DatabaseOpen(parameter) ? parameter : nullptr);
  // The query takes the earlier time first, whereas a client asks for a backward read by giving
  // the later time as the start.
  TStatisticQuery query(queried, std::min(aStart, aEnd), std::max(aStart, aEnd), aInsertDateTime, false, aMeasures,
                        aComments);
  // The callbacks rely on this order: row 0 must be the one nearest the requested start and the
  // last row the one nearest the end.
  query.OrderBy(kDataDateTime, aDescending ? "D" : "A");
  for (size_t i = 0; i < parameters.size(); ++i) {
    // Keeps the code the resolver gave, such as an invalid handle, instead of replacing it with
    // E_FAIL.
    if (!parameters[i]) continue;
    // An empty table is answered here and never reaches aRead. ReadRaw depends on that, since it
    // looks at row 0 and at row count minus one without a test of its own.
    const TStatisticDeviceQuery* rowSet = query.LocateParameter(parameters[i]);
    if (!rowSet)
      errors[i] = E_FAIL;
    else if (rowSet->Table().RowCount() == 0)
      errors[i] = OPC_S_NODATA;
    else
      errors[i] = aRead(i, *parameters[i], rowSet->Table());
  }
  return errors;
}

// Success codes other than S_OK count as well: S_OK with OPC_S_MOREDATA gives S_FALSE, which tells
// the client to look at the single codes. An empty list gives S_OK.
HRESULT SummaryResult(const std::vector<HRESULT>& aErrors) {
  return std::all_of(aErrors.begin(), aErrors.end(), [](HRESULT e) { return e == S_OK; }) ? S_OK : S_FALSE;
}

// The attributes of the item itself rather than of its rows: data type, description, item ID,
// units and formula. False for any other attribute and for one this item does not have.
bool ItemAttribute(uint32_t aID, const TParameter& aParameter, TVariant& aValue) {
  switch (aID) {
    case kAttrDataType:
      // The value is itself a variant type number, held in 16 bits to agree with the VT_I2 that
      // GetItemAttributes announces. A parameter of neither kind still has the attribute, with an
      // empty value.
      aValue = dynamic_cast<const IDoubleParameter*>(&aParameter)    ? TVariant(int16_t(VT_R8))
               : dynamic_cast<const IIntegerParameter*>(&aParameter) ? TVariant(int16_t(VT_I8))
                                                                     : TVariant();
      return true;
    case kAttrDescription: aValue = TVariant(aParameter.FullName()); return true;
    case kAttrItemID: aValue = TVariant(aParameter.GetGUID().ToString()); return true;
    case kAttrEngUnits:
      // An item without units returns false, which ReadAttribute reports as OPC_E_INVALIDATTRID,
      // the same code as for an unknown attribute number.
      if (const auto* numeric = dynamic_cast<const INumericParameter*>(&aParameter)) {
        aValue = TVariant(numeric->GetUnits());
        return true;
      }
      return false;
    case kAttrDeriveEquation:
      if (const auto* calculated = dynamic_cast<const TCalculatedParameter*>(&aParameter)) {
        aValue = TVariant(calculated->ResolvedFormula());
        return true;
      }
      return false;
    default: return false;
  }
}

// The data source of every stored row, as its number or its text by the record's attribute, after
// an empty value at the start when no row is stored there. False when the rows lack the columns.
bool AppendRowDataSources(TOPCHDAAttribute& aRecord, const TStatisticTable& aTable, int64_t aStart,
                          int64_t aStartTimeStamp) {
  const int timeColumn = aTable.FieldIndex(kDataDateTime), sourceColumn = aTable.FieldIndex(kDataSource);
  if (timeColumn < 0 || sourceColumn < 0) return false;
  // aStart is in whole seconds, so the row times are brought to whole seconds before they are
  // compared with it or handed out.
  const auto rowTime = [&](size_t aRow) {
    return RoundToWholeSecondsMs(aTable.Value(aRow, static_cast<size_t>(timeColumn)).AsInt64());
  };
  // The row count is tested first because rowTime(0) needs a row. The rows must run from the start
  // towards the end: in a backward read row 0 is the latest one and is still the one to compare.
  if (aTable.RowCount() == 0 || rowTime(0) != aStart) {
    aRecord.ftTimeStamps.push_back(aStartTimeStamp);
    aRecord.vAttributeValues.push_back(TVariant());
  }
  for (size_t row = 0; row < aTable.RowCount(); ++row) {
    const int64_t source = aTable.Value(row, static_cast<size_t>(sourceColumn)).AsInt64();
    aRecord.ftTimeStamps.push_back(UnixMsToFileTime(rowTime(row)));
    // The number goes out as 32 bits to match the VT_I4 announced for the index attribute; the
    // other attribute was announced as text.
    aRecord.vAttributeValues.push_back(aRecord.dwAttributeID == kAttrDataSourceIndex
                                           ? TVariant(static_cast<int32_t>(source))
                                           : TVariant(DataSourceText(source)));
  }
  return true;
}

}  // namespace

// ---- Items ----

HRESULT TXMVOPCCOMServer::HDAItemParameter(uint32_t aServerHandle, uint32_t& aClientHandle,
                                           TParameter*& aParameter) const {
  // Cleared first because ReadItems recognises an item that did not resolve by the null pointer,
  // not by the code.
  aParameter = nullptr;
  const auto item = FHDAItemHandles.find(aServerHandle);
  if (item == FHDAItemHandles.end()) return OPC_E_INVALIDHANDLE;
  // Set before the checks that follow, so a result for a parameter that is gone or not accessible
  // still carries the client's own handle. For an unknown server handle it is left as the caller
  // set it.
  aClientHandle = item->second.first;
  // The table keeps the GUID rather than a pointer, and the parameter is looked up on each call. A
  // handle whose parameter has since been deleted is therefore answered as invalid.
  const auto parameter = FindParameter(item->second.second);
  if (!parameter) return OPC_E_INVALIDHANDLE;
  if (!ObjectAccessible(parameter.get())) return XMV_E_OBJECTINACCESSIBLE;
  // A plain pointer that does not keep the parameter alive. The callers use it within the same
  // call on the main thread and must not store it.
  aParameter = parameter.get();
  return S_OK;
}

// Serves two calls: GetItemHandles passes both handle lists and gets entries registered,
// ValidateItemIDs passes null for both and gets the checks alone. A server list without a client
// list is not allowed, as the client handle is read whenever an entry is made. Results are
// appended, so the callers clear their lists first.
HRESULT TXMVOPCCOMServer::HDAItemHandles(const std::vector<uint32_t>* aClientHandles,
                                         const std::vector<std::string>& aItemIDs,
                                         std::vector<uint32_t>* aServerHandles, std::vector<HRESULT>& aErrors) {
  // Tested before the loop, so a mismatch registers no handles at all.
  if (aClientHandles && aClientHandles->size() != aItemIDs.size()) return E_INVALIDARG;
  for (size_t i = 0; i < aItemIDs.size(); ++i) {
    // The code follows how far the item got: text that is no GUID stays at invalid, a GUID without
    // a parameter becomes unknown, and a parameter the client may not reach becomes inaccessible.
    HRESULT error = OPC_E_INVALIDITEMID;
    uint32_t handle = 0;
    TGUID guid;
    if (TryStringToGUID(aItemIDs[i], guid)) {
      error = OPC_E_UNKNOWNITEMID;
      // Devices and channels are not items of the history.
      if (const auto parameter = FindParameter(guid)) {
        if (!ObjectAccessible(parameter.get())) {
          error = XMV_E_OBJECTINACCESSIBLE;
        } else {
          error = S_OK;
          if (aServerHandles) {
            // Each request makes its own entry, so an item asked for twice has two handles, each
            // with its own client handle and each to be released.
            handle = static_cast<uint32_t>(++FNextHDAItemHandle);
            FHDAItemHandles[handle] = {(*aClientHandles)[i], guid};
          }
        }
      }
    }
    // A failed item puts 0 here, which keeps both lists in step with the item IDs.
    if (aServerHandles) aServerHandles->push_back(handle);
    aErrors.push_back(error);
  }
  return SummaryResult(aErrors);
}

// ---- IOPCHDA_Server ----

HRESULT TXMVOPCCOMServer::GetItemAttributes(std::vector<TOPCHDAItemAttribute>& aAttributes) {
  aAttributes.clear();
  // The main thread runs the body and its result is returned from here, so the body has finished
  // by then and may capture the arguments by reference.
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!HDAActive()) return XMV_E_HDAINACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    // The types listed must agree with what ItemAttribute and AppendRowDataSources put into the
    // values; change them together.
    aAttributes = {{kAttrDataType, "Data Type", "", VT_I2},
                   {kAttrDescription, "Description", "", VT_BSTR},
                   {kAttrEngUnits, "Eng Units", "", VT_BSTR},
                   {kAttrDeriveEquation, "Derive Equation", "", VT_BSTR},
                   {kAttrItemID, "ItemID", "", VT_BSTR},
                   {kAttrDataSourceIndex, "Data Source Index", "Data origin index", VT_I4},
                   {kAttrDataSourceDescription, "Data Source Description", "Data origin description", VT_BSTR}};
    return S_OK;
  });
}

HRESULT TXMVOPCCOMServer::GetAggregates(std::vector<TOPCHDAItemAttribute>& aAggregates) {
  aAggregates.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!HDAActive()) return XMV_E_HDAINACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    // The list stays empty: the server offers no aggregates, and that is a success, not an error.
    return S_OK;
  });
}

HRESULT TXMVOPCCOMServer::GetHistorianStatus(TOPCHDAHistorianStatus& aStatus) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    aStatus = {};
    // An inactive history is reported here as a state, whereas the other calls that test it fail
    // with XMV_E_HDAINACTIVE.
    aStatus.wStatus = HDAActive() ? OPCHDA_UP : OPCHDA_DOWN;
    aStatus.ftCurrentTime = UnixMsToFileTime(NowUnixMs());
    // The start was noted in local time and so takes a different conversion from the current time
    // above it.
    aStatus.ftStartTime = LocalDateTimeToFileTime(FStarted);
    aStatus.wMajorVersion = 2;
    // 0 tells the client that the server sets no limit on the values per item.
    aStatus.dwMaxReturnValues = 0;
    aStatus.szVendorInfo = "Kavex";
    return S_OK;
  });
}

HRESULT TXMVOPCCOMServer::GetItemHandles(const std::vector<uint32_t>& aClientHandles,
                                         const std::vector<std::string>& aItemIDs,
                                         std::vector<uint32_t>& aServerHandles, std::vector<HRESULT>& aErrors) {
  aServerHandles.clear();
  aErrors.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!HDAActive()) return XMV_E_HDAINACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    return HDAItemHandles(&aClientHandles, aItemIDs, &aServerHandles, aErrors);
  });
}

// The active state is not tested, so a client can give its handles back after the history was
// switched off. A handle listed twice is released once: 7, 7 gives S_OK, then OPC_E_INVALIDHANDLE,
// and S_FALSE for the call.
HRESULT TXMVOPCCOMServer::ReleaseItemHandles(const std::vector<uint32_t>& aServerHandles,
                                             std::vector<HRESULT>& aErrors) {
  aErrors.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    for (uint32_t handle : aServerHandles)
      aErrors.push_back(FHDAItemHandles.erase(handle) ? S_OK : OPC_E_INVALIDHANDLE);
    return SummaryResult(aErrors);
  });
}

HRESULT TXMVOPCCOMServer::ValidateItemIDs(const std::vector<std::string>& aItemIDs, std::vector<HRESULT>& aErrors) {
  aErrors.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!HDAActive()) return XMV_E_HDAINACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    return HDAItemHandles(nullptr, aItemIDs, nullptr, aErrors);
  });
}

HRESULT TXMVOPCCOMServer::CreateBrowse(const std::vector<uint32_t>& aFilterAttributes,
                                       TComPtr<IOPCHDA_Browser>& aBrowser, std::vector<HRESULT>& aErrors) {
  aBrowser.Reset();
  aErrors.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!HDAActive()) return XMV_E_HDAINACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    aBrowser = TComPtr<IOPCHDA_Browser>(MakeObject<TXMVOPCHDABrowser>(*this));
    // The browser lists everything: filters are not applied.
    aErrors.assign(aFilterAttributes.size(), OPC_W_NOFILTER);
    // The browser is handed out in both cases; S_FALSE only points to the codes of the filters.
    return aFilterAttributes.empty() ? S_OK : S_FALSE;
  });
}

// ---- IOPCHDA_SyncRead ----

HRESULT TXMVOPCCOMServer::ReadRaw(TOPCHDATime& aStartTime, TOPCHDATime& aEndTime, uint32_t aNumValues, bool aBounds,
                                  const std::vector<uint32_t>& aServerHandles, std::vector<TOPCHDAItem>& aItemValues,
                                  std::vector<HRESULT>& aErrors) {
  aItemValues.clear();
  aErrors.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!HDAActive()) return XMV_E_HDAINACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    if (aServerHandles.empty()) return E_INVALIDARG;
    int64_t start = 0, end = 0;
    if (!ConvertTime(aStartTime, kUnspecifiedStart, start) || !ConvertTime(aEndTime, kUnspecifiedEnd, end))
      return E_INVALIDARG;
    const bool startOpen = start == kUnspecifiedStart, endOpen = end == kUnspecifiedEnd;
    // At least one side must be given, and an open side needs a count to end the read. A start
    // with an open end and a count of 10 reads forward from the start; the same with a count of 0
    // is refused.
    if ((startOpen && endOpen) || (aNumValues == 0 && (startOpen || endOpen))) return E_INVALIDARG;
    const TItemResolver resolve = [this](uint32_t aHandle, uint32_t& aClient, TParameter*& aParameter) {
      return HDAItemParameter(aHandle, aClient, aParameter);
    };

    // Filled apart from the caller's list and moved over at the end, so a refused call leaves that
    // list empty.
    std::vector<TOPCHDAItem> items(aServerHandles.size());
    std::vector<uint32_t> clients;
    // Stands in for a missing boundary row: the requested time, a value of 0 and a quality that
    // says no bound was found.
    const auto bound = [](int64_t aUnixMs) { return TRawData{UnixMsToFileTime(aUnixMs), OPCHDA_NOBOUND, int32_t(0)}; };
    const auto read = [&](size_t aItem, const TParameter& aParameter, const TStatisticTable& aTable) -> HRESULT {
      const int timeColumn = aTable.FieldIndex(kDataDateTime), valueColumn = aTable.MeasureColumn(&aParameter);
      if (timeColumn < 0 || valueColumn < 0) return E_FAIL;
      const auto rowTime = [&](size_t aRow) {
        return RoundToWholeSecondsMs(aTable.Value(aRow, static_cast<size_t>(timeColumn)).AsInt64());
      };
      // The end itself is not part of a raw read without bounds, whichever way it runs. Its rows
      // are passed over before they are counted: dropped afterwards, they would take the place of
      // the value one past the count, and a client paging back from a stored row would never hear
      // that older rows remain.
      const bool endExcluded = !aBounds && !endOpen;
      std::vector<TRawData> list;
      // Added only when no row lies exactly on the start. It is the first entry and counts towards
      // aNumValues like a stored value.
      if (aBounds && !startOpen && rowTime(0) != start) list.push_back(bound(start));
      for (size_t row = 0; row < aTable.RowCount(); ++row) {
        // One value past the count tells that more are stored.
        if (aNumValues != 0 && list.size() > aNumValues) break;
        if (endExcluded && rowTime(row) == end) continue;
        const TSQLiteValue& value = aTable.Value(row, static_cast<size_t>(valueColumn));
        list.push_back({UnixMsToFileTime(rowTime(row)), value.IsNull() ? kQualityRawBad : kQualityRawGood,
                        StoredValue(aParameter, value)});
      }
      // Looks at the last row of the table, not of the list. If the loop stopped early, the list
      // is already past the count and this entry is cut off again below.
      if (aBounds && !endOpen && rowTime(aTable.RowCount() - 1) != end) list.push_back(bound(end));
      HRESULT error = S_OK;
      // With a count of 2 and five rows, the loop stops at three entries; the third is dropped and
      // OPC_S_MOREDATA is returned. An end bound can be that extra entry too. A count of 0 means
      // no limit.
      if (aNumValues != 0 && list.size() > aNumValues) {
        list.resize(aNumValues);
        error = OPC_S_MOREDATA;
      }
      for (const TRawData& data : list) {
        items[aItem].pftTimeStamps.push_back(data.Timestamp);
        items[aItem].pdwQualities.push_back(data.Quality);
        items[aItem].pvDataValues.push_back(data.Value);
      }
      return error;
    };
    // An open start runs backwards from the end. It has to be named separately, because its value
    // is the lowest number and start > end would be false for it.
    std::vector<HRESULT> errors =
        ReadItems(resolve, aServerHandles, start, end, startOpen || start > end, false, true, false, clients, read);
    // The client handles are known only after ReadItems has resolved the items. An unknown server
    // handle leaves 0 here.
    for (size_t i = 0; i < items.size(); ++i) items[i].hClient = clients[i];
    aItemValues = std::move(items);
    aErrors = std::move(errors);
    return SummaryResult(aErrors);
  });
}

HRESULT TXMVOPCCOMServer::ReadAttribute(TOPCHDATime& aStartTime, TOPCHDATime& aEndTime, uint32_t aServerHandle,
                                        const std::vector<uint32_t>& aAttributeIDs,
                                        std::vector<TOPCHDAAttribute>& aAttributeValues,
                                        std::vector<HRESULT>& aErrors) {
  aAttributeValues.clear();
  aErrors.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!HDAActive()) return XMV_E_HDAINACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    if (aAttributeIDs.empty()) return E_INVALIDARG;
    int64_t start = 0, end = 0;
    bool now = false;
    // Unlike in ReadRaw, the start may not be left open. The period has to begin at a time or at
    // the exact text NOW.
    if (aStartTime.bString && aStartTime.szTime.empty()) return E_INVALIDARG;
    if (aStartTime.bString && aStartTime.szTime == "NOW") {
      now = true;
      start = kUnspecifiedStart;
    } else if (!ConvertTime(aStartTime, kUnspecifiedStart, start)) {
      return E_INVALIDARG;
    }
    if (!ConvertTime(aEndTime, kUnspecifiedEnd, end)) return E_INVALIDARG;
    const bool endOpen = end == kUnspecifiedEnd;
    // Only NOW with an open end asks for the current value; NOW with an end time is neither that
    // nor a period whose rows can be read.
    const bool current = now && endOpen;

    uint32_t client = 0;
    TParameter* parameter = nullptr;
    // There is a single item, so its error is that of the whole call, and both result lists stay
    // empty.
    if (const HRESULT item = HDAItemParameter(aServerHandle, client, parameter); item != S_OK) return item;

    std::unique_ptr<TStatisticQuery> query;
    const TStatisticDeviceQuery* rowSet = nullptr;
    // The query is made when the first data source attribute needs it and is shared by the second,
    // so a read of item attributes alone makes none. The test is on the query, not on the row set,
    // so a search that found nothing is not repeated. The row set belongs to the query, which must
    // outlive its use.
    const auto rows = [&]() -> const TStatisticDeviceQuery* {
      if (!query) {
        const std::vector<TParameter*> queried{DatabaseOpen(parameter) ? parameter : nullptr};
        query = std::make_unique<TStatisticQuery>(queried, std::min(start, end), std::max(start, end), false, true,
                                                  false, false);
        // AppendRowDataSources compares row 0 with the start, so the rows have to begin at that
        // side in both directions. Open sides do not get here, as the loop below asks for rows
        // only when both times are given.
        query->OrderBy(kDataDateTime, start > end ? "D" : "A");
        rowSet = query->LocateParameter(parameter);
      }
      return rowSet;
    };

    for (uint32_t id : aAttributeIDs) {
      TOPCHDAAttribute record;
      record.hClient = client;
      record.dwAttributeID = id;
      // The item's own attributes have no stored history. For a period the client gets today's
      // value marked OPC_S_CURRENTVALUE, so reading just the description for a period returns
      // S_FALSE overall.
      HRESULT error = current ? S_OK : OPC_S_CURRENTVALUE;
      const auto single = [&](TVariant aValue) {
        record.ftTimeStamps.push_back(aStartTime.ftTime);
        record.vAttributeValues.push_back(std::move(aValue));
      };
      if (id == kAttrDataSourceIndex || id == kAttrDataSourceDescription) {
        // Where the rows' sources came from: one empty value for the current one, none for a
        // period that is open at either end.
        error = E_FAIL;
        if (current) {
          single(TVariant());
          error = S_OK;
        } else if (!now && !endOpen) {
          const TStatisticDeviceQuery* set = rows();
          if (set && AppendRowDataSources(record, set->Table(), start, aStartTime.ftTime)) error = S_OK;
        }
      } else if (TVariant value; ItemAttribute(id, *parameter, value)) {
        single(std::move(value));
      } else {
        error = OPC_E_INVALIDATTRID;
      }
      // Added on failure too, with its attribute number and possibly no values, so that values and
      // codes stay in step with the requested numbers.
      aAttributeValues.push_back(std::move(record));
      aErrors.push_back(error);
    }
    return SummaryResult(aErrors);
  });
}

// ---- IOPCHDA_SyncAnnotations ----

HRESULT TXMVOPCCOMServer::QueryCapabilities(uint32_t& aCapabilities) {
  aCapabilities = 0;
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!Authorized()) return E_ACCESSDENIED;
    // Only reading is announced, since comments cannot be inserted through this interface.
    aCapabilities = IOPCHDA_SyncAnnotations::OPCHDA_READANNOTATIONCAP;
    return S_OK;
  });
}

HRESULT TXMVOPCCOMServer::Read(TOPCHDATime& aStartTime, TOPCHDATime& aEndTime,
                               const std::vector<uint32_t>& aServerHandles,
                               std::vector<TOPCHDAAnnotation>& aAnnotationValues, std::vector<HRESULT>& aErrors) {
  aAnnotationValues.clear();
  aErrors.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!HDAActive()) return XMV_E_HDAINACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    if (aServerHandles.empty()) return E_INVALIDARG;
    int64_t start = 0, end = 0;
    if (!ConvertTime(aStartTime, kUnspecifiedStart, start) || !ConvertTime(aEndTime, kUnspecifiedEnd, end))
      return E_INVALIDARG;
    const bool startOpen = start == kUnspecifiedStart;
    // There is no count here, so one open side is allowed: an open start returns the comments up
    // to the end, latest first.
    if (startOpen && end == kUnspecifiedEnd) return E_INVALIDARG;
    const TItemResolver resolve = [this](uint32_t aHandle, uint32_t& aClient, TParameter*& aParameter) {
      return HDAItemParameter(aHandle, aClient, aParameter);
    };

    std::vector<TOPCHDAAnnotation> items(aServerHandles.size());
    std::vector<uint32_t> clients;
    const auto read = [&](size_t aItem, const TParameter& aParameter, const TStatisticTable& aTable) -> HRESULT {
      // The comment column is named by the parameter, while the two time columns are shared by the
      // items of a device.
      const int timeColumn = aTable.FieldIndex(kDataDateTime), insertColumn = aTable.FieldIndex(kInsertDateTime),
                commentColumn = aTable.FieldIndex(aParameter.CommentFieldName());
      if (timeColumn < 0 || insertColumn < 0 || commentColumn < 0) return E_FAIL;
      for (size_t row = 0; row < aTable.RowCount(); ++row) {
        const TSQLiteValue& comment = aTable.Value(row, static_cast<size_t>(commentColumn));
        // Rows without a comment are passed over. An item with rows but no comments thus gets S_OK
        // and empty lists, while OPC_S_NODATA means that the period has no rows.
        if (comment.IsNull()) continue;
        // The times are not rounded to whole seconds as in ReadRaw. The user is left empty but is
        // still added below, so that the four lists keep the same length.
        const TAnnotationData data{UnixMsToOPCFileTime(aTable.Value(row, static_cast<size_t>(timeColumn)).AsInt64()),
                                   comment.AsString(),
                                   UnixMsToOPCFileTime(aTable.Value(row, static_cast<size_t>(insertColumn)).AsInt64()),
                                   {}};
        items[aItem].ftTimeStamps.push_back(data.DataTimestamp);
        items[aItem].szAnnotation.push_back(data.Annotation);
        items[aItem].ftAnnotationTime.push_back(data.InsertTimestamp);
        items[aItem].szUser.push_back(data.User);
      }
      return S_OK;
    };
    // Asks for the insert time and the comments and leaves the measured values out, the reverse of
    // ReadRaw.
    std::vector<HRESULT> errors =
        ReadItems(resolve, aServerHandles, start, end, startOpen || start > end, true, false, true, clients, read);
    for (size_t i = 0; i < items.size(); ++i) items[i].hClient = clients[i];
    aAnnotationValues = std::move(items);
    aErrors = std::move(errors);
    return SummaryResult(aErrors);
  });
}

}  // namespace km
