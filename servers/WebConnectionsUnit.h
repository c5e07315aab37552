#pragma once
// The web server's connections: a loop of our own over the HTTP layer's request parser, one thread
// per connection up to a cap. A request (head and body) must arrive whole within RequestTimeout of
// its first byte; a full server makes room for a newcomer by closing the connection idle the
// longest without a request, else the one receiving its request the longest (its head, or a body
// late after it), never one whose request has arrived (TServerConnections), and a newcomer for
// whom none can go waits for a thread. A kept connection (answered, waiting for its client's next
// request) gives way within its keep-alive time only by ending with an answer that says so
// ("Connection: close"), when a newcomer waits; past that time it may be closed for one. Every
// answer says whether its connection goes on, and the connection does as it says. A stop ends
// every connection at once.
// The sockets are waited for through the platform layer; no answer waits on Nagle's delay.
#include "servers/WebServerLimitsUnit.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace km {

// Listening on one port, every local address (IPv6 taking IPv4 too, else IPv4 alone), for as long
// as the object lives.
class TWebListener {
 public:
  using THandler = std::function<void(const httplib::Request& aRequest, httplib::Response& aResponse)>;

  // Binds aPort (0: any free one) and starts serving: every request of every method goes to
  // aHandler on its connection's thread. A request's head is bounded by aMaxHeadLength bytes, its
  // body by aMaxBodyLength. Raises with the reason when it cannot listen.
  TWebListener(const TWebServerLimits& aLimits, uint16_t aPort, size_t aMaxHeadLength, size_t aMaxBodyLength,
               THandler aHandler);
  // Every connection ends at once, whatever its client does; each thread is joined.
  ~TWebListener();
  TWebListener(const TWebListener&) = delete;
  TWebListener& operator=(const TWebListener&) = delete;

  // The port bound.
  uint16_t Port() const;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// Whether a request of HTTP version aVersion ("HTTP/1.1") whose Connection header says aConnection
// (the values of several joined by commas) lets its connection go on after the answer: without
// "close" among its options (in any case), in HTTP/1.1, or in any other version with "keep-alive"
// among them.
bool RequestKeepsConnection(std::string_view aVersion, std::string_view aConnection);

// On a connection's thread, while its request is handled:
// the request is whole: from here the connection is not one to give way to a newcomer;
void MarkConnectionAnswering();
// the answer or its work was large: the memory is given back to the system once the answer went out;
void GiveMemoryBackAfterAnswer();
// or, when aWhen says so once the answer went out (called then, on this thread);
void GiveMemoryBackAfterAnswerWhen(std::function<bool()> aWhen);
// whether the client has closed the connection (or the server shut it down): nobody reads the
// answer any more. False off a connection thread.
bool ConnectionClosedByClient();

}  // namespace km
