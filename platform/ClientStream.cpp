/*
 * A TCP client connection, with TLS when asked for, on a non-blocking socket: reads and writes are
 * tried first, and WaitFor polls when they would block. Open resolves, connects and, for TLS,
 * shakes hands against one deadline; it closes any earlier connection first. After that, whether
 * FSSL is set decides if Write and ReadAvailable go through OpenSSL or straight to the socket.
 * Failures are thrown as exceptions, while "nothing yet" is a return value.
 */
#include "platform/ClientStream.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace km {

namespace {

std::string SocketError(int aError) {
  char text[512];
  std::snprintf(text, sizeof text, "Socket Error # %d\n%s.", aError, std::strerror(aError));
  return text;
}

// Reports the first error in the thread's OpenSSL queue and empties the rest, so that a later
// failure is not described by an old error. With an empty queue only aWhat is returned.
std::string OpenSSLError(const char* aWhat) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return aWhat;
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  return std::string(aWhat) + ": " + buffer;
}

// Milliseconds left until aDeadline (a steady-clock point), never negative.
int RemainingMs(std::chrono::steady_clock::time_point aDeadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(aDeadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

void TClientStream::Open(const std::string& aHost, uint16_t aPort, bool aUseTLS, const std::string& aCAFile,
                         uint32_t aTimeoutMs, const std::function<void(TStage)>& aStage) {
  Close();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
  aStage(TStage::Resolving);
  addrinfo hints{};
  // Both IPv4 and IPv6 addresses are accepted and tried in the order the resolver gives them.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  std::string service = std::to_string(aPort);
  int rc = getaddrinfo(aHost.c_str(), service.c_str(), &hints, &addresses);
  if (rc != 0) throw std::runtime_error("Could not resolve host '" + aHost + "': " + gai_strerror(rc));
  // Frees the address list on every way out, including an exception from aStage.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(addresses, freeaddrinfo);
  aStage(TStage::Connecting);
  std::string lastError = "Connect timed out.";
  // All addresses share the one deadline, so time spent waiting for one is missing for the next.
  // The error thrown in the end is the last one recorded, or the timeout text if there was none.
  for (addrinfo* address = addresses; address != nullptr && FSocket < 0; address = address->ai_next) {
    int fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) continue;
    // On a non-blocking socket EINPROGRESS is the normal answer: the connect goes on in the
    // background.
    if (connect(fd, address->ai_addr, address->ai_addrlen) == 0 || errno == EINPROGRESS) {
      if (WaitFor(fd, POLLOUT, RemainingMs(deadline))) {
        int error = 0;
        socklen_t length = sizeof error;
        // Becoming writable only says that the attempt has ended; SO_ERROR tells whether it
        // succeeded.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == 0) {
          FSocket = fd;
          break;
        }
        lastError = SocketError(error);
      }
    } else {
      lastError = SocketError(errno);
    }
    ::close(fd);
    if (FStopRequested()) break;
  }
  if (FSocket < 0) throw std::runtime_error(lastError);
  int one = 1;
  // Sends small writes at once instead of holding them back to be joined with later ones.
  setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (aUseTLS) {
    try {
      StartTLS(aHost, aCAFile, deadline);
    } catch (...) {
      // A failed handshake must not leave an open socket behind that looks like a usable
      // connection.
      Close();
      throw;
    }
  }
}

// Can be called repeatedly, since each handle is reset once released. The socket is closed
// separately because SSL_set_fd does not give OpenSSL ownership of it.
void TClientStream::Close() {
  if (FSSL != nullptr) {
    SSL_free(FSSL);
    FSSL = nullptr;
  }
  if (FContext != nullptr) {
    SSL_CTX_free(FContext);
    FContext = nullptr;
  }
  if (FSocket >= 0) {
    ::close(FSocket);
    FSocket = -1;
  }
}

