/*
 * Runs one HTTPS exchange on a fresh curl handle and turns its outcome into a reply or an
 * exception. curl drives the transfer and calls back into three C-style functions that share one
 * TTransfer on the requester's stack: it collects the body and the status line and carries the
 * stop token and the progress handler in. Once curl returns, the outcome is judged in a fixed
 * order: an exception from the progress handler, a stop request, curl's own error, then the HTTP
 * status. Texts that come from curl or the server pass through the secret filter before they are
 * thrown.
 */
#include "notify/HTTPSClientUnit.h"

#include "base/LanguageManagerUnit.h"
#include "notify/CurlGlobalUnit.h"

#include <curl/curl.h>

#include <exception>
#include <memory>

namespace km {

namespace {

KM_RESOURCESTRING(SRequestStopped, "Отправка сообщения прервана: программа завершает работу");

struct TTransfer {
  std::string Body;
  std::string StatusLine;
  bool TooLarge = false;
  size_t MaxSize = 0;
  std::stop_token Stop;
  // Points into the caller's request rather than copying the handler; the transfer is synchronous,
  // so the request outlives it.
  const std::function<void(int64_t, int64_t)>* OnProgress = nullptr;
  // Start at -1, a value no real transfer reports, so the first progress call is passed on even
  // when it says 0 of 0.
  curl_off_t LastTotal = -1, LastReceived = -1;
  // What the progress callback raised: it ends the transfer and is raised again after it.
  std::exception_ptr CallbackFailure;
};

// curl treats a return value other than the chunk's size as a write error and ends the transfer.
// The check comes before the append, so Body stays within MaxSize: with a limit of 10 and 8 bytes
// held, a chunk of 2 is taken and one of 3 is refused.
size_t WriteBody(char* aData, size_t aSize, size_t aCount, void* aTransfer) {
  auto* transfer = static_cast<TTransfer*>(aTransfer);
  const size_t n = aSize * aCount;
  if (transfer->Body.size() + n > transfer->MaxSize) {
    transfer->TooLarge = true;
    return 0;
  }
  transfer->Body.append(aData, n);
  return n;
}

// Keeps the status line of the last response (redirects are not followed, so the only one).
size_t WriteHeader(char* aData, size_t aSize, size_t aCount, void* aTransfer) {
  auto* transfer = static_cast<TTransfer*>(aTransfer);
  const size_t n = aSize * aCount;
  // The data has no terminating zero, so the length must go with it.
  std::string line(aData, n);
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // The server chooses this text and it can end up in an error message, hence the cap.
    transfer->StatusLine = line.substr(0, 200);
  }
  return n;
}

// A nonzero return makes curl give up with CURLE_ABORTED_BY_CALLBACK. The stop token is looked at
// only when curl calls in here, so a stop takes effect at the next call, not instantly.
int Progress(void* aTransfer, curl_off_t aTotal, curl_off_t aReceived, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<TTransfer*>(aTransfer);
  if (transfer->Stop.stop_requested()) return 1;
  // curl calls this about once a second while idle too: only a change is told.
  if (transfer->OnProgress && *transfer->OnProgress &&
      (aTotal != transfer->LastTotal || aReceived != transfer->LastReceived)) {
    transfer->LastTotal = aTotal;
    transfer->LastReceived = aReceived;
    try {
      (*transfer->OnProgress)(static_cast<int64_t>(aTotal), static_cast<int64_t>(aReceived));
    } catch (...) {
      // Never through curl's C frames.
      transfer->CallbackFailure = std::current_exception();
      return 1;
    }
  }
  return 0;
}

}  // namespace

std::string PercentEncode(const std::string& aText) {
  static const char* const Hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(aText.size() * 3);
  // The unsigned type matters: a byte above 127 in a signed char would be negative and index Hex
  // out of range. For example the byte 0xC3 gives 12 and 3, so "%C3".
  for (unsigned char c : aText) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += Hex[c >> 4];
      out += Hex[c & 15];
    }
  }
  return out;
}

