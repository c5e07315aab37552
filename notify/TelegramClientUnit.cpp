/*
 * Sends a text to a Telegram chat as one HTTPS request and turns an unsuccessful reply into an
 * EHTTPSError. SendMessage takes a copy of the settings, builds the URL, performs the request and
 * passes the reply body to CheckReply. The settings file and recipient lists are handled by the
 * base class, driven by the names given to its constructor.
 */
#include "notify/TelegramClientUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "platform/ConfigurationFolder.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace km {

namespace {

KM_RESOURCESTRING(STelegramNoReply, "Сервер Телеграм не ответил на запрос!");
KM_RESOURCESTRING(STelegramUnrecognized, "Не удалось распознать ответа сервера Телеграм: \"%s\"!");
KM_RESOURCESTRING(STelegramRefused, "Сервер Телеграм отказался отправить сообщение: \"%s\"!");

constexpr TMessengerClient::TNames TelegramNames = {"telegramclient.ini", "TelegramClient", "Token",
                                                    "TelegramRecipientsList%d", TTelegramClient::DefaultBaseAddress};
}  // namespace

TTelegramClient::TTelegramClient() : TMessengerClient(TelegramNames) {}

std::string TTelegramClient::TelegramClientConfigFile() {
  return IncludeTrailingPathDelimiter(ConfigurationDirectory()) + TelegramNames.FileName;
}

std::string TTelegramClient::SendMessageURL(const std::string& aBaseAddress, const std::string& aToken,
                                            const std::string& aChatID, const std::string& aText) {
  // Encoding keeps a value from changing the query: an "&" in the text becomes "%26" instead of
  // starting another parameter.
  return aBaseAddress + "/bot" + PercentEncode(aToken) + "/sendMessage?chat_id=" + PercentEncode(aChatID) +
         "&text=" + PercentEncode(aText);
}

void TTelegramClient::SendMessage(const std::string& aChatID, const std::string& aText, std::stop_token aStop) const {
  const TSendSettings settings = SendSettings();
  // A token error recorded in the settings ends the send before any request is made.
  if (!settings.TokenError.empty()) throw EHTTPSError(settings.TokenError);
  THTTPSRequest request;
  request.URL = SendMessageURL(settings.BaseAddress, settings.Token, aChatID, aText);
  request.CertificateAuthorityFile = settings.CertificateAuthorityFile;
  // The token is part of the URL, so it is named as a secret of the request; the reply is also
  // stripped of it, because CheckReply quotes the reply in its exceptions.
  request.Secrets = {settings.Token};
  CheckReply(WithoutSecrets(Perform(request, aStop).Body, request.Secrets));
}

void TTelegramClient::CheckReply(const std::string& aReply) {
  if (aReply.empty()) throw EHTTPSError(LoadResString(STelegramNoReply));
  // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
  // and so is reported as unrecognized.
  const auto json = nlohmann::json::parse(aReply, nullptr, false);
  if (!json.is_object() || !json.contains("ok"))
    throw EHTTPSError(LoadResStringFormat(STelegramUnrecognized, {aReply}));
  // Only the JSON boolean true counts as success; the string "true" or the number 1 is a refusal.
  if (json["ok"] != true) throw EHTTPSError(LoadResStringFormat(STelegramRefused, {aReply}));
}

namespace {
std::mutex gTelegramClientLock;
std::shared_ptr<TTelegramClient> gTelegramClient;
}  // namespace

// A caller's shared pointer outlives a later replacement, so a send under way keeps its client.
std::shared_ptr<TTelegramClient> GlobalTelegramClient() {
  std::lock_guard lock(gTelegramClientLock);
  return gTelegramClient;
}

void SetGlobalTelegramClient(std::shared_ptr<TTelegramClient> aClient) {
  std::lock_guard lock(gTelegramClientLock);
  gTelegramClient = std::move(aClient);
}

// The English twins of this module's texts.
void RegisterTelegramClientTexts() {
  AddEnglishResourceStrings({
      {&STelegramNoReply, "The Telegram server did not respond to request!"},
      {&STelegramUnrecognized, "Unable to recognize Telegram server response: \"%s\"!"},
      {&STelegramRefused, "The Telegram server refused to send the message: \"%s\"!"},
  });
}

}  // namespace km
