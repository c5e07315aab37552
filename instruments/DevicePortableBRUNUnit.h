#pragma once
// The portable instruments of the BRUN platform: a 64-byte live block, a statistic memory read in
// bytes or in text pages, and an SD card. The platform does the statistic, clock and SD-card
// operations once; its model classes parse their records and decode their live block. Also the
// live-block helpers the portable DOLM-3 and KOLT-2 classes share.
#include "instruments/DeviceDOLM3MUnit.h"
#include "instruments/KavexDeviceUnit.h"
#include "platform/ResourceString.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace km {

class TDevicePortableBRUN : public TKavexDevice {
 public:
  static constexpr uint16_t LiveBlockSize = 64;
  using TLiveBlock = std::array<uint8_t, LiveBlockSize>;

  void CreateDeviceControlPopupMenu() override;
  void CreateDeviceAdditionalPopupMenu() override;
  bool ReadDevice() override;
  bool ReadSDCardStatistic(const std::string& aPath, TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ParseSDCardStatistic(const std::string& aPath, const TBytes& aData,
                            const TProgressProcedure& aProgress) override;
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  // A text image when the first 8 bytes are digits (a tech number), else the binary records.
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }
  bool HasSDCard() const override { return true; }

  virtual bool ParseBinaryStatistic(const TBytes& aData, const TProgressProcedure& aProgress) = 0;
  virtual bool ParseTextStatistic(const TBytes& aData, const TProgressProcedure& aProgress) = 0;
  // The status word's errors and warnings and the battery; false when the device has an error.
  virtual bool DecodeLiveData(const TLiveBlock& aBlock);

  TMenuItem* ReadStatisticFromSDCardMenuItem() const { return FReadStatisticFromSDCardMenuItem; }

 private:
  TMenuItem* FReadStatisticFromSDCardMenuItem = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Live-block helpers

// Little-endian fields of a live block.
uint32_t LiveUnsigned32(std::span<const uint8_t> aBlock, size_t aOffset);
int16_t LiveSigned16(std::span<const uint8_t> aBlock, size_t aOffset);
float LiveSingle(std::span<const uint8_t> aBlock, size_t aOffset);

// A status bit and the device text it appends.
struct TLiveStatusText {
  int Bit;
  const TResourceString* Text;
  bool WhenClear = false;  // the text stands for the bit being clear
};
// Appends the texts of aBits as errors (or warnings) in the order given.
void AppendLiveErrors(TKavexDevice& aDevice, uint32_t aStatus, std::initializer_list<TLiveStatusText> aBits);
void AppendLiveWarnings(TKavexDevice& aDevice, uint32_t aStatus, std::initializer_list<TLiveStatusText> aBits);
// Sets the device's error flag from its error text; true when it has one.
bool SetErrorFromText(TKavexDevice& aDevice);

// A single of the live block and the status bit of its sensor.
struct TLiveValue {
  int32_t Address;
  int FaultBit;
};
// For each value whose double parameter exists, in the order given: the parameter's error
// "Сенсор неисправен!" when its fault bit is set, else the single at its address.
void SetLiveValues(TKavexDevice& aDevice, std::span<const uint8_t> aBlock, uint32_t aStatus,
                   std::initializer_list<TLiveValue> aValues);
// The battery charge (the integer parameter at 54) from the signed 16 bits at 54.
void SetLiveBattery(TKavexDevice& aDevice, std::span<const uint8_t> aBlock);

// Body texts of the portable models (the channel name is the channel unit's SChannel1, the
// pressure sentence the DOLM-3 M base's SDOLM3PressureFeature).
KM_RESOURCESTRING_EXTERN(SPortableOneLineLCD);
KM_RESOURCESTRING_EXTERN(SPortableTwoLineLCD);
// Family description, then CR LF and the pressure sentence.
std::string PortableDescription(int32_t aCategory, const TResourceString& aBody, bool aPressure);

}  // namespace km
