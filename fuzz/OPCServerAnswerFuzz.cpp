// Any answers of an OPC server to the generic OPC device: counts that do not match what was asked,
// any result codes, qualities, variant types and texts, uneven history arrays and any time
// stamps. The device must turn each into values, errors or one exception, never read outside
// what it was given, and leave nothing behind on the server.
#include "comm/CommRegistrationUnit.h"
#include "comm/CommunicationTerminalOPCUnit.h"
#include "comm/DeviceOPCUnit.h"
#include "model/ChannelUnit.h"
#include "model/OPCDoubleParameterUnit.h"
#include "model/OPCIntegerParameterUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "platform/MainThreadDispatcher.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace km;

// The class ID the fuzz server is registered under and the terminal looks up, so both uses must
// stay the same text.
constexpr const char* FuzzServerClass = "{3E0F4D2C-7A1B-4C9D-8E6F-5A4B3C2D1E0F}";

// Reads the input front to back; past its end every read gives zeros.
class TAnswerBytes {
 public:
  TAnswerBytes(const uint8_t* aData, size_t aSize) : FData(aData), FSize(aSize) {}
  uint8_t Byte() { return FPosition < FSize ? FData[FPosition++] : 0; }
  // Puts four bytes together with the first as the highest: 00 00 01 02 gives 258. If the input
  // ends midway, zeros fill the low end, so a lone last byte 01 gives 16777216.
  uint32_t Word() {
    uint32_t result = 0;
    for (int i = 0; i < 4; ++i) result = result << 8 | Byte();
    return result;
  }
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  int64_t Long() { return static_cast<int64_t>(static_cast<uint64_t>(Word()) << 32 | Word()); }
  // A count the answers are sized by, kept small so that a run stays quick.
  size_t Count() { return Byte() % 8; }
  // One byte picks the kind, and only the last kind takes four more bytes for an arbitrary code,
  // which may be a success too. Exhausted input gives S_OK, so a short input ends in successful
  // answers with empty arrays.
  HRESULT Code() {
    switch (Byte() % 4) {
      case 0: return S_OK;
      case 1: return S_FALSE;
      case 2: return E_FAIL;
      default: return static_cast<HRESULT>(Word());
    }
  }
  // The first byte modulo 12 picks the type and the payload follows; exhausted input gives an
  // empty variant.
  TVariant Variant() {
    switch (Byte() % 12) {
      case 0: return TVariant();
      case 1: return TVariant::Null();
      case 2: return TVariant(Byte() % 2 == 1);
      case 3: return TVariant(static_cast<int16_t>(Word()));
      case 4: return TVariant(static_cast<int32_t>(Word()));
      case 5: return TVariant(static_cast<uint32_t>(Word()));
      case 6: return TVariant(Long());
      case 7: return TVariant(static_cast<uint64_t>(Long()));
      case 8: {
        // Copying the bits makes NaN, infinities and denormals reachable without breaking the
        // aliasing rules.
        const uint32_t bits = Word();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return TVariant(value);
      }
      case 9: {
        const int64_t bits = Long();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return TVariant(value);
      }
      case 10: return TVariant::Int(static_cast<int32_t>(Word()));
      default: {
        std::string text;
        // Up to 31 raw bytes, so the text may hold embedded zeros and invalid encodings.
        for (size_t n = Byte() % 32; n > 0; --n) text += static_cast<char>(Byte());
        return TVariant(text);
      }
    }
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPosition = 0;
};

// Shares the run's input by reference with the server that made it, so the bytes must outlive the
// group.
class TFuzzGroup final : public TOPCAddAndReadGroup<TObjectImpl<IOPCItemMgt, IOPCSyncIO>> {
 public:
  explicit TFuzzGroup(TAnswerBytes& aBytes) : FBytes(aBytes) {}
  // Ignores the items asked for and sizes the two arrays separately: a request for five items may
  // get three results and no errors. The arrays are filled even when the returned code is a
  // failure.
  HRESULT AddItems(const std::vector<TOPCItemDefinition>&, std::vector<TOPCItemResult>& aResults,
                   std::vector<HRESULT>& aErrors) override {
    aResults.resize(FBytes.Count());
    for (auto& result : aResults) result.hServer = FBytes.Word();
    aErrors.resize(FBytes.Count());
    for (auto& error : aErrors) error = FBytes.Code();
    return FBytes.Code();
  }
  HRESULT Read(TOPCDataSource, const std::vector<uint32_t>&, std::vector<TOPCItemState>& aItemValues,
               std::vector<HRESULT>& aErrors) override {
    aItemValues.resize(FBytes.Count());
    for (auto& value : aItemValues) {
      // Four bytes are used up but only the low 16 bits stay: 00 01 00 C0 gives a quality of
      // 0x00C0.
      value.wQuality = static_cast<uint16_t>(FBytes.Word());
      value.vDataValue = FBytes.Variant();
    }
    aErrors.resize(FBytes.Count());
    for (auto& error : aErrors) error = FBytes.Code();
    return FBytes.Code();
  }

