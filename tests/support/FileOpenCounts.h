#pragma once
// Counts the openings of each file of a folder, as the kernel reports them: a start that must
// read every window file once is checked with it.
#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <string>

namespace km::test {

class TFileOpenCounts {
 public:
  // aEvents: what is counted; a file written whole in place of another arrives by IN_MOVED_TO.
  explicit TFileOpenCounts(const std::string& aFolder, uint32_t aEvents = IN_OPEN) : FFd(inotify_init1(IN_NONBLOCK)) {
    inotify_add_watch(FFd, aFolder.c_str(), aEvents);
  }
  ~TFileOpenCounts() { close(FFd); }
  TFileOpenCounts(const TFileOpenCounts&) = delete;
  TFileOpenCounts& operator=(const TFileOpenCounts&) = delete;

  std::map<std::string, int> Counts() {
    alignas(inotify_event) char buffer[16384];
    for (ssize_t n; (n = read(FFd, buffer, sizeof buffer)) > 0;)
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        if (event->len > 0) ++FCounts[event->name];
        p += sizeof(inotify_event) + event->len;
      }
    return FCounts;
  }

 private:
  int FFd;
  std::map<std::string, int> FCounts;
};

}  // namespace km::test
