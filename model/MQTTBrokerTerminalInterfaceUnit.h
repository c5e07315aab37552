#pragma once
// A terminal that reads its device from an MQTT broker (another instance's publications): the
// broker it reads from, so that the device is not published back to that same broker.
#include <cstdint>
#include <string>

namespace km {

class IMQTTBrokerTerminal {
 public:
  virtual ~IMQTTBrokerTerminal() = default;
  virtual std::string BrokerHost() const = 0;
  virtual uint16_t BrokerPort() const = 0;
};

}  // namespace km