 private:
  TAnswerBytes& FBytes;
};

// One object offers both the live data and the history interfaces, so one registration serves both
// connections. The answers come from the shared input in the order of the calls.
class TFuzzServer final : public TObjectImpl<IOPCServer, IOPCHDA_Server, IOPCHDA_SyncRead> {
 public:
  explicit TFuzzServer(TAnswerBytes& aBytes) : FBytes(aBytes) {}
  HRESULT AddGroup(const std::string&, bool, uint32_t, uint32_t, const int32_t*, const float*, uint32_t,
                   uint32_t& aServerGroup, uint32_t& aRevisedUpdateRate, TIID aIID, void** aGroup) override {
    aServerGroup = FBytes.Word();
    aRevisedUpdateRate = 0;
    const HRESULT result = FBytes.Code();
    // On failure aGroup is left untouched although the group handle has been set. A success code
    // such as S_FALSE is not passed on: the caller gets the result of QueryInterface instead.
    if (FAILED(result)) return result;
    return MakeObject<TFuzzGroup>(FBytes)->QueryInterface(aIID, aGroup);
  }
  HRESULT RemoveGroup(uint32_t, bool) override { return FBytes.Code(); }
  // The methods that answer E_NOTIMPL take no input, so calling them does not shift the answers
  // that follow.
  HRESULT GetErrorString(HRESULT, uint32_t, std::string&) override { return E_NOTIMPL; }
  HRESULT GetGroupByName(const std::string&, TIID, void**) override { return E_NOTIMPL; }
  HRESULT GetStatus(TOPCServerStatus&) override { return E_NOTIMPL; }
  HRESULT CreateGroupEnumerator(uint32_t, TIID, void**) override { return E_NOTIMPL; }
  HRESULT GetItemHandles(const std::vector<uint32_t>&, const std::vector<std::string>&,
                         std::vector<uint32_t>& aServerHandles, std::vector<HRESULT>& aErrors) override {
    aServerHandles.resize(FBytes.Count());
    for (auto& handle : aServerHandles) handle = FBytes.Word();
    aErrors.resize(FBytes.Count());
    // Any code but S_OK becomes E_FAIL here, though an arbitrary code still uses up its four
    // bytes.
    for (auto& error : aErrors) error = FBytes.Code() == S_OK ? S_OK : E_FAIL;
    return FBytes.Code();
  }
  HRESULT ReleaseItemHandles(const std::vector<uint32_t>&, std::vector<HRESULT>&) override { return FBytes.Code(); }
  // Each item's three arrays have their own length, for instance three time stamps, one quality
  // and no values. Stamps may be negative or out of order, and the start and end times are left as
  // passed.
  HRESULT ReadRaw(TOPCHDATime&, TOPCHDATime&, uint32_t, bool, const std::vector<uint32_t>&,
                  std::vector<TOPCHDAItem>& aItemValues, std::vector<HRESULT>& aErrors) override {
    aItemValues.resize(FBytes.Count());
    for (auto& item : aItemValues) {
      item.pftTimeStamps.resize(FBytes.Count());
      for (auto& stamp : item.pftTimeStamps) stamp = FBytes.Long();
      item.pdwQualities.resize(FBytes.Count());
      for (auto& quality : item.pdwQualities) quality = FBytes.Word();
      item.pvDataValues.resize(FBytes.Count());
      for (auto& value : item.pvDataValues) value = FBytes.Variant();
    }
    aErrors.resize(FBytes.Count());
    for (auto& error : aErrors) error = FBytes.Code();
    return FBytes.Code();
  }

 private:
  TAnswerBytes& FBytes;
};

// The server class is registered once but each run has its own input; this pointer lets the
// factory reach the current one. It must be set before a server is created.
TAnswerBytes* CurrentInput = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterCommClasses();
  RegisterServerClass(
      {FuzzServerClass, "Fuzz.OPCServer.1", "", [] {
         // Reads the pointer when a server is created, not at registration, when it is still null.
         TComPtr<IUnknown> object;
         MakeObject<TFuzzServer>(*CurrentInput)->QueryInterface(IUnknown::IID, object.ReleaseAndGetAddressOf());
         return object;
       }});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so that one dispatcher is set on the first run and serves the whole process.
  static auto dispatcher = [] {
    auto d = std::make_shared<THeadlessDispatcher>();
    SetMainThreadDispatcher(d);
    return d;
  }();
  TAnswerBytes bytes(data, size);
  CurrentInput = &bytes;
  {
    // The block destroys the device and the terminal before the dispatcher is drained, while the
    // input is still alive.
    TDeviceOPC device;
    auto terminal = std::make_shared<TCommunicationTerminalOPC>();
    terminal->SetClassID(StringToGUID(FuzzServerClass));
    device.SetCommunicationTerminal(terminal);
    TChannel* channel = device.AddChannel(std::make_unique<TChannel>(&device));
    // After the count come two bytes for each parameter, its kind and its quality setting: 02 00
    // 01 01 00 makes a double that accepts uncertain quality and an integer that does not.
    for (size_t n = bytes.Count(); n > 0; --n) {
      TParameter* parameter = bytes.Byte() % 2 == 0
                                  ? channel->AddParameter(std::make_unique<TOPCDoubleParameter>(channel))
                                  : channel->AddParameter(std::make_unique<TOPCIntegerParameter>(channel));
      static_cast<TOPCParameter*>(parameter)->SetAcceptUncertainQuality(bytes.Byte() % 2 == 1);
    }
    // The inner try lets OnEndPoll run even when reading raises. If OnStartPoll raises, OnEndPoll
    // is skipped, and the check below still demands a closed connection.
    try {
      device.OnStartPoll(nullptr);
      try {
        device.ReadDevice();
      } catch (const std::exception&) {
      }
      device.OnEndPoll();
    } catch (const std::exception&) {
    }
    if (terminal->OPCDAServer()) std::abort();  // a connection left behind
    try {
      // No database: the answers are read and processed, and the write stage raises.
      device.ImportHistorianData(0, 86399000, std::make_shared<THeadlessProgressForm>());
    } catch (const std::exception&) {
    }
    if (terminal->OPCHDAServer()) std::abort();
  }
  // Work still queued may reach the input, so it runs before the pointer is cleared.
  dispatcher->ProcessPending();
  CurrentInput = nullptr;
  return 0;
}
