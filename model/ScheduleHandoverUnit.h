#pragma once
// How the two programs of one configuration folder share its schedules (automatic backups and
// autoreports), so that each due moment is run once, by one of them, whoever starts or stops
// when. A service says in the folder's file "XMVService.schedules", right after it took the
// folder's service lock, that it is starting (keeping what the service before it said it passed);
// meanwhile the desktop program runs what falls due.
// Once the service's schedules are loaded and its servers up, it says it is taking over, then
// names the moment it takes over from (Since), which is later than any moment the desktop program
// ran on the word "starting", sets its schedules to run every moment after it, and adds the next
// due moment of each of its schedules, which it writes anew after every tick that ran or passed
// one; it says "stopped" once its scheduler runs nothing more. The desktop program runs a due
// moment up to Since, stands aside for one the service has passed, and leaves one the service is
// still to pass due while the service holds the lock, to ask again at its next tick; it runs it
// once the service let the lock go. Only the holder of the lock writes the file, whole through a
// temporary file, and the file stays when the service ends: what it says was passed before it was
// written stays passed, so a desktop program that asks after the end (of a stop, or of a kill)
// does not run it again.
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
  enum class TState { Starting, HandingOver, Ready, Stopped };
  TState State = TState::Starting;
  // Local wall-clock milliseconds (DateTimeToUnixMs of the local time); 0 until it is named.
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
  // The file says the service is starting, and keeps what the service before it said it passed.
  // Raises when it cannot be written.
  explicit TScheduleHandoverWriter(std::string aConfigFolder);
  TScheduleHandoverWriter(const TScheduleHandoverWriter&) = delete;
  TScheduleHandoverWriter& operator=(const TScheduleHandoverWriter&) = delete;

  // Says the service is taking over, and then names the moment it takes over from (now), which it
  // returns: Publish(Ready, …) follows once its schedules are set to run what falls due after it.
  // Raises when the file cannot be written.
  TDateTime TakeOver();
  // Writes the state and the schedules' next moments; raises when the file cannot be written.
  void Publish(TScheduleHandover::TState aState, const std::vector<TScheduleMoment>& aMoments);

 private:
  void Write();

  std::string FConfigFolder;
  TScheduleHandover FHandover;
};

}  // namespace km
