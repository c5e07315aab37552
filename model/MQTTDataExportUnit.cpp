/*
 * Holds the one process-wide exporter in a function-local static, built on first use, so even a
 * call from another file's static initializer finds it constructed.
 */
#include "model/MQTTDataExportUnit.h"

#include "base/SharedValue.h"

namespace km {

namespace {
TSharedValue<std::shared_ptr<IMQTTDataExporter>>& Exporter() {
  static TSharedValue<std::shared_ptr<IMQTTDataExporter>> exporter;
  return exporter;
}
}  // namespace

void SetGlobalMQTTExporter(std::shared_ptr<IMQTTDataExporter> aExporter) { Exporter().Set(std::move(aExporter)); }

std::shared_ptr<IMQTTDataExporter> GlobalMQTTExporter() { return Exporter().Get(); }

}  // namespace km
