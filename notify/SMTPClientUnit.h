#pragma once
// The e-mail client: one SMTP server (plain, STARTTLS or TLS from the first byte; the server's
// certificate and name verified), the sender, the login, and the e-mail recipient lists. Its
// settings live in "smtpclient.ini" of the configuration folder, the password protected by the
// secrets store and the file readable by its owner only.
//
// Every send builds its own connection and message from a copy of the settings taken under the
// client's lock, and sends outside it: notification tasks, autoreports and the settings dialog's
// test may send at the same time.
#include "base/GUID.h"
#include "notify/RecipientsUnit.h"
#include "platform/Monitor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace km {

class TMemIniFile;

// A failure of a send, with the message of the SMTP layer (never holding the password).
class ESMTPError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TSMTPClient {
 public:
  // Transport security, stored as its ordinal. A stored value outside these is kept as it is and
  // sends as utUseRequireTLS: an unknown setting never falls back to plain text.
  enum class TIdUseTLS : uint8_t {
    utNoTLSSupport = 0,    // plain SMTP
    utUseImplicitTLS = 1,  // TLS from the first byte
    utUseRequireTLS = 2,   // STARTTLS, the send fails when the server does not offer it
    utUseExplicitTLS = 3,  // STARTTLS when the server offers it; a login is never sent without TLS
  };
  // The bytes of an attachment and its file name.
  using TAttachment = std::pair<std::string, std::string>;
  using TNotificationInProcessCallback = std::function<void(bool aInProcess)>;

  static constexpr int ConnectTimeoutMs = 20000;
  static constexpr int ReadTimeoutMs = 20000;

  TSMTPClient() = default;
  TSMTPClient(const TSMTPClient&) = delete;
  TSMTPClient& operator=(const TSMTPClient&) = delete;

  // The client's lock: held while settings are copied in or out and while a caller reads the
  // addresses of a list found with FindEmailRecipients.
  TMonitor& Monitor() const { return FMonitor; }

  // Settings; read and written under Monitor().
  std::string Server;
  uint16_t Port = 0;
  TIdUseTLS IdUseTLS = TIdUseTLS::utNoTLSSupport;
  std::string Email;
  bool Authentication = false;
  std::string Username;
  std::string Password;
  std::vector<std::unique_ptr<TEmailRecipients>> EmailRecipientsLists;
  // Trusted authorities in place of the system's (a PEM file); empty for the system's.
  std::string CertificateAuthorityFile;

  // Called with true when a send starts and with false when it ends, failed or not; any thread.
  void SetNotificationInProcessCallback(TNotificationInProcessCallback aCallback);

  // Under the lock, the first list with that GUID; nullptr when none. The list stays the
  // client's: read it while holding Monitor().
  TEmailRecipients* FindEmailRecipients(const TGUID& aGUID) const;

  // Sends one message: the body lines joined by CR LF as a UTF-8 text part, one part per
  // attachment (then multipart/mixed). Raises ESMTPError on any failure; a stop request ends
  // the send within about a second.
  void SendEmail(const std::vector<std::string>& aAddresses, const std::string& aSubject,
                 const std::vector<std::string>& aBody, const std::vector<TAttachment>& aAttachments = {},
                 std::stop_token aStop = {}) const;

  // Rewrites the file from the settings and lists (owner-only, password protected).
  void SaveSMTPClient() const;
  // Reads the file into the settings (current values as defaults) and appends its lists. A
  // password found stored in plain text is taken and the file rewritten with it protected.
  void LoadSMTPClient();
  // The same from a file already read; true when the password was stored in plain text.
  bool LoadSMTPClient(const TMemIniFile& aIniFile);
  // Configuration folder + "smtpclient.ini", the folder created when missing.
  static std::string SMTPClientConfigFile();

  // The message as it goes on the wire (headers, parts), for a sender and a date given; the
  // boundary is drawn anew for each message.
  static std::string BuildMessage(const std::string& aFrom, const std::vector<std::string>& aAddresses,
                                  const std::string& aSubject, const std::vector<std::string>& aBody,
                                  const std::vector<TAttachment>& aAttachments, int64_t aDateUnixMs);
  // A header value as RFC 2047 encoded-words when it is not plain ASCII; control characters,
  // CR and LF first become blanks, so no value can start a header of its own.
  static std::string EncodeHeaderValue(const std::string& aText);

 private:
  mutable TMonitor FMonitor;
  TNotificationInProcessCallback FNotificationInProcessCallback;
  // Why a stored password could not be read back (a send that needs it reports this).
  std::string FPasswordError;
};

// The process-wide client, installed by the start sequence; nullptr while none is installed.
std::shared_ptr<TSMTPClient> GlobalSMTPClient();
void SetGlobalSMTPClient(std::shared_ptr<TSMTPClient> aClient);

}  // namespace km
