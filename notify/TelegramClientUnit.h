#pragma once
// The Telegram client: the bot token and the Telegram recipient lists ("telegramclient.ini"),
// and one text sent to one chat through the Bot API's sendMessage over HTTPS.
#include "notify/MessengerClientUnit.h"

#include <memory>

namespace km {

class TTelegramClient : public TMessengerClient {
 public:
  static constexpr const char* DefaultBaseAddress = "https://api.telegram.org";

  TTelegramClient();

  // Under the lock, the first list with that GUID; nullptr when none.
  TTelegramRecipients* FindTelegramRecipients(const TGUID& aGUID) const {
    return static_cast<TTelegramRecipients*>(FindRecipients(aGUID));
  }
  void SendMessage(const std::string& aChatID, const std::string& aText, std::stop_token aStop = {}) const override;
  // Raises the message the API's reply body calls for; returns when it reports success.
  static void CheckReply(const std::string& aReply);

  void SaveTelegramClient() const { SaveClient(); }
  void LoadTelegramClient() { LoadClient(); }
  static std::string TelegramClientConfigFile();

  // The request of a send: base address + "/bot" + token + "/sendMessage?chat_id=…&text=…", each
  // value percent-encoded.
  static std::string SendMessageURL(const std::string& aBaseAddress, const std::string& aToken,
                                    const std::string& aChatID, const std::string& aText);

 protected:
  std::unique_ptr<TChatRecipients> NewRecipients() const override { return std::make_unique<TTelegramRecipients>(); }
};

// The process-wide client, installed by the start sequence; nullptr while none is installed.
std::shared_ptr<TTelegramClient> GlobalTelegramClient();
void SetGlobalTelegramClient(std::shared_ptr<TTelegramClient> aClient);

}  // namespace km
