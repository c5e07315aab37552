// Any bytes as a service's schedules file: it is read or refused, never crashes, and what is read
// is written back to the same text, whose every due moment has a turn.
#include "model/ScheduleHandoverUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<km::TScheduleHandover> handover = km::TScheduleHandover::Parse(text);
  if (!handover) return 0;
  const std::optional<km::TScheduleHandover> again = km::TScheduleHandover::Parse(handover->Text());
  if (!again || again->Text() != handover->Text()) std::abort();
  for (const auto& [key, moment] : handover->Next) {
    for (bool held : {false, true}) {
      (void)handover->Turn(key, km::UnixMsToDateTime(moment), held);
      (void)handover->Turn(key, km::UnixMsToDateTime(handover->Since), held);
    }
  }
  return 0;
}
