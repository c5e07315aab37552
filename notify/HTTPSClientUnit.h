#pragma once
// One HTTPS request over libcurl for the messenger clients: TLS 1.2 or newer only, the server's
// certificate and name always verified, bounded in time and in reply size, ended early by a stop
// request. Failures raise with curl's or the server's words, the secrets of the request (tokens)
// taken out of every message first.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace km {

class EHTTPSError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr long HTTPSConnectTimeoutMs = 20000;
inline constexpr long HTTPSTimeoutMs = 60000;
inline constexpr size_t HTTPSMaxReplySize = 1 << 20;

struct THTTPSRequest {
  std::string URL;
  bool Post = false;
  std::string Body;
  std::vector<std::string> Headers;  // "Name: value"
  // Trusted authorities in place of the system's (a PEM file); empty for the system's.
  std::string CertificateAuthorityFile;
  // Texts that must never appear in a message (each also looked for percent-encoded).
  std::vector<std::string> Secrets;
  // A longer reply ends the request with an error.
  size_t MaxReplySize = HTTPSMaxReplySize;
  // The whole request's limit; 0 for none, a transfer then ends only when it stalls for a minute.
  long TimeoutMs = HTTPSTimeoutMs;
  // Told the announced size (0 while unknown) and the bytes received, on the requesting thread.
  std::function<void(int64_t aTotal, int64_t aReceived)> OnProgress;
};

struct THTTPSReply {
  long Status = 0;
  std::string Body;
};

// Performs the request. Redirects are not followed: a status of 300 or above raises with the
// reply's status line; any failure of the transfer raises with curl's message.
THTTPSReply PerformHTTPSRequest(const THTTPSRequest& aRequest, std::stop_token aStop = {});

// UTF-8 bytes percent-encoded: letters, digits, "-", ".", "_" and "~" stay, every other byte
// becomes "%" and two upper-case hexadecimal digits.
std::string PercentEncode(const std::string& aText);

// aMessage with every occurrence of each secret (as given and percent-encoded) replaced by "***".
std::string WithoutSecrets(std::string aMessage, const std::vector<std::string>& aSecrets);

}  // namespace km
