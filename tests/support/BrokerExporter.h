#pragma once
// An MQTT data exporter that publishes to broker.local:1883 and records nothing else.
#include "model/MQTTDataExportUnit.h"

#include <cstdint>
#include <string>

namespace km::test {

class TBrokerExporter : public IMQTTDataExporter {
 public:
  void Acquire() override {}
  void Leave() override {}
  void Publish(const std::string&, const std::string&, bool, int32_t) override {}
  bool PublishesTo(const std::string& aHost, uint16_t aPort) const override {
    return aHost == "broker.local" && aPort == 1883;
  }
};

}  // namespace km::test
