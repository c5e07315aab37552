/*
 * Turns addresses, a subject, body lines and attachments into a MIME message, sends it over SMTP
 * with libcurl, and keeps the client's settings and recipient lists in an ini file. SendEmail
 * copies the settings under FMonitor, checks the addresses, has BuildMessage compose the text and
 * passes both to Send, so the network traffic runs without the lock. Failures in Send come out as
 * ESMTPError, with the password masked in libcurl's messages. Loading reads one section per
 * recipient list and rewrites the file when the password was stored in plain form. The program's
 * shared client sits behind a mutex of its own.
 */
#include "notify/SMTPClientUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "model/SecretsStoreUnit.h"
#include "notify/CurlGlobalUnit.h"
#include "platform/Clock.h"
#include "platform/ConfigurationFolder.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace km {

namespace {

KM_RESOURCESTRING(SInvalidEmailAddress, "Некорректный адрес электронной почты \"%s\"!");
KM_RESOURCESTRING(SSendingStopped, "Отправка письма прервана: программа завершает работу");
KM_RESOURCESTRING(SNoRecipients, "Не указан ни один получатель письма!");
KM_RESOURCESTRING(SPlainLoginRefused,
                  "Сервер SMTP не перешёл на TLS (STARTTLS): в режиме utUseExplicitTLS логин и пароль не "
                  "отправляются по незашифрованному соединению. Вход без шифрования допускает только режим "
                  "utNoTLSSupport.");

constexpr const char* SMTPSettingsSection = "SMTPClient";
constexpr const char* EmailListSection = "EmailRecipientsList%d";
constexpr const char* SMTPConfigFileName = "smtpclient.ini";
constexpr size_t MaxAddressLength = 320;

std::string Base64(std::string_view aBytes) {
  // Every 3 bytes, the last group possibly incomplete, give 4 characters, and EVP_EncodeBlock adds
  // a terminating NUL: 57 bytes need 76 + 1. The resize below drops the NUL.
  std::string text(4 * ((aBytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                          reinterpret_cast<const unsigned char*>(aBytes.data()), static_cast<int>(aBytes.size()));
  text.resize(static_cast<size_t>(n));
  return text;
}

// Base64 in lines of 76 characters, each ended by CR LF.
std::string Base64Lines(std::string_view aBytes) {
  std::string text;
  // 57 is a multiple of 3, so padding can appear only in the last line and the lines decode as one
  // stream. Empty input gives no line at all.
  for (size_t i = 0; i < aBytes.size(); i += 57) text += Base64(aBytes.substr(i, 57)) + "\r\n";
  return text;
}

std::string RandomHex(size_t aBytes) {
  std::vector<unsigned char> bytes(aBytes);
  // A failing generator ends the send here, so no message goes out with a predictable identifier
  // or boundary. 16 bytes give 32 hex digits.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw ESMTPError("RAND_bytes");
  std::string text;
  for (unsigned char b : bytes) text += Format("%02x", b);
  return text;
}

// CR, LF and every other control character become a blank.
std::string WithoutControls(const std::string& aText) {
  std::string result = aText;
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there, count
  // as below 0x20 and be blanked.
  for (char& c : result)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return result;
}

bool PlainAscii(const std::string& aText) {
  // Bytes from 0x80 up fail whether char is signed or not. An empty text passes, so an empty
  // subject is left as it is.
  return std::all_of(aText.begin(), aText.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Length of the UTF-8 sequence a lead byte starts (1 for a stray byte).
size_t SequenceLength(unsigned char aLead) {
  if (aLead >= 0xF0 && aLead < 0xF8) return 4;
  // 0xF8 and above fall through to here and count as single stray bytes, as do the continuation
  // bytes 0x80 to 0xBF at the end.
  if (aLead >= 0xE0) return aLead < 0xF0 ? 3 : 1;
  if (aLead >= 0xC0) return 2;
  return 1;
}

// An address as it may stand in MAIL FROM, RCPT TO and the headers: nothing that could end a
// command or a header, nothing that brackets or separates addresses.
std::string CheckedAddress(const std::string& aAddress) {
  std::string address = Trim(aAddress);
  // The length is counted in bytes after trimming. Bytes from 0x80 up are let through, and the
  // presence of an "@" is not tested.
  bool valid = !address.empty() && address.size() <= MaxAddressLength &&
               std::none_of(address.begin(), address.end(), [](char c) {
                 auto u = static_cast<unsigned char>(c);
                 return u <= 0x20 || u == 0x7f || c == '<' || c == '>' || c == ',' || c == ';' || c == '"';
               });
  // The rejected address is quoted in the error with its control characters blanked, so the
  // message stays on one line.
  if (!valid) throw ESMTPError(LoadResStringFormat(SInvalidEmailAddress, {WithoutControls(address)}));
  return address;
}

std::string RFC5322Date(int64_t aUnixMs) {
  // Milliseconds are cut off, and the time is given in UTC: 0 becomes "Thu, 01 Jan 1970 00:00:00
  // +0000". The day and month names are fixed tables because the header needs the English ones
  // whatever the locale.
  std::time_t seconds = static_cast<std::time_t>(aUnixMs / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return Format("%s, %02d %s %04d %02d:%02d:%02d +0000", days[utc.tm_wday], utc.tm_mday, months[utc.tm_mon],
                utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// The Content-Type of an attachment by its extension; anything unknown is plain bytes.
std::string ContentTypeOf(const std::string& aFileName) {
  static const std::pair<const char*, const char*> types[] = {
      {".pdf", "application/pdf"}, {".png", "image/png"},  {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".csv", "text/csv"},        {".txt", "text/plain"}, {".htm", "text/html"},         {".html", "text/html"},
      {".zip", "application/zip"}, {".xml", "text/xml"},   {".json", "application/json"},
  };
  std::string lower = aFileName;
  // Only the copy is lowered, so "REPORT.PDF" is found as ".pdf". A name that is nothing but the
  // extension stays plain bytes because of the length test below.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [extension, type] : types)
    if (lower.size() > std::strlen(extension) && lower.ends_with(extension)) return type;
  return "application/octet-stream";
}

// The name and filename parameters of an attachment: quoted plain ASCII as it is; any other
// name as an encoded-word (name) and as RFC 2231 percent-encoded UTF-8 (filename*).
std::pair<std::string, std::string> FileNameParameters(const std::string& aFileName) {
  std::string name = WithoutControls(aFileName);
  // A quote or backslash would need escaping inside the quoted form, so such names take the
  // encoded path too.
  if (PlainAscii(name) && name.find_first_of("\"\\") == std::string::npos)
    return {"name=\"" + name + "\"", "filename=\"" + name + "\""};
  std::string percent;
  for (unsigned char c : name) {
    // strchr would also match a NUL with the end of the set, but WithoutControls has already
    // turned any NUL into a blank. A blank becomes %20, and a two-byte letter such as C3 A9
    // becomes %C3%A9.
    if (std::isalnum(c) || std::strchr("!#$&+-.^_`|~", c))
      percent += static_cast<char>(c);
    else
      percent += Format("%%%02X", c);
  }
  return {"name=\"" + TSMTPClient::EncodeHeaderValue(name) + "\"", "filename*=UTF-8''" + percent};
}

// The reading position in a message that is not owned: the string has to outlive the transfer.
struct TUpload {
  const std::string* Data;
  size_t Position = 0;
};

size_t ReadUpload(char* aBuffer, size_t aSize, size_t aCount, void* aUpload) {
  auto* upload = static_cast<TUpload*>(aUpload);
  // Hands out what fits, at most what is left. At the end this is 0, which tells libcurl that the
  // upload is complete.
  size_t n = std::min(aSize * aCount, upload->Data->size() - upload->Position);
  std::memcpy(aBuffer, upload->Data->data() + upload->Position, n);
  upload->Position += n;
  return n;
}

int AbortOnStop(void* aStop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A result other than 0 makes libcurl give up the transfer with CURLE_ABORTED_BY_CALLBACK, which
  // Send reports as a stop.
  return static_cast<std::stop_token*>(aStop)->stop_requested() ? 1 : 0;
}

// Whatever a server or the library says, the password never leaves in a message.
std::string WithoutSecret(std::string aMessage, const std::string& aSecret) {
  // An empty text would be found at every position, so there is nothing to mask.
  if (aSecret.empty()) return aMessage;
  for (const std::string& form : {aSecret, Base64(aSecret)}) {
    // The search goes on behind the three asterisks just written; with a password such as "*" it
    // would otherwise find its own replacement again without end.
    for (size_t at = aMessage.find(form); at != std::string::npos; at = aMessage.find(form, at + 3))
      aMessage.replace(at, form.size(), "***");
  }
  return aMessage;
}

// A copy of the client's settings for one send, so changes made meanwhile do not reach a transfer
// under way.
struct TSettings {
  std::string Server;
  uint16_t Port;
  TSMTPClient::TIdUseTLS IdUseTLS;
  std::string Email;
  bool Authentication;
  std::string Username;
  std::string Password;
  std::string PasswordError;
  std::string CertificateAuthorityFile;
};

void Send(const TSettings& aSettings, const std::vector<std::string>& aAddresses, const std::string& aMessage,
          std::stop_token aStop) {
  using TIdUseTLS = TSMTPClient::TIdUseTLS;
  InitializeCurl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw ESMTPError("curl_easy_init");
  CURL* c = curl.get();

  std::string host = aSettings.Server;
  // A bare IPv6 address needs brackets, or its colons would run into the port: "::1" with port 25
  // becomes "[::1]:25".
  if (host.find(':') != std::string::npos && !host.starts_with("[")) host = "[" + host + "]";
  // Implicit TLS is chosen by the smtps scheme and encrypts from the first byte; the other modes
  // start in plain SMTP, and CURLOPT_USE_SSL decides about STARTTLS.
  bool implicitTLS = aSettings.IdUseTLS == TIdUseTLS::utUseImplicitTLS;
  std::string url = (implicitTLS ? "smtps://" : "smtp://") + host + ":" + std::to_string(aSettings.Port);

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(nullptr, curl_slist_free_all);
  for (const std::string& address : aAddresses) {
    curl_slist* list = curl_slist_append(recipients.get(), ("<" + address + ">").c_str());
    if (!list) throw ESMTPError("curl_slist_append");
    // Appending to a list returns the same head, so a reset without this release would free the
    // list just extended. When the append fails, the old list is still owned and gets freed.
    recipients.release();
    recipients.reset(list);
  }
  // An empty sender gives "<>", the null reverse-path of SMTP.
  std::string from = "<" + aSettings.Email + ">";
  TUpload upload{&aMessage};
  char error[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Keeps libcurl from using signals for its timeouts, which does not suit a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  // libcurl does not copy this list; it has to live until the transfer is over.
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(TSMTPClient::ConnectTimeoutMs));
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(TSMTPClient::ReadTimeoutMs / 1000));
  // Together with the next option this ends a stalled transfer: less than 1 byte per second over
  // the whole read timeout counts as a failure. The time is given in whole seconds.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(TSMTPClient::ReadTimeoutMs / 1000));
  // The progress callback is off by default; without this line AbortOnStop would not be called and
  // a stop could not break off a running send.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, AbortOnStop);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &aStop);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate was issued for the host name connected to.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!aSettings.CertificateAuthorityFile.empty())
    curl_easy_setopt(c, CURLOPT_CAINFO, aSettings.CertificateAuthorityFile.c_str());
  switch (aSettings.IdUseTLS) {
    case TIdUseTLS::utNoTLSSupport: curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE)); break;
    case TIdUseTLS::utUseExplicitTLS:
      // STARTTLS when the server offers it; but a server whose offer was stripped on the way must
      // not get the login in the clear, so with a login TLS is a must.
      curl_easy_setopt(c, CURLOPT_USE_SSL,
                       static_cast<long>(aSettings.Authentication ? CURLUSESSL_ALL : CURLUSESSL_TRY));
      break;
    default:  // implicit TLS, STARTTLS required, and any value not known
      curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
      break;
  }
  if (aSettings.Authentication) {
    curl_easy_setopt(c, CURLOPT_USERNAME, aSettings.Username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, aSettings.Password.c_str());
  }

  // Catches a stop requested before the connection is opened; from here on AbortOnStop watches for
  // it.
  if (aStop.stop_requested()) throw ESMTPError(LoadResString(SSendingStopped));
  CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) return;
  if (code == CURLE_ABORTED_BY_CALLBACK) throw ESMTPError(LoadResString(SSendingStopped));
  // In this mode TLS is demanded only because of the login, so the user is told which setting
  // causes the refusal instead of getting libcurl's general text.
  if (code == CURLE_USE_SSL_FAILED && aSettings.IdUseTLS == TIdUseTLS::utUseExplicitTLS && aSettings.Authentication)
    throw ESMTPError(LoadResString(SPlainLoginRefused));
  std::string message = curl_easy_strerror(code);
  // The buffer often holds the more exact cause; it is added only when it says something other
  // than the general text.
  if (error[0] != '\0' && message != error) message += ": " + std::string(error);
  throw ESMTPError(WithoutSecret(message, aSettings.Password));
}

}  // namespace

std::string TSMTPClient::EncodeHeaderValue(const std::string& aText) {
  std::string text = WithoutControls(aText);
  if (PlainAscii(text)) return text;
  // Encoded-words of at most 75 characters, never splitting a character between two of them.
  std::string result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    // Takes whole characters up to 45 bytes, which are 60 in Base64 and 72 with the 12 of the
    // frame. Of 30 two-byte letters the first word takes 22 (44 bytes), since one more would make
    // 46, and the second word the other 8.
    while (end < text.size()) {
      size_t next = std::min(end + SequenceLength(static_cast<unsigned char>(text[end])), text.size());
      if (next - start > 45) break;
      end = next;
    }
    if (end == start) end = std::min(start + SequenceLength(static_cast<unsigned char>(text[start])), text.size());
    // Folds the header between two words; a reader drops the white space between adjacent
    // encoded-words, so the text joins up again.
    if (!result.empty()) result += "\r\n ";
    result += "=?UTF-8?B?" + Base64(std::string_view(text).substr(start, end - start)) + "?=";
    start = end;
  }
  return result;
}

std::string TSMTPClient::BuildMessage(const std::string& aFrom, const std::vector<std::string>& aAddresses,
                                      const std::string& aSubject, const std::vector<std::string>& aBody,
                                      const std::vector<TAttachment>& aAttachments, int64_t aDateUnixMs) {
  std::string to;
  // Puts each address on a folded line of its own, which keeps a long list from becoming one
  // overlong header line.
  for (const std::string& address : aAddresses) to += (to.empty() ? "" : ",\r\n ") + CheckedAddress(address);
  std::string body;
  for (size_t i = 0; i < aBody.size(); ++i) body += (i ? "\r\n" : "") + aBody[i];

  std::string message = "Date: " + RFC5322Date(aDateUnixMs) + "\r\n";
  message += "From: " + (aFrom.empty() ? std::string("<>") : CheckedAddress(aFrom)) + "\r\n";
  message += "To: " + to + "\r\n";
  message += "Subject: " + EncodeHeaderValue(aSubject) + "\r\n";
  message += "Message-ID: <" + RandomHex(16) + "@kavexmerovia>\r\n";
  message += "MIME-Version: 1.0\r\n";
  const std::string textHeaders = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n";
  // Without attachments the text is the whole message. The extra CR LF is the empty line that ends
  // the headers.
  if (aAttachments.empty()) return message + textHeaders + "\r\n" + Base64Lines(body);

  // Base64 text cannot contain "=_", so no encoded part can look like a boundary. The "=" is also
  // why the parameter below is quoted.
  std::string boundary = "=_KavexMerovia_" + RandomHex(12);
  message += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  // Each Base64 line ends in CR LF, and so do the headers of an empty part, so the next boundary
  // starts on a new line.
  message += "--" + boundary + "\r\n" + textHeaders + "\r\n" + Base64Lines(body);
  for (const auto& [bytes, fileName] : aAttachments) {
    auto [name, filename] = FileNameParameters(fileName);
    message += "--" + boundary + "\r\n";
    // The type is one of the fixed texts of ContentTypeOf, so only the name parameter carries
    // characters of the file name.
    message += "Content-Type: " + ContentTypeOf(fileName) + "; " + name + "\r\n";
    message += "Content-Transfer-Encoding: base64\r\n";
    message += "Content-Disposition: attachment; " + filename + "\r\n\r\n";
    message += Base64Lines(bytes);
  }
  return message + "--" + boundary + "--\r\n";
}

void TSMTPClient::SetNotificationInProcessCallback(TNotificationInProcessCallback aCallback) {
  std::lock_guard lock(FMonitor);
  FNotificationInProcessCallback = std::move(aCallback);
}

TEmailRecipients* TSMTPClient::FindEmailRecipients(const TGUID& aGUID) const {
  // The lock covers the search only. The pointer belongs to the client and is good as long as the
  // list stays in EmailRecipientsLists; with equal GUIDs the first list wins.
  std::lock_guard lock(FMonitor);
  for (const auto& list : EmailRecipientsLists)
    if (list->GUID() == aGUID) return list.get();
  return nullptr;
}

void TSMTPClient::SendEmail(const std::vector<std::string>& aAddresses, const std::string& aSubject,
                            const std::vector<std::string>& aBody, const std::vector<TAttachment>& aAttachments,
                            std::stop_token aStop) const {
  TNotificationInProcessCallback callback;
  TSettings settings;
  {
    std::lock_guard lock(FMonitor);
    callback = FNotificationInProcessCallback;
    settings = {
        Server, Port, IdUseTLS, Email, Authentication, Username, Password, FPasswordError, CertificateAuthorityFile};
  }
  // Called outside the lock, on the copy, so the callback may use the client, and both calls go to
  // the same function even if another one is set meanwhile.
  if (callback) callback(true);
  struct TBusyEnd {
    const TNotificationInProcessCallback& Callback;
    // Runs on every way out, exceptions included, so the busy sign is taken back after a failed
    // send too.
    ~TBusyEnd() {
      if (Callback) Callback(false);
    }
  } busyEnd{callback};

  // A password that could not be read stops the send only when a login is needed.
  if (settings.Authentication && !settings.PasswordError.empty()) throw ESMTPError(settings.PasswordError);
  if (aAddresses.empty()) throw ESMTPError(LoadResString(SNoRecipients));
  std::vector<std::string> addresses;
  // One bad address stops the whole e-mail before any connection is made. The trimmed forms go to
  // the envelope.
  for (const std::string& address : aAddresses) addresses.push_back(CheckedAddress(address));
  std::string message = BuildMessage(settings.Email, addresses, aSubject, aBody, aAttachments, NowUnixMs());
  Send(settings, addresses, message, aStop);
}

std::string TSMTPClient::SMTPClientConfigFile() {
  return IncludeTrailingPathDelimiter(ConfigurationDirectory()) + SMTPConfigFileName;
}

void TSMTPClient::SaveSMTPClient() const {
  TMemIniFile ini;
  {
    std::lock_guard lock(FMonitor);
    ini.WriteString(SMTPSettingsSection, "Server", Server);
    ini.WriteInteger(SMTPSettingsSection, "Port", Port);
    ini.WriteInteger(SMTPSettingsSection, "IdUseTLS", static_cast<uint8_t>(IdUseTLS));
    ini.WriteString(SMTPSettingsSection, "Email", Email);
    ini.WriteBool(SMTPSettingsSection, "Authentication", Authentication);
    ini.WriteString(SMTPSettingsSection, "Username", Username);
    ini.WriteString(SMTPSettingsSection, "Password",
                    Password.empty() ? std::string() : SecretsStore().Protect(Password));
    // Numbered from 0 without gaps, because loading stops at the first missing section.
    for (size_t i = 0; i < EmailRecipientsLists.size(); ++i)
      EmailRecipientsLists[i]->SaveRecipients(ini, Format(EmailListSection, static_cast<int>(i)));
  }
  // Written after the lock is released, so a slow disk does not hold up a send that needs the
  // settings. The UTF-8 byte order mark goes first.
  WriteSecretFile(SMTPClientConfigFile(), "\xEF\xBB\xBF" + ini.GetStrings());
}

bool TSMTPClient::LoadSMTPClient(const TMemIniFile& aIniFile) {
  bool plainPassword = false;
  std::lock_guard lock(FMonitor);
  Server = aIniFile.ReadString(SMTPSettingsSection, "Server", Server);
  // Only the low 16 bits count: 65561 becomes 25. As with the other settings, a missing key keeps
  // the current value.
  Port = static_cast<uint16_t>(aIniFile.ReadInteger(SMTPSettingsSection, "Port", Port) & 0xFFFF);
  // The -1 used as default turns into 255, and Send demands TLS for any value it does not name.
  if (aIniFile.ValueExists(SMTPSettingsSection, "IdUseTLS"))
    IdUseTLS = static_cast<TIdUseTLS>(aIniFile.ReadInteger(SMTPSettingsSection, "IdUseTLS", -1) & 0xFF);
  Email = aIniFile.ReadString(SMTPSettingsSection, "Email", Email);
  Authentication = aIniFile.ReadBool(SMTPSettingsSection, "Authentication", Authentication);
  Username = aIniFile.ReadString(SMTPSettingsSection, "Username", Username);
  // The start goes on without a password that cannot be decrypted; a send that needs it reports
  // why it has none.
  if (TStoredSecret password = ReadStoredSecret(aIniFile, SMTPSettingsSection, "Password"); password.Present) {
    Password = password.Value;
    plainPassword = password.Plain;
    FPasswordError = password.Error;
  }
  // Lists are appended to those already held, and the limit counts these too.
  for (int i = 0; EmailRecipientsLists.size() < MaxRecipientsLists; ++i) {
    std::string section = Format(EmailListSection, i);
    if (!aIniFile.SectionExists(section)) break;
    EmailRecipientsLists.push_back(std::make_unique<TEmailRecipients>());
    EmailRecipientsLists.back()->LoadRecipients(aIniFile, section);
  }
  return plainPassword;
}

void TSMTPClient::LoadSMTPClient() {
  std::string file = SMTPClientConfigFile();
  // The lock taken while reading is released by now, so SaveSMTPClient can take it again.
  if (LoadSMTPClient(TMemIniFile(file))) {
    SaveSMTPClient();  // the plain password leaves the disk at once
  } else {
    KeepSecretFileMode(file);
  }
}

namespace {
std::mutex gSMTPClientLock;
std::shared_ptr<TSMTPClient> gSMTPClient;
}  // namespace

std::shared_ptr<TSMTPClient> GlobalSMTPClient() {
  // Guards only the pointer. The caller shares ownership, so a client in use outlives its
  // replacement.
  std::lock_guard lock(gSMTPClientLock);
  return gSMTPClient;
}

void SetGlobalSMTPClient(std::shared_ptr<TSMTPClient> aClient) {
  std::lock_guard lock(gSMTPClientLock);
  // If nobody else holds the former client, it is destroyed here under the lock, so its destructor
  // must not ask for the global client.
  gSMTPClient = std::move(aClient);
}

// The English twins of this module's texts.
void RegisterSMTPClientTexts() {
  // A twin has to keep the placeholders of its text, here the one "%s" for the address.
  AddEnglishResourceStrings({
      {&SInvalidEmailAddress, "Invalid e-mail address \"%s\"!"},
      {&SSendingStopped, "Sending of the e-mail cancelled: the program is stopping"},
      {&SNoRecipients, "The e-mail has no recipient!"},
      {&SPlainLoginRefused,
       "The SMTP server did not switch to TLS (STARTTLS): in the mode utUseExplicitTLS the login and password are "
       "never sent over an unencrypted connection. Only the mode utNoTLSSupport allows a plain login."},
  });
}

}  // namespace km
