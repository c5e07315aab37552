#pragma once
// A parameter that mirrors one item of a remote OPC DA server; the value is stored as received.
#include "model/MeasuredParameterUnit.h"
#include "base/SharedValue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace km {

// Variant type codes of OPC item values.
enum TVarType : uint16_t {
  VT_EMPTY = 0,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
};

// What the OPC device adds to its group for one parameter (the item definition record).
struct TOPCItemDefinition {
  std::string AccessPath;
  std::string ItemID;
  bool Active = true;
  // The first 32 bits of the parameter's GUID, as in JSON.
  uint32_t ClientHandle = 0;
  uint16_t RequestedDataType = VT_EMPTY;
  uint32_t BlobSize = 0;
};

class TOPCParameter : public TMeasuredParameter {
 public:
  using TMeasuredParameter::TMeasuredParameter;

  std::string ItemID() const { return FItemID.Get(); }
  void SetItemID(std::string aValue) { FItemID.Set(std::move(aValue)); }
  // Values of uncertain quality are taken with a warning instead of being errors.
  bool AcceptUncertainQuality() const { return FAcceptUncertainQuality.load(); }
  void SetAcceptUncertainQuality(bool aValue) { FAcceptUncertainQuality.store(aValue); }
  // The server handle of the item in the device's group; not stored.
  uint32_t OPCHandle() const { return FOPCHandle.load(); }
  void SetOPCHandle(uint32_t aValue) { FOPCHandle.store(aValue); }

  virtual TOPCItemDefinition OPCItemDefinition() const;
  // The item types the class accepts, in the order the item browser lists them.
  virtual std::vector<uint16_t> SupportedVarTypes() const = 0;

  // One read item: a negative result code, bad quality, or uncertain quality not accepted put
  // the parameter in error; otherwise aStoreValue stores the converted value (with a warning
  // for uncertain quality).
  void ProceedItemRead(int32_t aResultCode, uint16_t aQuality, const std::function<void()>& aStoreValue);

  // Fixed unless the device is the generic OPC device; deletable only there.
  bool Fixed() const override;
  bool Deletable() const override;

  void SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  void Assign(const TParameter& aSource) override;

 protected:
  TOPCItemDefinition MakeItemDefinition(uint16_t aRequestedDataType) const;

 private:
  TSharedValue<std::string> FItemID;
  std::atomic<bool> FAcceptUncertainQuality{false};
  std::atomic<uint32_t> FOPCHandle{0};
};

}  // namespace km
