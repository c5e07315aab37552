#pragma once
// The Viber client: the bot's authentication token and the Viber recipient lists
// ("viberclient.ini"), and one text sent to one receiver through the chat API's send_message.
#include "notify/MessengerClientUnit.h"

#include <memory>

namespace km {

class TViberClient : public TMessengerClient {
 public:
  static constexpr const char* DefaultBaseAddress = "https://chatapi.viber.com";

  TViberClient();

  // The token under its name in the settings file; the same field as Token.
  std::string& AuthToken() { return Token; }

  // Under the lock, the first list with that GUID; nullptr when none.
  TViberRecipients* FindViberRecipients(const TGUID& aGUID) const {
    return static_cast<TViberRecipients*>(FindRecipients(aGUID));
  }
  void SendMessage(const std::string& aChatID, const std::string& aText, std::stop_token aStop = {}) const override;
  // Raises the message the API's reply body calls for; returns when it reports success.
  static void CheckReply(const std::string& aReply);

  void SaveViberClient() const { SaveClient(); }
  void LoadViberClient() { LoadClient(); }
  static std::string ViberClientConfigFile();

  // The request body: {"receiver":…,"type":"text","text":…} built by the JSON library, so any
  // character of the text stays valid JSON. Line ends CR LF travel as LF.
  static std::string SendMessageBody(const std::string& aChatID, const std::string& aText);

 protected:
  std::unique_ptr<TChatRecipients> NewRecipients() const override { return std::make_unique<TViberRecipients>(); }
};

// The process-wide client, installed by the start sequence; nullptr while none is installed.
std::shared_ptr<TViberClient> GlobalViberClient();
void SetGlobalViberClient(std::shared_ptr<TViberClient> aClient);

}  // namespace km
