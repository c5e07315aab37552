#include "servers/WebSessionsUnit.h"

#include "base/StringUtils.h"
#include "model/JournalUnit.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace km {

namespace {

// Verified credentials and sessions kept at most; past it the oldest kind of entry goes.
constexpr size_t kMaxVerified = 1024;
constexpr size_t kMaxSessions = 4096;
constexpr size_t kMaxAuthorizationLength = 4096;
constexpr size_t kSessionBytes = 32;
// A name put into the journal from a failed login is cut to this many bytes.
constexpr size_t kMaxJournalledName = 64;
// Logins of one address waiting for its turn at most; more are answered busy at once, so that
// one address cannot hold the connection threads.
constexpr size_t kMaxWaitingLoginsPerAddress = 4;
// Logins waiting for a password check at most, those of networks that failed lately among them
// (checks that came before their network failed count for that share only), those of one network
// and those of one wider prefix: the rest of the connection threads stay for pages and for logins
// without failures, and no one network, nor the ever-new networks of one party before its first
// failure marks them, fills the line.
constexpr size_t kMaxWaitingChecks = 64;
constexpr size_t kMaxWaitingMarkedChecks = 32;
constexpr size_t kMaxWaitingChecksPerNetwork = 16;
constexpr size_t kMaxWaitingChecksPerWideNetwork = 32;
// Networks whose last failed check is remembered at most; past it the oldest is forgotten.
constexpr size_t kMaxRememberedFailures = 4096;
// Requests waiting for the check of the same credentials under way at most, in all and of one
// address: a browser asks six at once, a script a few tens; past them a request takes its own turn.
constexpr size_t kMaxJoinedChecks = 64;
constexpr size_t kMaxJoinedChecksPerAddress = 32;

std::string Hex(const unsigned char* aData, size_t aSize) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(aSize * 2);
  for (size_t i = 0; i < aSize; ++i) {
    text += digits[aData[i] >> 4];
    text += digits[aData[i] & 15];
  }
  return text;
}

std::string RandomHex(size_t aBytes) {
  std::vector<unsigned char> bytes(aBytes);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("no random bytes for a session");
  return Hex(bytes.data(), bytes.size());
}

// Strict Base64 (padding optional); false on any other character.
bool DecodeBase64(const std::string& aText, std::string& aBytes) {
  aBytes.clear();
  uint32_t buffer = 0;
  int bits = 0;
  size_t padding = 0;
  for (char c : aText) {
    int value;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else if (c == '=') {
      ++padding;
      continue;
    } else
      return false;
    if (padding) return false;  // data after padding
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      aBytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return padding <= 2 && bits < 6;
}

// Printable ASCII and UTF-8 as they are, control characters and broken sequences replaced, cut
// to a bound.
std::string JournalledName(const std::string& aName) {
  std::string name = SanitizeUTF8(aName.substr(0, kMaxJournalledName));
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return name;
}

}  // namespace

std::string WebClientAddress(const std::string& aRemoteAddress) {
  return aRemoteAddress.rfind("::ffff:", 0) == 0 ? aRemoteAddress.substr(7) : aRemoteAddress;
}

namespace {

// The prefix of an address of aBytes4 bytes for IPv4 ("a.b.c.0/24", "a.b.0.0/16") and aGroups6
// groups for IPv6 ("x:x:x:x::/64"); any other text as it is.
std::string WebClientPrefix(const std::string& aAddress, int aBytes4, int aGroups6) {
  in_addr v4{};
  if (inet_pton(AF_INET, aAddress.c_str(), &v4) == 1) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&v4.s_addr);
    std::string prefix;
    for (int i = 0; i < 4; ++i) prefix += Format(i == 0 ? "%u" : ".%u", i < aBytes4 ? bytes[i] : 0u);
    return prefix + Format("/%d", 8 * aBytes4);
  }
  // A link-local address names its interface after a "%".
  in6_addr v6{};
  if (inet_pton(AF_INET6, aAddress.substr(0, aAddress.find('%')).c_str(), &v6) == 1) {
    std::string prefix;
    for (int group = 0; group < aGroups6; ++group)
      prefix += Format("%x:", (static_cast<unsigned>(v6.s6_addr[2 * group]) << 8) | v6.s6_addr[2 * group + 1]);
    return prefix + Format(":/%d", 16 * aGroups6);
  }
  return aAddress;
}

}  // namespace

