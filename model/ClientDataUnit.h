#pragma once
// One decoded radio packet of a wireless instrument as the radio modem hands it out: who sent it,
// when, with what battery and signal, and (in the modem's own record classes) the measured
// values. Records are shared: the source's buffer, the internal terminal's cache and a reader
// may hold the same one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "platform/ResourceString.h"

namespace km {

class TClientData {
 public:
  virtual ~TClientData() = default;

  int64_t Timestamp = 0;  // UTC milliseconds, whole seconds
  int32_t Address = 0;    // radio address, 0 ... 255
  int32_t Battery = 0;    // percent
  int32_t Signal = 0;     // dBm

  // The measured values as a line of text; empty when none was transmitted.
  virtual std::string FormatMeasures() const = 0;
  // The instrument's model name ("Неизвестный прибор" when the kind is not known).
  virtual std::string CommonName() const;
  // The stored class name of the device class that stands for such a client; empty for none.
  virtual std::string DeviceClass() const { return {}; }

  // The time in local time ("hh:nn:ss"), followed by the day, the day and month or the date
  // when it is not today.
  std::string FormatDateTime() const;
  std::string FormatBattery() const;
  std::string FormatSignal() const;
};

using TClientDataRef = std::shared_ptr<TClientData>;

// The two orders the grids and the source use.
bool ClientDataTimestampLess(const TClientDataRef& aLeft, const TClientDataRef& aRight);
bool ClientDataAddressLess(const TClientDataRef& aLeft, const TClientDataRef& aRight);
void SortClientDataByTimestamp(std::vector<TClientDataRef>& aClientDatas);
void SortClientDataByAddress(std::vector<TClientDataRef>& aClientDatas);

// FormatDateTime against a given "now" (UTC milliseconds), for tests of the day rules.
std::string FormatClientDataDateTime(int64_t aTimestamp, int64_t aNowUnixMs);

KM_RESOURCESTRING_EXTERN(SUnknownClientDevice);

}  // namespace km
