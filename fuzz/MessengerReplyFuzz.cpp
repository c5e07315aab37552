// Any bytes as a reply body of the Telegram or Viber API: judged without crashing, accepted or
// refused with one of the clients' own exceptions.
#include "notify/NotifyRegistrationUnit.h"
#include "notify/TelegramClientUnit.h"
#include "notify/ViberClientUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterNotifyClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  for (auto check : {&km::TTelegramClient::CheckReply, &km::TViberClient::CheckReply}) {
    try {
      check(reply);
    } catch (const km::EHTTPSError&) {
    }
  }
  return 0;
}