std::string WithoutSecrets(std::string aMessage, const std::vector<std::string>& aSecrets) {
  for (const std::string& secret : aSecrets) {
    // An empty text is found at every position, so the loop below would insert asterisks without
    // end.
    if (secret.empty()) continue;
    for (const std::string& form : {secret, PercentEncode(secret)}) {
      // The search goes on behind the three asterisks just written, so a replacement is not
      // matched again. A secret "a:b" is also taken out as "a%3Ab", the form it has inside a URL.
      for (size_t at = aMessage.find(form); at != std::string::npos; at = aMessage.find(form, at + 3))
        aMessage.replace(at, form.size(), "***");
    }
  }
  return aMessage;
}

THTTPSReply PerformHTTPSRequest(const THTTPSRequest& aRequest, std::stop_token aStop) {
  InitializeCurl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw EHTTPSError("curl_easy_init");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const std::string& header : aRequest.Headers) {
    curl_slist* list = curl_slist_append(headers.get(), header.c_str());
    if (!list) throw EHTTPSError("curl_slist_append");
    // Appending to a non-empty list returns the same head, so reset without release first would
    // free the list still in use. When the append fails, the list so far is still owned and gets
    // freed.
    headers.release();
    headers.reset(list);
  }
  TTransfer transfer;
  transfer.Stop = aStop;
  transfer.MaxSize = aRequest.MaxReplySize;
  transfer.OnProgress = &aRequest.OnProgress;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, aRequest.URL.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!aRequest.CertificateAuthorityFile.empty())
    curl_easy_setopt(c, CURLOPT_CAINFO, aRequest.CertificateAuthorityFile.c_str());
  // Keeps curl from using signals for its timeouts, which does not work in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, HTTPSConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, aRequest.TimeoutMs);
  // With no overall limit, less than 1 byte a second for 60 seconds counts as a stall; otherwise a
  // silent server could hold the request forever.
  if (aRequest.TimeoutMs == 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  }
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, WriteHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // curl leaves the progress function uncalled by default, and without it neither stop requests
  // nor progress would get through.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (aRequest.Post) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // curl keeps only the pointer, so the request's body must stay unchanged until the transfer
    // ends. The explicit size lets a body with zero bytes go out whole.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, aRequest.Body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(aRequest.Body.size()));
  }
  const CURLcode code = curl_easy_perform(c);
  // Must come before the checks of code, since this abort also shows up as
  // CURLE_ABORTED_BY_CALLBACK; the caller gets the handler's own exception type.
  if (transfer.CallbackFailure) std::rethrow_exception(transfer.CallbackFailure);
  // Both conditions count: a transfer that failed for another reason just before a stop still
  // reports its real error.
  if (code == CURLE_ABORTED_BY_CALLBACK && aStop.stop_requested()) throw EHTTPSError(LoadResString(SRequestStopped));
  if (code != CURLE_OK) {
    // The buffer holds curl's detailed text when it wrote one; the generic text for the code is
    // the fallback.
    std::string message = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
    throw EHTTPSError(WithoutSecrets(message, aRequest.Secrets));
  }
  THTTPSReply reply;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.Status);
  // 204 returns normally with an empty body, while 302 and 404 raise and their bodies are dropped.
  if (reply.Status >= 300) {
    std::string line = transfer.StatusLine.empty() ? "HTTP " + std::to_string(reply.Status) : transfer.StatusLine;
    throw EHTTPSError(WithoutSecrets(line, aRequest.Secrets));
  }
  reply.Body = std::move(transfer.Body);
  return reply;
}

// The English twins of this module's texts.
void RegisterHTTPSClientTexts() {
  AddEnglishResourceStrings({
      {&SRequestStopped, "Sending the message was stopped: the program is shutting down"},
  });
}

}  // namespace km
