#pragma once
// A TCP client connection with an optional TLS layer (OpenSSL), for clients that keep one
// connection to a server and serve it from one thread. The socket is non-blocking; every wait is
// one poll() bounded in time that also watches the owner's wakeable poll, so a stop request ends
// a connect, a handshake or a stuck write at once.
#include "platform/WakeablePoll.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct ssl_ctx_st;
struct ssl_st;

namespace km {

// The server closed the connection in good order.
class EClientStreamClosed : public std::runtime_error {
 public:
  EClientStreamClosed() : std::runtime_error("Connection Closed Gracefully.") {}
};

class TClientStream {
 public:
  enum class TStage { Resolving, Connecting };

  // aPoll: the owner's wait, woken when work is queued or a stop is requested; aStopRequested
  // tells the two apart. Both outlive the stream.
  TClientStream(TWakeablePoll& aPoll, std::function<bool()> aStopRequested)
      : FPoll(aPoll), FStopRequested(std::move(aStopRequested)) {}
  ~TClientStream() { Close(); }
  TClientStream(const TClientStream&) = delete;
  TClientStream& operator=(const TClientStream&) = delete;

  bool Connected() const { return FSocket >= 0; }
  int Socket() const { return FSocket; }

  // Connects to the first address of aHost that answers within aTimeoutMs in all, then, with
  // aUseTLS, makes the TLS session in the same time: the server's certificate chain and host name
  // are checked against aCAFile (PEM), or the platform's roots when it is empty. aStage is told
  // each stage as it begins. Raises with the reason; the stream is then closed.
  void Open(const std::string& aHost, uint16_t aPort, bool aUseTLS, const std::string& aCAFile, uint32_t aTimeoutMs,
            const std::function<void(TStage)>& aStage);
  void Close();

  // Writes all of aBytes or raises; with aStopAware a stop request ends the wait ("Write
  // cancelled.").
  void Write(const std::vector<uint8_t>& aBytes, uint32_t aTimeoutMs, bool aStopAware);
  // Appends what has arrived without waiting; false when nothing has. The server closing the
  // connection raises EClientStreamClosed, any other failure std::runtime_error.
  bool ReadAvailable(std::vector<uint8_t>& aBuffer);
  // Decrypted bytes wait in the TLS layer: a poll of the socket would not show them.
  bool Pending() const;
  // Waits until data may be read, up to aMs; false at the time-out or on a stop request.
  bool WaitReadable(uint32_t aMs);

 private:
  // Waits for aFd; with aStopAware also for a stop request (false). A wake that is not a stop is
  // given back to the poll at the end, for the owner's next wait.
  bool WaitFor(int aFd, short aEvents, int aMs, bool aStopAware = true);
  void StartTLS(const std::string& aHost, const std::string& aCAFile, std::chrono::steady_clock::time_point aDeadline);

  TWakeablePoll& FPoll;
  const std::function<bool()> FStopRequested;
  int FSocket = -1;
  ssl_ctx_st* FContext = nullptr;
  ssl_st* FSSL = nullptr;
  std::vector<uint8_t> FChunk = std::vector<uint8_t>(64 * 1024);
};

}  // namespace km
