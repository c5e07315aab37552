// Any bytes as "telegramclient.ini", "viberclient.ini" or a command-line notification's section
// of a device file: loading must not crash, and what is saved back loads into objects that save
// exactly the same text again.
#include "base/IniFilesClassHelperUnit.h"
#include "notify/CommandLineNotificationUnit.h"
#include "notify/NotifyRegistrationUnit.h"
#include "notify/TelegramClientUnit.h"
#include "notify/ViberClientUnit.h"

#include "FuzzConfigurationFolder.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string CommandLineRuleRoundTrip(std::string_view aText) {
  km::TMemIniFile ini;
  ini.SetStrings(aText);
  km::TCommandLineNotification rule(nullptr);
  rule.LoadNotification(ini, "Notification0");
  (void)rule.TestEventsDocument();
  km::TMemIniFile out;
  rule.SaveNotification(out, "Notification0");
  return out.GetStrings();
}

template <class TClient>
std::string MessengerClientRoundTrip(std::string_view aText, const char* aSection, const char* aListSection) {
  km::TMemIniFile ini;
  ini.SetStrings(aText);
  TClient client;
  client.LoadClient(ini);
  // The saved form without the token, which is encrypted anew on every save.
  km::TMemIniFile out;
  out.WriteString(aSection, "BaseAddress", client.BaseAddress);
  out.WriteString(aSection, "CertificateAuthorityFile", client.CertificateAuthorityFile);
  for (size_t i = 0; i < client.RecipientsLists.size(); ++i)
    client.RecipientsLists[i]->SaveRecipients(out, aListSection + std::to_string(i));
  return out.GetStrings();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A protected token makes the secrets store open its key in the configuration folder.
  km::fuzz::UsePrivateConfigurationFolder();
  km::RegisterNotifyClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string rule = CommandLineRuleRoundTrip(text);
  if (CommandLineRuleRoundTrip(rule) != rule) std::abort();
  std::string telegram =
      MessengerClientRoundTrip<km::TTelegramClient>(text, "TelegramClient", "TelegramRecipientsList");
  if (MessengerClientRoundTrip<km::TTelegramClient>(telegram, "TelegramClient", "TelegramRecipientsList") != telegram)
    std::abort();
  std::string viber = MessengerClientRoundTrip<km::TViberClient>(text, "ViberClient", "ViberRecipientsList");
  if (MessengerClientRoundTrip<km::TViberClient>(viber, "ViberClient", "ViberRecipientsList") != viber) std::abort();
  return 0;
}