// Returns only when every byte has been handed over. After an exception part of the data may
// already have been sent.
void TClientStream::Write(const std::vector<uint8_t>& aBytes, uint32_t aTimeoutMs, bool aStopAware) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
  size_t done = 0;
  while (done < aBytes.size()) {
    short wanted = POLLOUT;
    ssize_t n;
    if (FSSL != nullptr) {
      size_t written = 0;
      // After a want-read or want-write, done has not moved, so the retry passes the same data and
      // length, as OpenSSL requires.
      int rc = SSL_write_ex(FSSL, aBytes.data() + done, aBytes.size() - done, &written);
      if (rc == 1) {
        done += written;
        continue;
      }
      // A TLS write may first need to read from the peer, so the event to wait for can be POLLIN.
      int error = SSL_get_error(FSSL, rc);
      if (error == SSL_ERROR_WANT_READ)
        wanted = POLLIN;
      else if (error != SSL_ERROR_WANT_WRITE)
        throw std::runtime_error(OpenSSLError("TLS write failed"));
      // Makes a TLS write that has to wait look like a plain send that would block, so both take
      // the same path below.
      n = -1;
      errno = EAGAIN;
    } else {
      // With MSG_NOSIGNAL a connection closed by the peer comes back as an error instead of a
      // SIGPIPE that would end the process.
      n = ::send(FSocket, aBytes.data() + done, aBytes.size() - done, MSG_NOSIGNAL);
    }
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      throw std::runtime_error(SocketError(errno));
    int left = RemainingMs(deadline);
    if (left == 0) throw std::runtime_error("Write timed out.");
    // A false result without a stop needs no handling here: the loop tries once more and the
    // deadline check above ends it.
    if (!WaitFor(FSocket, wanted, left, aStopAware)) {
      if (aStopAware && FStopRequested()) throw std::runtime_error("Write cancelled.");
    }
  }
}

// Appends at most one chunk to aBuffer. False means nothing can be read at the moment; the end of
// the connection is thrown as EClientStreamClosed.
bool TClientStream::ReadAvailable(std::vector<uint8_t>& aBuffer) {
  ssize_t n;
  if (FSSL != nullptr) {
    size_t got = 0;
    int rc = SSL_read_ex(FSSL, FChunk.data(), FChunk.size(), &got);
    if (rc == 1) {
      n = static_cast<ssize_t>(got);
    } else {
      int error = SSL_get_error(FSSL, rc);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return false;
      // The peer's TLS closing message, treated like the zero bytes of a plain recv.
      if (error == SSL_ERROR_ZERO_RETURN) throw EClientStreamClosed();
      throw std::runtime_error(OpenSSLError("TLS read failed"));
    }
  } else {
    n = ::recv(FSocket, FChunk.data(), FChunk.size(), 0);
    if (n == 0) throw EClientStreamClosed();
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
      throw std::runtime_error(SocketError(errno));
    }
  }
  aBuffer.insert(aBuffer.end(), FChunk.begin(), FChunk.begin() + n);
  return true;
}

// Bytes OpenSSL has already decrypted no longer show on the socket, so a poll could wait although
// data is there. WaitReadable therefore asks this first.
bool TClientStream::Pending() const { return FSSL != nullptr && SSL_pending(FSSL) > 0; }

bool TClientStream::WaitReadable(uint32_t aMs) {
  if (Pending()) return true;
  return WaitFor(FSocket, POLLIN, static_cast<int>(aMs));
}

