#pragma once
// The web server's sessions and credentials: who is logged in on each session, the credentials
// already verified, and the password checks with their order and bounds.
//
// A session identifier is 32 bytes of the system's CSPRNG. Credentials once verified are
// remembered as a keyed digest until the sessions are cleared, so a client that sends them with
// every request instead of the cookie pays the check once and keeps one session. A login of an
// unknown name costs the same hash work as a wrong password, so answers tell no names apart.
//
// Credentials under check already (the same name and password, from any address) are not checked
// again: their request waits for that check's outcome without a place of its own in the line, so
// a browser's or a script's parallel requests after a start cost one check. A boundedly many wait
// so; a request whose joined check failed is checked in its own turn, at the pace of guesses.
//
// A password check (the salted hash's full work) runs in the connection thread in its turn:
// - the logins of one address are checked one at a time, and a failed one is journalled and
//   answered only after FailedLoginDelay, holding its address meanwhile; a few more logins of an
//   address wait for its turn;
// - the checks wait in one line, at most MaxPasswordChecks at once and never longer than
//   PasswordCheckWait, grouped by the client's network (WebClientNetwork: its /24, or /64 for
//   IPv6, where one party may take any number of addresses): those of networks without a failed
//   check within FailureMemory first, then the others; within each kind the networks in turn, one
//   check of each, and a network's checks in their order of arrival. A network counts as failed
//   also when its wider prefix has failed (WebClientWideNetwork: a /16, a /48 for IPv6, what one
//   party commonly holds), so the ever-new networks of one party go behind a login from elsewhere.
//   A network, and a wider prefix, has a bounded number of checks waiting, so guesses from ever-new
//   addresses of one network neither fill the line nor come before a login from another network
//   more than once in a round, and those from ever-new networks of one party leave room in the line
//   until its first failure marks them;
// - failed checks of all addresses together are bounded: each check spends one of a shared
//   allowance that comes back one each FailedCheckInterval (MaxPasswordChecks kept at most), and
//   a right password gives it back; networks that failed lately leave the last one to the others.
// So guesses from any number of addresses, whatever names they try, come about one a second, and
// a login from a network without failures waits for the allowance, the checks under way and one
// check of each other network without failures that waits: guesses spread over many unrelated
// prefixes still slow it.
#include "model/UserUnit.h"
#include "servers/WebServerLimitsUnit.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

namespace km {

inline constexpr const char* WebSessionCookieName = "XMVSESSION";

// Credentials as the sessions know them.
struct TWebVerified {
  TUserPtr User;        // none: they failed
  std::string Digest;   // keyed digest of the name and password
  std::string Session;  // the session their login started, while it lasts
};

class TWebSessions {
 public:
  explicit TWebSessions(const TWebServerLimits& aLimits);
  TWebSessions(const TWebSessions&) = delete;
  TWebSessions& operator=(const TWebSessions&) = delete;

  // No session and no verified credentials, a new key for the digests, and waits allowed again.
  void Start();
  // Every wait of a login ends (busy) at once, and every later one.
  void StopWaits();
  // Forgets every session and every verified credential.
  void Clear();

  // Whether aSession is known; aUser is its user, none when the session ended (logged out or
  // refused).
  bool Find(const std::string& aSession, TUserPtr& aUser);
  // The session is forgotten (its next request is a stranger's).
  void Forget(const std::string& aSession);

  // The user of the credentials (remembered, or checked with the full work in its turn); none when
  // they fail. aAddress: the client's, as the connection gives it. Raises EWebServerBusy when the
  // check cannot be had now.
  TWebVerified Verify(const std::string& aName, const std::string& aPassword, const std::string& aAddress);
  // The session for verified credentials: the one their login started while it lasts for the same
  // user, else a new one (aStarted).
  std::string Login(const TWebVerified& aVerified, bool& aStarted);
  // A new session of aUser (none: a session refused at once).
  std::string NewSession(const TUserPtr& aUser);
  // Ends aSession when aUser is logged in on it; false otherwise.
  bool Logout(const std::string& aSession, const TUserPtr& aUser);

  // Logins waiting in line for a password check now.
  size_t WaitingChecks() const;

