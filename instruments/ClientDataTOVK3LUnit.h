#pragma once
// The radio modem's record classes (firmware 1 and 2: 16-byte records, firmware 3: 32-byte
// records) for the wireless DOLM-3 M 4, DOLM-3 M 4-1 and RALK-9, and their decoding from the
// modem's memory. Every value is negative infinity when the packet did not carry it and NaN when
// it carried a sensor fault.
#include "model/ClientDataUnit.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include "platform/ResourceString.h"

namespace km {

class TTOVK3LClientData : public TClientData {
 public:
  static constexpr float NotTransmitted = -std::numeric_limits<float>::infinity();
  float Temperature = NotTransmitted;  // °C
  float Humidity = NotTransmitted;     // %
  float Pressure = NotTransmitted;     // mm Hg
  std::string FormatMeasures() const override;
};

class TTOVK3LV1V2ClientData : public TTOVK3LClientData {
 public:
  uint8_t Errors = 0;
  uint16_t KillTimer = 0;
};

class TTOVK3LV1V2ClientDataDOLM3M4 final : public TTOVK3LV1V2ClientData {
 public:
  std::string CommonName() const override;
  std::string DeviceClass() const override { return "TDeviceDOLM3M4"; }
};

class TTOVK3LV1V2ClientDataDOLM3M41 final : public TTOVK3LV1V2ClientData {
 public:
  std::string CommonName() const override;
  std::string DeviceClass() const override { return "TDeviceDOLM3M41"; }
};

class TTOVK3LV3ClientData : public TTOVK3LClientData {
 public:
  uint16_t Configs = 0;
  uint16_t Errors = 0;
  bool IsTestPacket() const { return (Configs & 0x8000) != 0; }
};

class TTOVK3LV3ClientDataDOLM3M4 final : public TTOVK3LV3ClientData {
 public:
  std::string CommonName() const override;
  std::string DeviceClass() const override { return "TDeviceDOLM3M4"; }
};

class TTOVK3LV3ClientDataDOLM3M41 final : public TTOVK3LV3ClientData {
 public:
  std::string CommonName() const override;
  std::string DeviceClass() const override { return "TDeviceDOLM3M41"; }
};

class TTOVK3LV3ClientDataRALK9 final : public TTOVK3LV3ClientData {
 public:
  float CH4 = NotTransmitted, O2 = NotTransmitted, CO2 = NotTransmitted, CO = NotTransmitted, NH3 = NotTransmitted,
        H2S = NotTransmitted, NO2 = NotTransmitted, SO2 = NotTransmitted;
  std::string FormatMeasures() const override;
  std::string CommonName() const override;
  std::string DeviceClass() const override { return "TDeviceRALK9"; }
};

// Record size of a firmware major version: 16 for 1 and 2, 32 for 3 and later.
size_t TOVK3LRecordSize(int32_t aMajorVersion);
// One record of aMajorVersion's layout (aRecord holds TOVK3LRecordSize bytes); the packet time is
// the modem's local wall-clock time, turned into UTC milliseconds.
TClientDataRef DecodeTOVK3LClientData(int32_t aMajorVersion, const uint8_t* aRecord);

KM_RESOURCESTRING_EXTERN(SClientDOLM3M4);

}  // namespace km
