#pragma once
// A parameter that mirrors one item of a remote OPC DA server; the value is stored as received.
#include "model/MeasuredParameterUnit.h"
#include "base/SharedValue.h"
#include "platform/ObjectLayer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace km {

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
  // for uncertain quality). A quality whose two top bits are 10 is none of these and changes
  // nothing.
  void ProceedItemRead(int32_t aResultCode, uint16_t aQuality, const std::function<void()>& aStoreValue);
  // "Неопределённое качество (%02x)!" and "Плохое качество (%02x)!" of a quality, masked with 0xFC.
  static std::string UncertainQualityText(uint16_t aQuality);
  static std::string BadQualityText(uint16_t aQuality);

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
