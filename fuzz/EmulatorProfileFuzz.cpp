// Any bytes as a kavex-emu model profile: it applies or is refused with std::invalid_argument,
// and the instrument it made then answers reads and writes (clock and write hooks included).
#include "base/BaseRegistrationUnit.h"
#include "tools/emulator/EmulatorProfile.h"

#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterBaseClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  km::emulator::TEmulatedInstrument instrument;
  try {
    km::emulator::ApplyProfile(instrument, std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::invalid_argument&) {
    return 0;
  }
  for (char memory : {'R', 'I', 'F'}) {
    (void)instrument.Read(memory, 0, 64);
    (void)instrument.Write(memory, 0x10, {0, 0, 0, 0, 1, 1, 1, 1});
    (void)instrument.Write(memory, 0x20, {59, 59, 23, 31, 12, 23});
  }
  return 0;
}
