// Any bytes as the request headers the web server reads itself (Authorization, Cookie, and the
// version and Connection options), as a client's address and as a text it puts into HTML: the
// parsers never raise, a name never holds the colon that ends it, a session value is either none
// or 64 lower-case hexadecimal digits, a connection is kept in HTTP/1.1 unless "close" is among the
// options and in HTTP/1.0 only with "keep-alive" among them, an address's network is a /24 or a
// /64 or the text itself, its wider prefix a /16 or a /48 or the text itself, and escaped text
// carries no markup character.
#include "base/StringUtils.h"
#include "servers/ServersRegistrationUnit.h"
#include "servers/WebConnectionsUnit.h"
#include "servers/WebServerUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterServersClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t split = bytes.find('\n');
  const std::string authorization = bytes.substr(0, split);
  const std::string cookie = split == std::string::npos ? std::string() : bytes.substr(split + 1);

  std::string name, password;
  if (km::ParseBasicCredentials(authorization, name, password)) {
    if (name.find(':') != std::string::npos) std::abort();
    if (name.size() + password.size() + 1 > authorization.size()) std::abort();
  }
  const std::string session = km::SessionCookieValue(cookie);
  if (!session.empty()) {
    if (session.size() != 64) std::abort();
    for (char c : session)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
    if (cookie.find(session) == std::string::npos) std::abort();
  }
  const std::string options = km::LowerCaseASCII(cookie);
  const bool kept11 = km::RequestKeepsConnection("HTTP/1.1", cookie);
  const bool kept10 = km::RequestKeepsConnection("HTTP/1.0", cookie);
  (void)km::RequestKeepsConnection(authorization, cookie);
  if (options.find("close") == std::string::npos && !kept11) std::abort();
  if (kept10 && (!kept11 || options.find("keep-alive") == std::string::npos)) std::abort();
  const std::string address = km::WebClientAddress(authorization);
  const std::string network = km::WebClientNetwork(address);
  if (network != address && !network.ends_with(".0/24") && !network.ends_with("::/64")) std::abort();
  const std::string wide = km::WebClientWideNetwork(address);
  if (wide != address && !wide.ends_with(".0.0/16") && !wide.ends_with("::/48")) std::abort();
  // Both of an address or neither.
  if ((network == address) != (wide == address)) std::abort();
  const std::string escaped = km::HTMLEscape(bytes);
  if (escaped.find_first_of("<>\"'") != std::string::npos) std::abort();
  return 0;
}
