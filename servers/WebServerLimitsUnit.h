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
  // A failed login is answered after it, its address's next login waiting for it too.
  std::chrono::milliseconds FailedLoginDelay{1000};
  // Password checks (the hash's full work) at once, in all.
  size_t MaxPasswordChecks = 2;
  // How long a login waits in line for its check before it is answered busy.
  std::chrono::milliseconds PasswordCheckWait{10000};
  // Failed checks of all addresses together: a check spends one allowance, a right password gives
  // it back, and one comes back each FailedCheckInterval (up to MaxPasswordChecks kept, the last
  // one for addresses without failures), so that guesses from any number of addresses come about
  // one a second (0: no such bound).
  std::chrono::milliseconds FailedCheckInterval{1000};
  // How long a failed login marks its address: the checks of addresses without one go first.
  std::chrono::seconds FailureMemory{600};
  // Connections served at once; past it a connection that waits without a request gives way,
  // and when none does the newcomer waits for a thread to come free.
  size_t MaxConnections = 256;
  // How long an idle keep-alive connection is kept.
  std::chrono::seconds KeepAliveTimeout{1};
  // From the first byte of a request to its end; a new connection's first byte comes within it too.
  std::chrono::milliseconds RequestTimeout{std::chrono::seconds(10)};
  // A request's body still to come BodyGrace after its head, and past a second for each
  // MinBodyRate bytes of it that came, is late: its connection may give way to a newcomer as one
  // whose head is arriving may. A real client sends its body with its head, or a round trip after
  // it, and a body is 16 KiB at most: one that trickles in just fast enough to stay ahead of a low
  // rate would hold its thread for seconds, so the rate is one any real link sends such a body at
  // within a fraction of a second. A request whose body came whole never gives way.
  std::chrono::milliseconds BodyGrace{250};
  size_t MinBodyRate = 65536;
  // How long one write of an answer may wait for the client to read.
  std::chrono::milliseconds WriteTimeout{std::chrono::seconds(5)};
  // Pictures waiting for their turn on the main thread, in all; past it a picture is answered busy,
  // so waiting pictures never hold more than a few of the MaxConnections threads.
  size_t MaxWaitingPictures = 32;
  // Pictures of one client waiting; past it the client's newest takes the place of its oldest. A
  // browser opens six connections to a server at most, so its pictures all wait their turn.
  size_t MaxWaitingPicturesPerClient = 6;
  // Long file answers (a grid's or a summary's file of a period, made piece by piece) under way, in
  // all and of one client; past either a request is answered busy. Each holds a connection thread
  // and a piece of rows (a few megabytes) while it lasts, however long its client takes to read.
  size_t MaxLongFiles = 32;
  size_t MaxLongFilesPerClient = 20;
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