std::string WebClientNetwork(const std::string& aAddress) { return WebClientPrefix(aAddress, 3, 4); }

std::string WebClientWideNetwork(const std::string& aAddress) { return WebClientPrefix(aAddress, 2, 3); }

// ---- Parsers ----

bool ParseBasicCredentials(const std::string& aAuthorization, std::string& aName, std::string& aPassword) {
  if (aAuthorization.size() > kMaxAuthorizationLength || aAuthorization.size() < 6) return false;
  if (UpperCaseASCII(aAuthorization.substr(0, 6)) != "BASIC ") return false;
  size_t start = 6;
  while (start < aAuthorization.size() && aAuthorization[start] == ' ') ++start;
  size_t end = aAuthorization.size();
  while (end > start && aAuthorization[end - 1] == ' ') --end;
  std::string decoded;
  if (!DecodeBase64(aAuthorization.substr(start, end - start), decoded)) return false;
  const size_t colon = decoded.find(':');
  if (colon == std::string::npos) return false;
  aName = decoded.substr(0, colon);
  aPassword = decoded.substr(colon + 1);
  return true;
}

std::string SessionCookieValue(const std::string& aCookieHeader) {
  // Read with every request: looked at in place, only the value copied.
  const std::string_view header(aCookieHeader);
  const std::string_view name(WebSessionCookieName);
  size_t position = 0;
  while (position < header.size()) {
    while (position < header.size() && (header[position] == ' ' || header[position] == ';')) ++position;
    size_t end = header.find(';', position);
    if (end == std::string_view::npos) end = header.size();
    const std::string_view pair = header.substr(position, end - position);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
      std::string_view value = pair.substr(name.size() + 1);
      while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
      if (value.size() != 2 * kSessionBytes) return {};
      for (char c : value)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
      return std::string(value);
    }
    position = end;
  }
  return {};
}

// ---- Sessions ----

TWebSessions::TWebSessions(const TWebServerLimits& aLimits)
    : FLimits(aLimits),
      FAllowance(static_cast<double>(std::max<size_t>(aLimits.MaxPasswordChecks, 1))),
      FAllowanceTime(TClock::now()) {}

void TWebSessions::Start() {
  {
    std::lock_guard lock(FWaitLock);
    FStopping = false;
  }
  std::lock_guard lock(FStateLock);
  FLoggedUsers.clear();
  FVerified.clear();
  FCredentialKey = RandomHex(32);
}

void TWebSessions::StopWaits() {
  {
    std::lock_guard lock(FWaitLock);
    FStopping = true;
  }
  FWaitCondition.notify_all();
}

void TWebSessions::Clear() {
  std::lock_guard lock(FStateLock);
  FLoggedUsers.clear();
  FVerified.clear();
}

bool TWebSessions::Find(const std::string& aSession, TUserPtr& aUser) {
  std::shared_lock lock(FStateLock);
  auto it = FLoggedUsers.find(aSession);
  if (it == FLoggedUsers.end()) return false;
  aUser = it->second;
  return true;
}

void TWebSessions::Forget(const std::string& aSession) {
  std::lock_guard lock(FStateLock);
  FLoggedUsers.erase(aSession);
}

void TWebSessions::PauseUnlessStopping(std::chrono::milliseconds aPause) {
  std::unique_lock lock(FWaitLock);
  FWaitCondition.wait_for(lock, aPause, [this] { return FStopping; });
}

