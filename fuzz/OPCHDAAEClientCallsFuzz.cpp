// Any sequence of a historical or event client's calls with any texts, times, handles, counts
// and filters: item handles, raw reads, attributes and annotations over a stored history,
// event subscriptions with their filters and states, and polls that make them deliver. The
// server object must answer each with a code and hand out consistent lists.
#include "fuzz/FuzzConfigurationFolder.h"
#include "OPCServerFuzzSupport.h"
#include "model/ChannelUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/OPCDoubleParameterUnit.h"
#include "model/OPCIntegerParameterUnit.h"
#include "model/OPCServerHookUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "servers/OPCServerSettingsUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace km;

using fuzz::TBytes;
using fuzz::TFuzzDevice;

// Unix time in milliseconds of the first stored row; the rows, the drawn times and the poll times
// are all offsets from it.
constexpr int64_t kBase = 1'700'000'000'000;

// A time as a text or as a file time around the stored rows.
TOPCHDATime Time(TBytes& aBytes, const std::vector<std::string>& aKnown) {
  TOPCHDATime time;
  time.bString = aBytes.Byte() % 2;
  // Byte 32 gives the first row's time and 42 the last row's, five minutes later. Byte 0 lies 16
  // minutes before the first row. Steps of 30 seconds against rows a minute apart also give times
  // between two rows, such as byte 33.
  if (time.bString)
    time.szTime = aBytes.Text(aKnown);
  else
    time.ftTime = UnixMsToFileTime(kBase + (static_cast<int64_t>(aBytes.Byte()) - 32) * 30'000);
  return time;
}

// The client's end of a subscription: it aborts on a delivery without events or with more than the
// client asked for.
class TSink final : public TObjectImpl<IOPCEventSink> {
 public:
  // Zero means no limit, as in the subscription request it is copied from.
  uint32_t MaxSize = 0;
  HRESULT OnEvent(uint32_t, bool, bool, const std::vector<TOnEventStruct>& aEvents) override {
    if (aEvents.empty() || (MaxSize != 0 && aEvents.size() > MaxSize)) std::abort();
    return S_OK;
  }
};

// The same length for every list of a read item.
void CheckItems(const std::vector<TOPCHDAItem>& aItems, size_t aCount, uint32_t aNumValues) {
  // One item is due for each requested handle, even if that item has no values.
  if (aItems.size() != aCount) std::abort();
  for (const auto& item : aItems) {
    // Time stamps, qualities and values are matched by position, so the number of stamps is the
    // measure for the other two.
    const size_t n = item.pftTimeStamps.size();
    if (item.pdwQualities.size() != n || item.pvDataValues.size() != n) std::abort();
    // A requested count of 0 means no limit, so only other counts are checked.
    if (aNumValues != 0 && n > aNumValues) std::abort();
  }
}

// The device and its history are built once, on the first input, and stay in the global list.
// Error flag, warnings and last poll time therefore carry over from one input to the next within a
// process.
TFuzzDevice* Boiler() {
  static TFuzzDevice* device = [] {
    // Comes first, so the private folder is in place before the database is opened.
    fuzz::UsePrivateConfigurationFolder();
    auto made = std::make_unique<TFuzzDevice>();
    made->SetName("Boiler");
    made->SetTechNumber("100");
    TChannel* channel = made->AddChannel(std::make_unique<TChannel>(made.get()));
    channel->SetName("Water");
    channel->AddParameter(std::make_unique<TOPCDoubleParameter>(channel))->InitializeParameter("t", "t", "");
    channel->AddParameter(std::make_unique<TOPCIntegerParameter>(channel))->InitializeParameter("n", "n", "");
    // Taken before the move empties `made`. It stays valid because the global list holds the
    // device and nothing here removes it.
    TFuzzDevice* raw = made.get();
    Devices().Add(MakeDeviceRef(std::move(made)));
    raw->InitializeDatabase();
    const TParameter& t = *raw->Parameters()[0];
    const TParameter& n = *raw->Parameters()[1];
    // The column names come from the parameters themselves, so they match the device's own table.
    // SQL cannot bind names, hence the joined text; the values are bound to the six marks in
    // column order.
    const std::string sql = "INSERT INTO [STATISTIC] ([InsertDateTime], [DataDateTime], [DataSource], [" +
                            t.MeasureFieldName() + "], [" + t.CommentFieldName() + "], [" + n.MeasureFieldName() +
                            "]) VALUES (?, ?, ?, ?, ?, ?)";
    // Six rows a minute apart, varied on purpose: row 2 has no value for the first parameter, odd
    // rows carry a comment, and the second parameter exceeds 32 bits from row 1 on. Row 3, for
    // example, holds source 3, value 4.5, comment "c" and 25769803776.
    for (int i = 0; i < 6; ++i)
      ExecuteSQL(*raw, sql,
                 {static_cast<long long>(kBase + i * 60'000), static_cast<long long>(kBase + i * 60'000), i % 4,
                  i == 2 ? TSQLiteValue() : TSQLiteValue(i * 1.5), i % 2 ? TSQLiteValue("c") : TSQLiteValue(),
                  static_cast<long long>(i) << 33});
    return raw;
  }();
  return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  // Set before Boiler() is called, so the first input builds the device with a dispatcher in
  // place.
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  SetOPCServerSettings({.DA2Active = true, .HDAActive = true, .AEActive = true, .SPActive = false});
  TFuzzDevice* device = Boiler();
  // Relative times, masks and real identifiers share one list, so a time may also turn up where an
  // identifier is expected and the reverse.
  std::vector<std::string> known = {"NOW", "NOW-1D", "DAY", "", "*", "{*}", device->GUID().ToString()};
  for (TParameter* parameter : device->Parameters()) known.push_back(parameter->GetGUID().ToString());
  known.push_back(device->Channels()[0]->GUID().ToString());
  {
    // The block releases the client's objects before the pending work runs below.
    TBytes bytes(aData, aSize);
    auto server = TComPtr<IOPCServer>(static_cast<IOPCServer*>(new TXMVOPCCOMServer()));
    auto hda = server.As<IOPCHDA_Server>();
    auto read = server.As<IOPCHDA_SyncRead>();
    auto annotations = server.As<IOPCHDA_SyncAnnotations>();
    auto events = server.As<IOPCEventServer>();
    std::vector<TComPtr<IOPCEventSubscriptionMgt>> subscriptions;
    // Sinks are only kept alive here and never looked up by index, so the list need not stay in
    // step with `subscriptions` after an erase.
    std::vector<TComPtr<TSink>> sinks;
    for (int calls = 0; bytes.More() && calls < 64; ++calls) {
      const uint8_t operation = bytes.Byte();
      std::vector<HRESULT> errors;
      // Cases 0 to 3 read history, 4 to 6 handle subscriptions, 7 plays a poll and 8 translates
      // event sources. Operation byte 16, for example, gives 7.
      switch (operation % 9) {
        case 0: {
          std::vector<std::string> ids{bytes.Text(known), bytes.Text(known)};
          std::vector<uint32_t> handles;
          // SUCCEEDED also accepts S_FALSE, where single items failed; even then each identifier
          // needs its place in the handle list.
          if (SUCCEEDED(hda->GetItemHandles({1, 2}, ids, handles, errors)) && handles.size() != 2) std::abort();
          break;
        }
        case 1: {
          // Start and end are drawn independently, so the end may come before the start or equal
          // it.
          TOPCHDATime start = Time(bytes, known), end = Time(bytes, known);
          const uint32_t count = bytes.Byte() % 8;
          const auto handles = bytes.Handles(4, 6);
          std::vector<TOPCHDAItem> items;
          // Partial successes are checked too, since the lists must match whenever the call does
          // not fail.
          if (SUCCEEDED(read->ReadRaw(start, end, count, bytes.Byte() % 2, handles, items, errors)))
            CheckItems(items, handles.size(), count);
          break;
        }
        case 2: {
          TOPCHDATime start = Time(bytes, known), end = Time(bytes, known);
          std::vector<TOPCHDAAttribute> values;
          // The modulo 8 below must follow this table's length. Both draws may pick the same
          // attribute, which tests a repeated request.
          const uint32_t ids[] = {1, 2, 3, 6, 13, 0x80000000u, 0x80000001u, 99};
          read->ReadAttribute(start, end, bytes.Byte() % 6, {ids[bytes.Byte() % 8], ids[bytes.Byte() % 8]}, values,
                              errors);
          // Needs no look at the result code: a list left empty by a failed call passes.
          for (const auto& value : values)
            if (value.ftTimeStamps.size() != value.vAttributeValues.size()) std::abort();
          break;
        }
        case 3: {
          TOPCHDATime start = Time(bytes, known), end = Time(bytes, known);
          std::vector<TOPCHDAAnnotation> values;
          annotations->Read(start, end, bytes.Handles(4, 6), values, errors);
          break;
        }
        case 4: {
          TComPtr<IOPCEventSubscriptionMgt> subscription;
          uint32_t buffer = 0, size = 0;
          const uint32_t maxSize = bytes.Byte() % 4;
          // Buffer times are 0, 1000 or 2000 ms and the size limit is 0 to 3, small enough for a
          // few events to reach it.
          if (events->CreateEventSubscription(bytes.Byte() % 4 != 0, (bytes.Byte() % 3) * 1000u, maxSize,
                                              bytes.Byte() % 4, IOPCEventSubscriptionMgt::IID,
                                              reinterpret_cast<void**>(subscription.ReleaseAndGetAddressOf()), buffer,
                                              size) == S_OK) {
            auto sink = MakeObject<TSink>();
            // Must precede Advise: until it is set, the sink's limit is 0 and its size check is
            // off.
            sink->MaxSize = maxSize;
            TComPtr<IConnectionPoint> point;
            uint32_t cookie = 0;
            subscription.As<IConnectionPointContainer>()->FindConnectionPoint(IOPCEventSink::IID, point);
            point->Advise(static_cast<IOPCEventSink*>(sink.Get()), cookie);
            subscriptions.push_back(subscription);
            sinks.push_back(sink);
          }
          break;
        }
        case 5: {
          if (subscriptions.empty()) break;
          auto& subscription = *subscriptions[bytes.Byte() % subscriptions.size()];
          std::vector<uint32_t> categories{bytes.Byte() % 5u};
          // Severities run from 0 to 1020 in steps of 4, beyond the OPC range of 1 to 1000 at both
          // ends. Low and high are drawn separately, so the range may also be upside down.
          subscription.SetFilter(bytes.Byte() % 8, categories, bytes.Byte() * 4u, bytes.Byte() * 4u,
                                 {bytes.Text(known)}, {bytes.Text(known)});
          break;
        }
        case 6: {
          if (subscriptions.empty()) break;
          const size_t index = bytes.Byte() % subscriptions.size();
          if (bytes.Byte() % 2) {
            // Drops the client's reference while the sink lives on in `sinks`.
            subscriptions.erase(subscriptions.begin() + static_cast<std::ptrdiff_t>(index));
          } else {
            uint32_t buffer = 0, size = 0;
            subscriptions[index]->SelectReturnedAttributes(bytes.Byte() % 4, {0});
            const bool active = bytes.Byte() % 2;
            // The null pointers leave buffer time and size limit as they are; only the active
            // state is requested.
            subscriptions[index]->SetState(&active, nullptr, nullptr, bytes.Byte() % 4, buffer, size);
          }
          break;
        }
        case 7: {
          // A poll with what it found.
          device->SetErrorFlag(bytes.Byte() % 2);
          device->Parameters()[bytes.Byte() % 2]->SetWarningString(bytes.Text(known));
          // Up to 255 seconds after the first row, and possibly earlier than the previous poll, so
          // time may run backwards.
          device->SetLastPoll(kBase + bytes.Byte() * 1000);
          // Comes after the three setters so that the servers are told of the finished poll.
          UpdateOPCServers(*device);
          break;
        }
        default: {
          std::vector<std::string> ids, nodes, classes;
          events->TranslateToItemIDs(bytes.Text(known), 3, "", "", {bytes.Byte() % 2u}, ids, nodes, classes);
          // Checked whatever the call returned: the three lists describe the same attributes by
          // position, so even a failure must leave them equally long.
          if (ids.size() != nodes.size() || ids.size() != classes.size()) std::abort();
          break;
        }
      }
    }
    // Subscriptions go before the server reference, while the sinks still exist until the end of
    // the block.
    subscriptions.clear();
    server.Reset();
  }
  dispatcher->ProcessPending();
  SetMainThreadDispatcher(nullptr);
  return 0;
}
