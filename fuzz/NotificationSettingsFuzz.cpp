// Any bytes as "smtpclient.ini" or as a notification section of a device file: loading must not
// crash, and what is saved back loads into objects that save exactly the same text again.
#include "base/IniFilesClassHelperUnit.h"
#include "notify/EmailNotificationUnit.h"
#include "notify/NotifyRegistrationUnit.h"
#include "notify/SMTPClientUnit.h"

#include "FuzzConfigurationFolder.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string EmailRuleRoundTrip(std::string_view aText) {
  km::TMemIniFile ini;
  ini.SetStrings(aText);
  km::TEmailNotification rule(nullptr);
  rule.LoadNotification(ini, "Notification0");
  (void)rule.Description();
  km::TMemIniFile out;
  rule.SaveNotification(out, "Notification0");
  return out.GetStrings();
}

std::string SMTPClientRoundTrip(std::string_view aText) {
  km::TMemIniFile ini;
  ini.SetStrings(aText);
  km::TSMTPClient client;
  client.LoadSMTPClient(ini);
  km::TMemIniFile out;
  // The saved form without the password, which is encrypted anew on every save.
  out.WriteString("SMTPClient", "Server", client.Server);
  out.WriteInteger("SMTPClient", "Port", client.Port);
  out.WriteInteger("SMTPClient", "IdUseTLS", static_cast<uint8_t>(client.IdUseTLS));
  for (size_t i = 0; i < client.EmailRecipientsLists.size(); ++i)
    client.EmailRecipientsLists[i]->SaveRecipients(out, "EmailRecipientsList" + std::to_string(i));
  return out.GetStrings();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A protected password makes the secrets store open its key in the configuration folder.
  km::fuzz::UsePrivateConfigurationFolder();
  km::RegisterNotifyClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string rule = EmailRuleRoundTrip(text);
  if (EmailRuleRoundTrip(rule) != rule) std::abort();
  std::string client = SMTPClientRoundTrip(text);
  if (SMTPClientRoundTrip(client) != client) std::abort();
  return 0;
}
