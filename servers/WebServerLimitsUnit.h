#pragma once
// What the web server allows its clients (connections, logins, pictures), and the refusal a client
// gets for a moment past a bound.
#include "platform/ResourceString.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

namespace km {

class TUser;

struct TWebServerLimits {
  std::chrono::milliseconds FailedLoginDelay{1000};
  size_t MaxPasswordChecks = 2;
  std::chrono::milliseconds PasswordCheckWait{10000};
  // Connections served at once; past it a connection that waits without a request gives way,
  // and when none does the newcomer waits for a thread to come free.
  size_t MaxConnections = 256;
  // How long an idle keep-alive connection is kept.
  std::chrono::seconds KeepAliveTimeout{1};
  // From the first byte of a request to its end; a new connection's first byte comes within it too.
  std::chrono::milliseconds RequestTimeout{std::chrono::seconds(10)};
  // How long one write of an answer may wait for the client to read.
  std::chrono::milliseconds WriteTimeout{std::chrono::seconds(5)};
  // Checks a password against a user's stored hash (tests count the work); empty: the user's own
  // check.
  std::function<bool(const TUser& aUser, const std::string& aPassword)> PasswordCheck;
};

// A server refused for a moment: answered 503 with "Retry-After", not a failure of the request.
class EWebServerBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "Server busy, please repeat the request later".
KM_RESOURCESTRING_EXTERN(SWebServerBusy);

}  // namespace km
