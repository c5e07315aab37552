#pragma once
// The terminal of a radio-modem client as the device list sees it: which data-source device it
// reads and under which radio address. The poll operations come with the terminal itself.
#include "base/GUID.h"

#include <cstdint>

namespace km {

class ICommunicationTerminalXMVInternal {
 public:
  virtual ~ICommunicationTerminalXMVInternal() = default;
  // GUID of the data-source device.
  virtual TGUID DataSource() const = 0;
  // The client's radio address in the data source.
  virtual int32_t ClientAddress() const = 0;
};

}  // namespace km
