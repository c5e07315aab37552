// Any bytes as the radio modem's buffers: the first byte picks the firmware (1 to 3), the rest is
// cut into records of that firmware's size. Decoding and every text of a record must hold for
// whatever a modem (or a damaged one) hands out: any kind byte, any fault bits, any gas bits.
#include "instruments/ClientDataTOVK3LUnit.h"
#include "instruments/InstrumentsRegistrationUnit.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterInstrumentsClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t version = 1 + data[0] % 3;
  const size_t recordSize = km::TOVK3LRecordSize(version);
  for (size_t offset = 1; offset + recordSize <= size; offset += recordSize) {
    km::TClientDataRef record = km::DecodeTOVK3LClientData(version, data + offset);
    if (record->Address < 0 || record->Address > 255 || record->Battery < 0 || record->Battery > 255) std::abort();
    if (record->Timestamp % 1000 != 0) std::abort();
    (void)record->FormatMeasures();
    (void)record->FormatDateTime();
    (void)record->FormatBattery();
    (void)record->FormatSignal();
    (void)record->CommonName();
  }
  return 0;
}
