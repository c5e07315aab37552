#pragma once
// One HTTPS resource fetched into memory by a thread of its own, with progress, so that the
// update check waits for it without blocking the windows. Through the one HTTPS client of the
// program: https only, TLS 1.2 or newer, the server's certificate and name verified, redirects
// refused. Nothing Qt here.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace km {

class THTTPDownloaderThread {
 public:
  // Told the announced size (0 while unknown) and the bytes received so far; runs on the
  // downloading thread, and once more with (0, 0) when the transfer ended.
  using TProgress = std::function<void(int64_t aTotal, int64_t aReceived)>;

  // Starts at once. aCertificateAuthorityFile: trusted authorities in place of the system's
  // (empty for the system's); aMaxSize bounds the content.
  THTTPDownloaderThread(std::string aURL, TProgress aOnProgress, std::string aCertificateAuthorityFile = {},
                        size_t aMaxSize = 1 << 20);
  // Terminates and waits for the end.
  ~THTTPDownloaderThread();
  THTTPDownloaderThread(const THTTPDownloaderThread&) = delete;
  THTTPDownloaderThread& operator=(const THTTPDownloaderThread&) = delete;

  const std::string& URL() const { return FURL; }
  // Ends a transfer under way promptly; it then fails.
  void Terminate();
  bool Finished() const { return FFinished.load(); }
  // The failure of a finished download, or null.
  std::exception_ptr FatalException() const;
  std::string FatalExceptionMessage() const;
  // What was received; complete only once Finished without a fatal exception.
  const std::string& ContentStream() const { return FContent; }

 private:
  void Execute(std::stop_token aStop);

  const std::string FURL;
  const std::string FCertificateAuthorityFile;
  const size_t FMaxSize;
  TProgress FOnProgress;
  std::string FContent;
  mutable std::mutex FLock;
  std::exception_ptr FFatalException;
  std::atomic<bool> FFinished{false};
  // Last: started once everything it uses exists.
  std::jthread FThread;
};

}  // namespace km
