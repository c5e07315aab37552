// Any bytes as "mqttexporter.ini": loading must not crash, and the settings saved back load into
// an exporter that saves exactly the same text again.
#include "base/IniFilesClassHelperUnit.h"
#include "servers/MQTTExporterUnit.h"
#include "servers/ServersRegistrationUnit.h"

#include "FuzzConfigurationFolder.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string ExporterRoundTrip(std::string_view aText) {
  km::TMemIniFile ini;
  ini.SetStrings(aText);
  km::TMQTTExporter exporter;
  exporter.LoadMQTTExporter(ini);
  // The saved form without the password, which is encrypted anew on every save.
  km::TMemIniFile out;
  out.WriteString("MQTTExporter", "Host", exporter.Host());
  out.WriteInteger("MQTTExporter", "Port", exporter.Port());
  out.WriteBool("MQTTExporter", "UseSSL", exporter.UseSSL());
  out.WriteString("MQTTExporter", "Username", exporter.Username());
  if (exporter.QueueLimit() != km::TMQTTExporter::DefaultQueueLimit)
    out.WriteInteger("MQTTExporter", "QueueLimit", exporter.QueueLimit());
  return out.GetStrings();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A protected password makes the secrets store open its key in the configuration folder.
  km::fuzz::UsePrivateConfigurationFolder();
  km::RegisterServersClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = ExporterRoundTrip(std::string_view(reinterpret_cast<const char*>(data), size));
  if (ExporterRoundTrip(text) != text) std::abort();
  return 0;
}