// True means the descriptor is ready. False covers a timeout, a failure and a stop alike; callers
// that must tell them apart ask FStopRequested or their deadline.
bool TClientStream::WaitFor(int aFd, short aEvents, int aMs, bool aStopAware) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
  if (!aStopAware) {
    pollfd fd{aFd, aEvents, 0};
    for (;;) {
      // The time left is worked out anew each round, so interrupting signals do not lengthen the
      // wait.
      int rc = ::poll(&fd, 1, RemainingMs(deadline));
      if (rc > 0) return true;
      if (rc == 0 || errno != EINTR) return false;
    }
  }
  // After a wake that was no stop the wait goes on in slices: a stop that follows without a wake
  // of its own (one that comes with a deadline) is seen within one.
  constexpr int SliceMs = 50;
  bool ready = false;
  bool wokenForWork = false;
  while (!FStopRequested()) {
    const int left = RemainingMs(deadline);
    const TWakeablePoll::TWaitResult result = FPoll.Wait(aFd, aEvents, wokenForWork ? std::min(left, SliceMs) : left);
    if (result == TWakeablePoll::TWaitResult::Woken) {
      // Queued work does not concern a connect or a write; a stop is seen at the loop's head.
      wokenForWork = true;
      continue;
    }
    // Only a slice has run out, not the whole wait.
    if (result == TWakeablePoll::TWaitResult::TimedOut && RemainingMs(deadline) > 0) continue;
    ready = result == TWakeablePoll::TWaitResult::Ready;
    break;
  }
  // The wake taken above announced work for someone else, so it is given again for the next wait
  // to find.
  if (wokenForWork) FPoll.Wake();
  return ready;
}

void TClientStream::StartTLS(const std::string& aHost, const std::string& aCAFile,
                             std::chrono::steady_clock::time_point aDeadline) {
  FContext = SSL_CTX_new(TLS_client_method());
  if (FContext == nullptr) throw std::runtime_error(OpenSSLError("TLS context"));
  // Makes the handshake fail when the server's certificate does not lead to a trusted root.
  SSL_CTX_set_verify(FContext, SSL_VERIFY_PEER, nullptr);
  // A given aCAFile takes the place of the system's default roots; the two are not combined.
  int loaded = aCAFile.empty() ? SSL_CTX_set_default_verify_paths(FContext)
                               : SSL_CTX_load_verify_locations(FContext, aCAFile.c_str(), nullptr);
  if (loaded != 1) throw std::runtime_error(OpenSSLError("TLS trusted roots"));
  FSSL = SSL_new(FContext);
  if (FSSL == nullptr) throw std::runtime_error(OpenSSLError("TLS session"));
  SSL_set_fd(FSSL, FSocket);
  in6_addr ip6;
  in_addr ip4;
  // A literal address is checked against the addresses in the certificate, a name against its host
  // names. Only a name is sent to the server as SNI, which does not allow addresses.
  bool isAddress = inet_pton(AF_INET, aHost.c_str(), &ip4) == 1 || inet_pton(AF_INET6, aHost.c_str(), &ip6) == 1;
  if (isAddress) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(FSSL), aHost.c_str());
  } else {
    SSL_set_tlsext_host_name(FSSL, aHost.c_str());
    SSL_set1_host(FSSL, aHost.c_str());
  }
  // On a non-blocking socket the handshake takes several rounds; each one names the event it needs
  // before it can go on.
  while (true) {
    int rc = SSL_connect(FSSL);
    if (rc == 1) break;
    int error = SSL_get_error(FSSL, rc);
    short wanted;
    if (error == SSL_ERROR_WANT_READ)
      wanted = POLLIN;
    else if (error == SSL_ERROR_WANT_WRITE)
      wanted = POLLOUT;
    else {
      // Asked first because the certificate's own reason says more than OpenSSL's general
      // handshake error, which is then cleared from the queue.
      long verify = SSL_get_verify_result(FSSL);
      if (verify != X509_V_OK) {
        ERR_clear_error();
        throw std::runtime_error(std::string("TLS certificate verification failed: ") +
                                 X509_verify_cert_error_string(verify));
      }
      throw std::runtime_error(OpenSSLError("TLS handshake failed"));
    }
    if (!WaitFor(FSocket, wanted, RemainingMs(aDeadline))) throw std::runtime_error("TLS handshake timed out.");
  }
}

}  // namespace km
