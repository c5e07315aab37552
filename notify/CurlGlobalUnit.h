#pragma once
// libcurl's process-wide set-up, shared by every client of the folder that talks through curl
// (SMTP, HTTPS): it must run once, before the first handle, and curl_global_init is not safe to
// call from two threads at a time.
#include <curl/curl.h>

#include <mutex>

namespace km {

inline void InitializeCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace km
