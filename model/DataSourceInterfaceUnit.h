#pragma once
// A device that collects data for other devices (the radio modem); its clients read through the
// internal terminal. The record operations come with the radio-modem data; what is here is
// what the device list needs to tell a data source from other devices.
namespace km {

class IDataSource {
 public:
  virtual ~IDataSource() = default;
};

}  // namespace km
