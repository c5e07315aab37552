#pragma once
// What devices need of the MQTT data-export publisher: the exporter itself lives with the
// servers and installs itself as the process-wide one at start.
#include <cstdint>
#include <memory>
#include <string>

namespace km {

class IMQTTDataExporter {
 public:
  virtual ~IMQTTDataExporter() = default;
  // A device that exports starts polling: count the use and make sure a broker client is held.
  virtual void Acquire() = 0;
  // The matching end of polling; the client goes back when the last user leaves.
  virtual void Leave() = 0;
  // Publishes the UTF-8 text when a client is held; does nothing without one. Raises what the
  // client raises (invalid topic, QoS above 2).
  virtual void Publish(const std::string& aTopic, const std::string& aMessage, bool aRetain, int32_t aQoS) = 0;
  // Whether the exporter publishes to exactly that broker host and port (under its monitor).
  virtual bool PublishesTo(const std::string& aHost, uint16_t aPort) const = 0;
};

void SetGlobalMQTTExporter(std::shared_ptr<IMQTTDataExporter> aExporter);
// The process-wide exporter; nullptr while none is installed.
std::shared_ptr<IMQTTDataExporter> GlobalMQTTExporter();

}  // namespace km
