#pragma once
// What the Telegram and Viber clients share: the bot's token (kept protected by the secrets
// store, never put into a message), the chat recipient lists, the settings file of the client,
// the busy callback and the HTTPS request to the messenger's API. Each client supplies its file
// names, its lists' kind and its own request and reply rules (SendMessage).
//
// The API's base address and the trusted authorities can be set (keys "BaseAddress" and
// "CertificateAuthorityFile", written only when set) for a site that goes through its own
// gateway, and for tests that run a local server.
#include "base/GUID.h"
#include "notify/HTTPSClientUnit.h"
#include "notify/RecipientsUnit.h"
#include "platform/Monitor.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace km {

class TMemIniFile;

class TMessengerClient {
 public:
  using TNotificationInProcessCallback = std::function<void(bool aInProcess)>;

  virtual ~TMessengerClient() = default;
  TMessengerClient(const TMessengerClient&) = delete;
  TMessengerClient& operator=(const TMessengerClient&) = delete;

  // The client's lock: held while settings are copied in or out and while a caller reads the
  // chats of a list found with FindRecipients.
  TMonitor& Monitor() const { return FMonitor; }

  // Settings; read and written under Monitor().
  std::string Token;
  std::vector<std::unique_ptr<TChatRecipients>> RecipientsLists;
  std::string BaseAddress;  // scheme and host, no trailing slash
  std::string CertificateAuthorityFile;

  void SetNotificationInProcessCallback(TNotificationInProcessCallback aCallback);
  // Under the lock, the first list with that GUID; nullptr when none. Read it holding Monitor().
  TChatRecipients* FindRecipients(const TGUID& aGUID) const;

  // Sends aText to one chat; raises on any failure with a message that never holds the token.
  // A stop request ends a send under way within about a second.
  virtual void SendMessage(const std::string& aChatID, const std::string& aText, std::stop_token aStop = {}) const = 0;

  // Configuration folder + the client's file name, the folder created when missing.
  std::string ConfigFile() const;
  // Rewrites the file from the settings and lists (owner-only, token protected).
  void SaveClient() const;
  // Reads the file into the settings (current values as defaults) and appends its lists. A
  // token found stored in plain text is taken and the file rewritten with it protected.
  void LoadClient();
  // The same from a file already read; true when the token was stored in plain text.
  bool LoadClient(const TMemIniFile& aIniFile);

  // What tells one client's file and service from another's.
  struct TNames {
    const char* FileName;
    const char* Section;
    const char* TokenKey;
    const char* ListSection;  // with "%d" for the index
    const char* DefaultBaseAddress;
  };

 protected:
  explicit TMessengerClient(const TNames& aNames);
  virtual std::unique_ptr<TChatRecipients> NewRecipients() const = 0;

  // The settings a send uses, copied under the lock.
  struct TSendSettings {
    std::string Token, BaseAddress, CertificateAuthorityFile, TokenError;
  };
  TSendSettings SendSettings() const;
  // Performs aRequest with the busy callback around it (true before, false on every way out).
  THTTPSReply Perform(const THTTPSRequest& aRequest, std::stop_token aStop) const;

 private:
  const TNames FNames;
  mutable TMonitor FMonitor;
  TNotificationInProcessCallback FNotificationInProcessCallback;
  // Why a stored token could not be read back (a send reports it).
  std::string FTokenError;
};

}  // namespace km