 private:
  std::string NewSessionLocked(const TUserPtr& aUser);
  // Waits aPause unless the sessions stop first.
  void PauseUnlessStopping(std::chrono::milliseconds aPause);
  // Waits until no other login of the address is under way (or in its delay after failing), then
  // takes the address's turn; raises EWebServerBusy when too many of the address wait, after
  // PasswordCheckWait, or on a stop. EndLoginTurn gives the turn to the next.
  void TakeLoginTurn(const std::string& aAddress);
  void EndLoginTurn(const std::string& aAddress);
  // The network of a client and its wider prefix (WebClientNetwork, WebClientWideNetwork).
  struct TClientNetwork {
    std::string Network;
    std::string Wide;
  };
  // Waits for a password check in the line until one may run and the allowance has one; raises
  // EWebServerBusy when the line (or the network's part of it) is full, after PasswordCheckWait or
  // on a stop. EndPasswordCheck ends it: a failed one marks its network and the wider prefix, any
  // other gives its allowance back.
  void TakePasswordCheck(const TClientNetwork& aNetwork);
  void EndPasswordCheck(const TClientNetwork& aNetwork, bool aFailed);
  // A check of credentials under way, which requests of the same credentials wait for.
  struct TCheckUnderWay {
    bool Done = false;
    TUserPtr User;        // they are right
    bool Failed = false;  // they are wrong; neither: the check could not be had
  };
  // The digest of the credentials (keyed, so it tells nothing of them).
  std::string CredentialDigest(const std::string& aName, const std::string& aPassword);
  // aVerified with the user of its digest when those credentials were verified.
  bool Remembered(TWebVerified& aVerified);
  // When the same credentials are under check: waits for it (without a place in the line) and
  // true when they were right (aVerified then has the user); raises EWebServerBusy when that check
  // could not be had, after PasswordCheckWait or on a stop; false when they were wrong (this request
  // is checked alone) or too many wait so already. When none is under check: false, and aOwn is
  // this request's check, for the requests that come meanwhile (EndCheck ends it).
  bool AwaitCheckUnderWay(TWebVerified& aVerified, const std::string& aAddress, std::shared_ptr<TCheckUnderWay>& aOwn);
  void EndCheck(const std::string& aDigest, const std::shared_ptr<TCheckUnderWay>& aCheck, const TUserPtr& aUser,
                bool aFailed);
  // The user of that name and password, after the same hash work whether the name is known or not.
  TUserPtr FindUser(const std::string& aName, const std::string& aPassword);

  using TClock = std::chrono::steady_clock;
  // Under FWaitLock: whether the network or its wider prefix failed a check within FailureMemory;
  // whether aKey (either of them) did; a failure noted; the allowance brought up to aNow; the
  // number of the check that goes next (0: none waits).
  bool FailedLately(const std::string& aNetwork, const std::string& aWide, TClock::time_point aNow);
  bool KeyFailedLately(const std::string& aKey, TClock::time_point aNow);
  void NoteFailure(const std::string& aKey, TClock::time_point aNow);
  void RefillAllowance(TClock::time_point aNow);
  uint64_t NextCheck(TClock::time_point aNow);
  // Under FWaitLock: whether a check of aNetwork may wait in the line now (the bounds of the line,
  // of the checks of networks that failed lately, of one network and of one wider prefix).
  bool LineHasRoom(const TClientNetwork& aNetwork, TClock::time_point aNow);

  const TWebServerLimits& FLimits;

  // Read by every request of a session, written only as sessions start and end.
  std::shared_mutex FStateLock;
  std::map<std::string, TUserPtr> FLoggedUsers;                    // session -> user copy; none: logged out or refused
  std::map<std::string, std::shared_ptr<TWebVerified>> FVerified;  // by digest
  std::string FCredentialKey;

  // Password checks under way, the logins of each address, and the stop that ends every wait.
  struct TLoginLine {
    bool Busy = false;
    size_t Waiting = 0;
  };
  mutable std::mutex FWaitLock;
  std::condition_variable FWaitCondition;
  size_t FChecksRunning = 0;
  std::map<std::string, TLoginLine> FLoginLines;
  bool FStopping = false;
  // The checks waiting, by network: their numbers in their order of arrival, and the network's
  // turn (a count; the lowest goes next among networks of the same kind, and a network that has
  // had its check, or comes anew, goes behind the others).
  struct TNetworkChecks {
    std::deque<uint64_t> Waiting;
    uint64_t Turn = 0;
    std::string Wide;
  };
  std::map<std::string, TNetworkChecks> FCheckLine;
  uint64_t FChecksAsked = 0;
  uint64_t FTurns = 0;
  size_t FChecksWaiting = 0;
  // Checks that may start now (fractions grow back with the time), and when it was counted.
  double FAllowance = 0;
  TClock::time_point FAllowanceTime;
  // The last failed check of each network, and each wider prefix, that failed lately.
  std::map<std::string, TClock::time_point> FFailures;
  // The checks of credentials under way, by digest, and the requests waiting for them, in all and
  // by address.
  std::map<std::string, std::shared_ptr<TCheckUnderWay>> FChecksUnderWay;
  size_t FJoined = 0;
  std::map<std::string, size_t> FJoinedByAddress;
};

// The client's address as the journal and the per-address limits name it: IPv4 clients reach the
// dual-stack socket as mapped IPv6 addresses.
std::string WebClientAddress(const std::string& aRemoteAddress);
// The network of a client's address (as WebClientAddress gives it) whose failed logins mark its
// every address: "a.b.c.0/24" for IPv4, the first 64 bits and "::/64" for IPv6; any other text as
// it is.
std::string WebClientNetwork(const std::string& aAddress);
// The wider prefix whose failed logins mark every network in it: "a.b.0.0/16" for IPv4, the first
// 48 bits and "::/48" for IPv6; any other text as it is.
std::string WebClientWideNetwork(const std::string& aAddress);

// Parsers of outside input (kept apart for the fuzz target).
// The name and password of an "Authorization: Basic ..." header (scheme in any case; the name
// ends at the first ":"); false for another scheme, bad Base64 or no ":".
bool ParseBasicCredentials(const std::string& aAuthorization, std::string& aName, std::string& aPassword);
// The value of the session cookie in a Cookie header when it has the form of one; empty otherwise.
std::string SessionCookieValue(const std::string& aCookieHeader);

}  // namespace km
