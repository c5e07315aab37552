#pragma once
// A time zone for the length of a test: TZ is set and the previous zone put back afterwards.
#include <cstdlib>
#include <ctime>
#include <string>

namespace km::test {

class TZoneScope {
 public:
  explicit TZoneScope(const char* aZone) {
    const char* old = std::getenv("TZ");
    FHadOld = old != nullptr;
    if (old) FOld = old;
    setenv("TZ", aZone, 1);
    tzset();
  }
  ~TZoneScope() {
    if (FHadOld)
      setenv("TZ", FOld.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TZoneScope(const TZoneScope&) = delete;
  TZoneScope& operator=(const TZoneScope&) = delete;

 private:
  bool FHadOld = false;
  std::string FOld;
};

}  // namespace km::test
