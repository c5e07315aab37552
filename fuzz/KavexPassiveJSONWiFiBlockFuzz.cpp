// Any bytes as an instrument's Wi-Fi block: a block of the right size decodes, and writing the
// decoded record back changes no byte; any other size is refused without a byte written.
#include "comm/KavexPassiveJSONWiFiConfigurationUnit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> read(data, data + size);
  std::vector<uint8_t> written = read;
  km::TKavexPassiveJSONWiFiConfiguration configuration;
  const bool decoded = km::DecodeKavexPassiveJSONWiFiConfiguration(read, configuration);
  if (decoded != (size == km::KavexPassiveJSONWiFiBlockSize)) std::abort();
  if (km::EncodeKavexPassiveJSONWiFiConfiguration(configuration, written) != decoded) std::abort();
  if (written != read) std::abort();
  if (decoded) {
    // An edited record reads back as written.
    // Small enough that seven periods still fit the block's 16-bit sending period.
    configuration.RecordPeriod = static_cast<uint16_t>((configuration.RecordPeriod % 9000) | 1);
    configuration.SendPeriodFactor = static_cast<uint16_t>(std::min<int>(configuration.SendPeriodFactor, 7));
    configuration.Active = !configuration.Active;
    km::EncodeKavexPassiveJSONWiFiConfiguration(configuration, written);
    km::TKavexPassiveJSONWiFiConfiguration back;
    km::DecodeKavexPassiveJSONWiFiConfiguration(written, back);
    if (!(back == configuration)) std::abort();
    (void)km::KavexPassiveJSONWiFiText(back.AccessPoint);
  }
  return 0;
}