std::string TWebSessions::CredentialDigest(const std::string& aName, const std::string& aPassword) {
  // The name's length first, so that no other split of the same bytes gives the same digest.
  const std::string message = std::to_string(aName.size()) + ':' + aName + aPassword;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  std::shared_lock lock(FStateLock);
  HMAC(EVP_sha256(), FCredentialKey.data(), static_cast<int>(FCredentialKey.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  return Hex(digest, length);
}

bool TWebSessions::Remembered(TWebVerified& aVerified) {
  std::shared_lock lock(FStateLock);
  auto it = FVerified.find(aVerified.Digest);
  if (it == FVerified.end()) return false;
  aVerified.User = it->second->User;
  aVerified.Session = it->second->Session;
  return true;
}

TWebVerified TWebSessions::Verify(const std::string& aName, const std::string& aPassword, const std::string& aAddress) {
  TWebVerified result;
  result.Digest = CredentialDigest(aName, aPassword);
  if (Remembered(result)) return result;
  const std::string address = WebClientAddress(aAddress);
  std::shared_ptr<TCheckUnderWay> own;
  if (AwaitCheckUnderWay(result, address, own)) return result;
  // Whatever ends this request ends its check for those waiting for it: with the user, failed, or
  // not had (busy, a stop).
  TUserPtr user;
  bool failed = false;
  struct TCheckEnd {
    TWebSessions& Sessions;
    const std::string& Digest;
    const std::shared_ptr<TCheckUnderWay>& Check;
    const TUserPtr& User;
    const bool& Failed;
    ~TCheckEnd() {
      if (Check) Sessions.EndCheck(Digest, Check, User, Failed);
    }
  } checkEnd{*this, result.Digest, own, user, failed};
  // One login of an address at a time, and a failed one holds its address through its delay:
  // however many connections an address opens, it gets at most one guess a second, while other
  // addresses and live sessions go on.
  TakeLoginTurn(address);
  struct TTurnEnd {
    TWebSessions& Server;
    const std::string& Address;
    ~TTurnEnd() { Server.EndLoginTurn(Address); }
  } turnEnd{*this, address};
  // Verified meanwhile (by a login that did not wait for this one): not checked again.
  if (Remembered(result)) {
    user = result.User;
    return result;
  }
  // The full work, in its turn.
  const TClientNetwork network{WebClientNetwork(address), WebClientWideNetwork(address)};
  TakePasswordCheck(network);
  try {
    if (!Remembered(result)) user = FindUser(aName, aPassword);
  } catch (...) {
    EndPasswordCheck(network, false);
    throw;
  }
  EndPasswordCheck(network, !result.User && !user);
  if (result.User) {
    user = result.User;
    return result;
  }
  if (!user) {
    failed = true;
    if (Journal) Journal->JournalWebServerLoginFailed(JournalledName(aName), address);
    PauseUnlessStopping(FLimits.FailedLoginDelay);
    return result;
  }
  // The rights the user has now hold for what this login does.
  auto copy = std::make_shared<TUser>(user->GUID());
  copy->Assign(*user);
  copy->SetLogged(false);
  result.User = user = copy;
  std::lock_guard lock(FStateLock);
  if (FVerified.size() >= kMaxVerified) FVerified.clear();
  FVerified[result.Digest] = std::make_shared<TWebVerified>(result);
  return result;
}

bool TWebSessions::AwaitCheckUnderWay(TWebVerified& aVerified, const std::string& aAddress,
                                      std::shared_ptr<TCheckUnderWay>& aOwn) {
  std::unique_lock lock(FWaitLock);
  auto it = FChecksUnderWay.find(aVerified.Digest);
  if (it == FChecksUnderWay.end()) {
    aOwn = std::make_shared<TCheckUnderWay>();
    FChecksUnderWay.emplace(aVerified.Digest, aOwn);
    return false;
  }
  size_t& joined = FJoinedByAddress[aAddress];
  if (FJoined >= kMaxJoinedChecks || joined >= kMaxJoinedChecksPerAddress) {
    if (joined == 0) FJoinedByAddress.erase(aAddress);
    return false;
  }
  const std::shared_ptr<TCheckUnderWay> check = it->second;
  ++FJoined;
  ++joined;
  FWaitCondition.wait_for(lock, FLimits.PasswordCheckWait, [&] { return FStopping || check->Done; });
  --FJoined;
  // The map's entry may have moved meanwhile: looked up again.
  if (--FJoinedByAddress[aAddress] == 0) FJoinedByAddress.erase(aAddress);
  if (check->Done && check->User) {
    aVerified.User = check->User;
    return true;
  }
  if (!check->Done || FStopping || !check->Failed) throw EWebServerBusy(LoadResString(SWebServerBusy));
  return false;
}

void TWebSessions::EndCheck(const std::string& aDigest, const std::shared_ptr<TCheckUnderWay>& aCheck,
                            const TUserPtr& aUser, bool aFailed) {
  {
    std::lock_guard lock(FWaitLock);
    aCheck->Done = true;
    aCheck->User = aUser;
    aCheck->Failed = aFailed;
    auto it = FChecksUnderWay.find(aDigest);
    if (it != FChecksUnderWay.end() && it->second == aCheck) FChecksUnderWay.erase(it);
  }
  FWaitCondition.notify_all();
}

void TWebSessions::TakeLoginTurn(const std::string& aAddress) {
  std::unique_lock lock(FWaitLock);
  TLoginLine& line = FLoginLines[aAddress];
  if (line.Busy && line.Waiting >= kMaxWaitingLoginsPerAddress) throw EWebServerBusy(LoadResString(SWebServerBusy));
  ++line.Waiting;
  const bool turn = FWaitCondition.wait_for(lock, FLimits.PasswordCheckWait, [&] { return FStopping || !line.Busy; });
  --line.Waiting;
  if (!turn || FStopping) {
    if (!line.Busy && line.Waiting == 0) FLoginLines.erase(aAddress);
    throw EWebServerBusy(LoadResString(SWebServerBusy));
  }
  line.Busy = true;
}

void TWebSessions::EndLoginTurn(const std::string& aAddress) {
  {
    std::lock_guard lock(FWaitLock);
    auto it = FLoginLines.find(aAddress);
    if (it != FLoginLines.end()) {
      it->second.Busy = false;
      if (it->second.Waiting == 0) FLoginLines.erase(it);
    }
  }
  FWaitCondition.notify_all();
}

void TWebSessions::TakePasswordCheck(const TClientNetwork& aNetwork) {
  std::unique_lock lock(FWaitLock);
  const TClock::time_point arrival = TClock::now();
  if (!LineHasRoom(aNetwork, arrival)) throw EWebServerBusy(LoadResString(SWebServerBusy));
  auto network = FCheckLine.find(aNetwork.Network);
  // A network new to the line takes its turn behind those waiting.
  if (network == FCheckLine.end())
    network = FCheckLine.emplace(aNetwork.Network, TNetworkChecks{{}, ++FTurns, aNetwork.Wide}).first;
  const uint64_t number = ++FChecksAsked;
  network->second.Waiting.push_back(number);
  ++FChecksWaiting;
  const TClock::time_point deadline = arrival + FLimits.PasswordCheckWait;
  const double most = static_cast<double>(std::max<size_t>(FLimits.MaxPasswordChecks, 1));
  bool taken = false;
  while (!FStopping) {
    const TClock::time_point now = TClock::now();
    RefillAllowance(now);
    // A network that failed lately leaves the allowance's last check to those that did not, so a
    // login among guesses waits for no allowance to grow back.
    const double needed = FailedLately(aNetwork.Network, aNetwork.Wide, now) ? std::min(2.0, most) : 1.0;
    const bool next = NextCheck(now) == number;
    if (next && FChecksRunning < FLimits.MaxPasswordChecks && FAllowance >= needed) {
      taken = true;
      break;
    }
    if (now >= deadline) break;
    TClock::time_point wake = deadline;
    // The first in line wakes when the allowance has grown back to what it needs.
    if (next && FAllowance < needed)
      wake = std::min(wake, now + std::chrono::ceil<std::chrono::milliseconds>((needed - FAllowance) *
                                                                               FLimits.FailedCheckInterval));
    FWaitCondition.wait_until(lock, wake);
  }
  std::deque<uint64_t>& waiting = network->second.Waiting;
  waiting.erase(std::find(waiting.begin(), waiting.end(), number));
  // The network has had its check: the others' come before its next.
  if (taken) network->second.Turn = ++FTurns;
  if (waiting.empty()) FCheckLine.erase(network);
  --FChecksWaiting;
  // The next in line may go now: beside this check, or in its place when this one gave up.
  FWaitCondition.notify_all();
  if (!taken) throw EWebServerBusy(LoadResString(SWebServerBusy));
  FAllowance -= 1;
  ++FChecksRunning;
}

bool TWebSessions::LineHasRoom(const TClientNetwork& aNetwork, TClock::time_point aNow) {
  auto network = FCheckLine.find(aNetwork.Network);
  if (network != FCheckLine.end() && network->second.Waiting.size() >= kMaxWaitingChecksPerNetwork) return false;
  // Marked as they are now: guesses that came before their network (or its prefix) failed count as
  // its guesses.
  size_t marked = 0, wide = 0;
  for (const auto& [name, checks] : FCheckLine) {
    if (FailedLately(name, checks.Wide, aNow)) marked += checks.Waiting.size();
    if (checks.Wide == aNetwork.Wide) wide += checks.Waiting.size();
  }
  if (wide >= kMaxWaitingChecksPerWideNetwork) return false;
  if (FailedLately(aNetwork.Network, aNetwork.Wide, aNow))
    return FChecksWaiting < kMaxWaitingChecks && marked < kMaxWaitingMarkedChecks;
  // Those past their share do not keep the others out.
  return FChecksWaiting - marked + std::min(marked, kMaxWaitingMarkedChecks) < kMaxWaitingChecks;
}

uint64_t TWebSessions::NextCheck(TClock::time_point aNow) {
  // Networks without failures before the others; among them the one whose turn came first.
  const TNetworkChecks* next = nullptr;
  bool nextMarked = true;
  for (const auto& [network, checks] : FCheckLine) {
    const bool marked = FailedLately(network, checks.Wide, aNow);
    if (!next || (!marked && nextMarked) || (marked == nextMarked && checks.Turn < next->Turn)) {
      next = &checks;
      nextMarked = marked;
    }
  }
  return next ? next->Waiting.front() : 0;
}

size_t TWebSessions::WaitingChecks() const {
  std::lock_guard lock(FWaitLock);
  return FChecksWaiting;
}

void TWebSessions::EndPasswordCheck(const TClientNetwork& aNetwork, bool aFailed) {
  {
    std::lock_guard lock(FWaitLock);
    --FChecksRunning;
    const TClock::time_point now = TClock::now();
    RefillAllowance(now);
    if (aFailed) {
      NoteFailure(aNetwork.Network, now);
      NoteFailure(aNetwork.Wide, now);
    } else
      FAllowance = std::min(FAllowance + 1, static_cast<double>(std::max<size_t>(FLimits.MaxPasswordChecks, 1)));
  }
  FWaitCondition.notify_all();
}

bool TWebSessions::FailedLately(const std::string& aNetwork, const std::string& aWide, TClock::time_point aNow) {
  // Both looked at: each forgets its failure once it is old.
  const bool network = KeyFailedLately(aNetwork, aNow);
  return KeyFailedLately(aWide, aNow) || network;
}

bool TWebSessions::KeyFailedLately(const std::string& aKey, TClock::time_point aNow) {
  auto it = FFailures.find(aKey);
  if (it == FFailures.end()) return false;
  if (aNow - it->second < FLimits.FailureMemory) return true;
  FFailures.erase(it);
  return false;
}

void TWebSessions::NoteFailure(const std::string& aKey, TClock::time_point aNow) {
  if (FFailures.size() >= kMaxRememberedFailures && !FFailures.contains(aKey)) {
    std::erase_if(FFailures, [&](const auto& aEntry) { return aNow - aEntry.second >= FLimits.FailureMemory; });
    if (FFailures.size() >= kMaxRememberedFailures)
      FFailures.erase(std::min_element(FFailures.begin(), FFailures.end(), [](const auto& aOne, const auto& aOther) {
        return aOne.second < aOther.second;
      }));
  }
  FFailures[aKey] = aNow;
}

void TWebSessions::RefillAllowance(TClock::time_point aNow) {
  const double most = static_cast<double>(std::max<size_t>(FLimits.MaxPasswordChecks, 1));
  if (FLimits.FailedCheckInterval.count() <= 0)
    FAllowance = most;
  else
    FAllowance = std::min(most, FAllowance + std::chrono::duration<double>(aNow - FAllowanceTime) /
                                                 std::chrono::duration<double>(FLimits.FailedCheckInterval));
  FAllowanceTime = aNow;
}

TUserPtr TWebSessions::FindUser(const std::string& aName, const std::string& aPassword) {
  auto check = [this](const TUser& aUser, const std::string& aPassword) {
    return FLimits.PasswordCheck ? FLimits.PasswordCheck(aUser, aPassword) : aUser.CheckPassword(aPassword);
  };
  const std::vector<TUserPtr> users = Users ? Users->Items() : std::vector<TUserPtr>();
  TUserPtr found;
  bool named = false;
  for (const TUserPtr& user : users) {
    if (user->Name() != aName) continue;
    named = true;
    if (check(*user, aPassword)) {
      found = user;
      break;
    }
  }
  // An unknown name: the work of a wrong password for the first user, whose hash is of the
  // kind every user's is, and its answer dropped.
  if (!named && !users.empty()) (void)check(*users.front(), aPassword);
  // A password kept in the old unsalted form is stored anew by the model's own login.
  if (found && found->LegacyPasswordHashStored()) return FindUserByCredentials(aName, aPassword);
  return found;
}

std::string TWebSessions::Login(const TWebVerified& aVerified, bool& aStarted) {
  std::lock_guard lock(FStateLock);
  // A client that sends its credentials instead of the cookie keeps the session it has.
  auto it = FVerified.find(aVerified.Digest);
  if (it != FVerified.end() && !it->second->Session.empty()) {
    auto logged = FLoggedUsers.find(it->second->Session);
    if (logged != FLoggedUsers.end() && logged->second == aVerified.User) {
      aStarted = false;
      return it->second->Session;
    }
  }
  const std::string session = NewSessionLocked(aVerified.User);
  if (it != FVerified.end()) it->second->Session = session;
  aStarted = true;
  return session;
}

std::string TWebSessions::NewSession(const TUserPtr& aUser) {
  std::lock_guard lock(FStateLock);
  return NewSessionLocked(aUser);
}

std::string TWebSessions::NewSessionLocked(const TUserPtr& aUser) {
  const std::string session = RandomHex(kSessionBytes);
  if (FLoggedUsers.size() >= kMaxSessions) {
    // Ended sessions go first; a table full of live ones loses its first.
    std::erase_if(FLoggedUsers, [](const auto& aEntry) { return aEntry.second == nullptr; });
    if (FLoggedUsers.size() >= kMaxSessions) FLoggedUsers.erase(FLoggedUsers.begin());
  }
  FLoggedUsers[session] = aUser;
  return session;
}

bool TWebSessions::Logout(const std::string& aSession, const TUserPtr& aUser) {
  std::lock_guard lock(FStateLock);
  auto it = FLoggedUsers.find(aSession);
  if (it == FLoggedUsers.end() || it->second != aUser) return false;
  it->second = nullptr;
  for (auto& [digest, verified] : FVerified)
    if (verified->Session == aSession) verified->Session.clear();
  return true;
}

}  // namespace km
