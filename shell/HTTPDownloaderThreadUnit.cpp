/*
 * The constructor starts a thread that runs one HTTPS request and keeps either the body or the
 * exception. Callers poll Finished, then look at FatalException, and read the content only if
 * there is none. Destruction asks the request to stop and joins the thread, so it can block
 * briefly.
 */
#include "shell/HTTPDownloaderThreadUnit.h"

#include "base/StringUtils.h"
#include "notify/HTTPSClientUnit.h"

namespace km {

THTTPDownloaderThread::THTTPDownloaderThread(std::string aURL, TProgress aOnProgress,
                                             std::string aCertificateAuthorityFile, size_t aMaxSize)
    : FURL(std::move(aURL)),
      FCertificateAuthorityFile(std::move(aCertificateAuthorityFile)),
      FMaxSize(aMaxSize),
      FOnProgress(std::move(aOnProgress)),
      FThread([this](std::stop_token aStop) { Execute(aStop); }) {}

THTTPDownloaderThread::~THTTPDownloaderThread() {
  Terminate();
  if (FThread.joinable()) FThread.join();
}

void THTTPDownloaderThread::Terminate() { FThread.request_stop(); }

std::exception_ptr THTTPDownloaderThread::FatalException() const {
  std::lock_guard lock(FLock);
  return FFatalException;
}

std::string THTTPDownloaderThread::FatalExceptionMessage() const { return ExceptionText(FatalException()); }

void THTTPDownloaderThread::Execute(std::stop_token aStop) {
  try {
    THTTPSRequest request;
    request.URL = FURL;
    request.CertificateAuthorityFile = FCertificateAuthorityFile;
    request.MaxReplySize = FMaxSize;
    // An installer over a slow line takes what it takes; a stalled one ends after a minute.
    request.TimeoutMs = 0;
    request.OnProgress = FOnProgress;
    FContent = PerformHTTPSRequest(request, aStop).Body;
  } catch (...) {
    std::lock_guard lock(FLock);
    FFatalException = std::current_exception();
  }
  // The closing call comes after success and failure alike. An exception leaving the thread
  // function would end the program, so it is caught here, and it is kept only if the transfer
  // itself did not fail first.
  if (FOnProgress) {
    try {
      FOnProgress(0, 0);
    } catch (...) {
      std::lock_guard lock(FLock);
      if (!FFatalException) FFatalException = std::current_exception();
    }
  }
  // Set last: FContent is written without the lock, so a reader may touch it only after seeing
  // this flag.
  FFinished = true;
}

}  // namespace km
