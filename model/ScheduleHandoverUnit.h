#pragma once
// How the two programs of one configuration folder share its schedules (automatic backups and
// autoreports), so that each due moment is run once, by one of them, whoever starts or stops
// when. A service names in the folder's file "XMVService.schedules" the moment it took the
// folder's service lock (Since), right after taking it; once its schedules are loaded and set to
// run every moment after that one, and its servers are up, it adds the next due moment of each of
// its schedules, which it writes anew after every tick that ran or passed one; and it says
// "stopped" once its scheduler runs nothing more. The desktop program runs a due moment up to
// Since and stands aside for one the service has passed; it leaves one the service is still to
// pass due while the service holds the lock, to ask again at its next tick, and runs it once the
// service let the lock go. Only the holder of the lock writes the file, whole through a temporary
// file, and the file stays when the service ends: what it says was passed before it was written
// stays passed, so a desktop program that asks after the end (of a stop, or of a kill) does not
// run it again.
#include "base/DateUtils.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

inline constexpr const char* ScheduleHandoverFileName = "XMVService.schedules";
// The file is small (a line per schedule); a larger one is not this program's.
inline constexpr size_t MaxScheduleHandoverFileSize = 4u << 20;

// What the desktop program does with a due moment of one of its schedules.
enum class TScheduleTurn {
  Run,         // its own: run it and move the schedule on
  StandAside,  // the service's: move the schedule on without running it
  Later        // the service's unless it stops first: leave the schedule due and ask again
};

// One schedule of a scheduler: the key that names it in both programs and its next due moment
// (local; NaN when it has none).
struct TScheduleMoment {
  std::string Key;
  TDateTime Moment = 0;
};

// The file's content.
struct TScheduleHandover {
  enum class TState { Starting, Ready, Stopped };
  TState State = TState::Starting;
  // Local wall-clock milliseconds (DateTimeToUnixMs of the local time).
  int64_t Since = 0;
  // When it was written, in the same form: the service ran nothing due later than that.
  int64_t Written = 0;
  // Key -> next due moment, in the same form; schedules without one are left out.
  std::map<std::string, int64_t> Next;

  std::string Text() const;
  // Nothing when aText is not such a file (damaged, cut, written by hand wrongly): the caller
  // then knows nothing of the service's schedules.
  static std::optional<TScheduleHandover> Parse(std::string_view aText);
  // The desktop program's turn for the due moment aMoment (local) of the schedule aKey, by what
  // the service that wrote this says, while it holds the folder's lock (aServiceHoldsFolder:
  // some service holds it) or since it let it go.
  TScheduleTurn Turn(const std::string& aKey, TDateTime aMoment, bool aServiceHoldsFolder) const;
};

std::string ScheduleHandoverFile(const std::string& aConfigFolder);

// The desktop program's question for a due moment: the file's answer, with whether a service holds
// the lock of aConfigFolder now; without a readable file Run while none holds it, Later while one
// does (a service a moment after taking it). Never raises.
TScheduleTurn DesktopScheduleTurn(const std::string& aConfigFolder, const std::string& aKey, TDateTime aMoment);

// The service's side, made right after it took the folder's lock.
class TScheduleHandoverWriter {
 public:
  // Since is now; the file says the service is starting. Raises when it cannot be written.
  explicit TScheduleHandoverWriter(std::string aConfigFolder);
  TScheduleHandoverWriter(const TScheduleHandoverWriter&) = delete;
  TScheduleHandoverWriter& operator=(const TScheduleHandoverWriter&) = delete;

  TDateTime Since() const { return UnixMsToDateTime(FHandover.Since); }
  // Writes the state and the schedules' next moments; raises when the file cannot be written.
  void Publish(TScheduleHandover::TState aState, const std::vector<TScheduleMoment>& aMoments);

 private:
  std::string FConfigFolder;
  TScheduleHandover FHandover;
};

}  // namespace km
