/*
 * Sends a text to a Viber chat as a JSON POST and turns an unsuccessful reply into an EHTTPSError.
 * SendMessage copies the settings, checks the token, builds the body with SendMessageBody and
 * hands the reply to CheckReply. Unlike the chat and the text, the token travels in a header,
 * which is why its characters are checked first.
 */
#include "notify/ViberClientUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "platform/ConfigurationFolder.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace km {

namespace {

KM_RESOURCESTRING(SViberNoReply, "Сервер Viber не ответил на запрос!");
KM_RESOURCESTRING(SViberUnrecognized, "Не удалось распознать ответа сервера Viber: \"%s\"!");
KM_RESOURCESTRING(SViberRefused, "Сервер Viber отказался отправить сообщение: \"%s\"!");
KM_RESOURCESTRING(SViberTokenInvalid, "Токен Viber содержит недопустимые символы!");

constexpr TMessengerClient::TNames ViberNames = {"viberclient.ini", "ViberClient", "AuthToken", "ViberRecipientsList%d",
                                                 TViberClient::DefaultBaseAddress};
}  // namespace

TViberClient::TViberClient() : TMessengerClient(ViberNames) {}

std::string TViberClient::ViberClientConfigFile() {
  return IncludeTrailingPathDelimiter(ConfigurationDirectory()) + ViberNames.FileName;
}

// Builds the JSON body, turning each CR LF into a single LF: "a\r\nb" becomes "a\nb". A CR not
// followed by LF is kept, also at the very end of the text.
std::string TViberClient::SendMessageBody(const std::string& aChatID, const std::string& aText) {
  std::string text;
  text.reserve(aText.size());
  for (size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') continue;
    text += aText[i];
  }
  // The ordered variant writes the keys in the order they are added here; the plain json type
  // would sort them.
  nlohmann::ordered_json body;
  body["receiver"] = aChatID;
  body["type"] = "text";
  body["text"] = std::move(text);
  // The replace handler puts U+FFFD in place of invalid UTF-8; the default handler would throw and
  // the message would not be sent.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void TViberClient::SendMessage(const std::string& aChatID, const std::string& aText, std::stop_token aStop) const {
  const TSendSettings settings = SendSettings();
  // A recorded token error is raised first, before the token is examined or any request is built.
  if (!settings.TokenError.empty()) throw EHTTPSError(settings.TokenError);
  // The token goes into a header line: a line end in it would start a header of its own.
  for (unsigned char c : settings.Token)
    if (c < 0x20 || c == 0x7F) throw EHTTPSError(LoadResString(SViberTokenInvalid));
  THTTPSRequest request;
  request.URL = settings.BaseAddress + "/pa/send_message";
  request.Post = true;
  request.Body = SendMessageBody(aChatID, aText);
  request.Headers = {"Cache-Control: no-cache", "Content-Type: application/JSON",
                     "X-Viber-Auth-Token: " + settings.Token};
  request.CertificateAuthorityFile = settings.CertificateAuthorityFile;
  // The token is declared secret for the request and also removed from the reply, since CheckReply
  // puts the whole reply into its messages.
  request.Secrets = {settings.Token};
  CheckReply(WithoutSecrets(Perform(request, aStop).Body, request.Secrets));
}

void TViberClient::CheckReply(const std::string& aReply) {
  if (aReply.empty()) throw EHTTPSError(LoadResString(SViberNoReply));
  // Parsing does not throw here: a malformed reply gives a discarded value, which fails the object
  // test below.
  const auto json = nlohmann::json::parse(aReply, nullptr, false);
  if (!json.is_object() || !json.contains("status"))
    throw EHTTPSError(LoadResStringFormat(SViberUnrecognized, {aReply}));
  const auto& status = json["status"];
  // Accepts the status as a number or a string: 0 and "0" both give the text 0 and pass, while
  // 0.0, null or any other value is a refusal.
  const std::string statusText = status.is_string() ? status.get<std::string>() : status.dump();
  if (statusText != "0") throw EHTTPSError(LoadResStringFormat(SViberRefused, {aReply}));
}

namespace {
std::mutex gViberClientLock;
std::shared_ptr<TViberClient> gViberClient;
}  // namespace

// Hands out shared ownership under the lock, so replacing the client does not destroy one still in
// use.
std::shared_ptr<TViberClient> GlobalViberClient() {
  std::lock_guard lock(gViberClientLock);
  return gViberClient;
}

void SetGlobalViberClient(std::shared_ptr<TViberClient> aClient) {
  std::lock_guard lock(gViberClientLock);
  gViberClient = std::move(aClient);
}

// The English twins of this module's texts.
void RegisterViberClientTexts() {
  AddEnglishResourceStrings({
      {&SViberNoReply, "The Viber server did not respond to request!"},
      {&SViberUnrecognized, "Unable to recognize Viber server response: \"%s\"!"},
      {&SViberRefused, "The Viber server refused to send the message: \"%s\"!"},
      {&SViberTokenInvalid, "The Viber token holds characters that are not allowed!"},
  });
}

}  // namespace km
