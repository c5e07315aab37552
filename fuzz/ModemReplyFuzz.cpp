// Any bytes as a GSM modem's reply: the judge and the signal and registration readers must stay
// inside what they were given, agree with themselves on a longer reply, and read only numbers
// that fit their nine digits.
#include "notify/GSMClientUnit.h"
#include "notify/NotifyRegistrationUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterNotifyClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const km::TModemReplyState state = km::JudgeModemReply(reply);
  // A final line stays final when more lines follow it.
  if (state == km::TModemReplyState::mrOK || state == km::TModemReplyState::mrError) {
    if (!reply.empty() && reply.back() != '\r' && reply.back() != '\n') {
      // The last line may still grow; only whole lines are stable.
    } else if (km::JudgeModemReply(std::string(reply) + "\r\nOK\r\n") != state) {
      std::abort();
    }
  }
  int32_t value = -1;
  if (km::ParseSignalQualityReply(reply, value) && (value < 0 || value > 999999999)) std::abort();
  if (km::ParseRegistrationReply(reply, value) && (value < 0 || value > 999999999)) std::abort();
  // What the text encoders make of the same bytes taken as text.
  const std::string prepared = km::TGSMClient::PrepareGSM7Text(reply);
  const std::string bytes = km::TGSMClient::TextModeBytes(prepared);
  if (bytes.find_first_of(std::string("\x1A\x1B\r", 3)) != std::string::npos) std::abort();
  const std::u16string units = km::TGSMClient::UTF8ToUTF16(reply);
  for (const std::string& pdu : km::TGSMClient::MakePDUs("+123", units))
    if (pdu.size() % 2 != 0 || pdu.size() > 2 * 175) std::abort();
  return 0;
}
