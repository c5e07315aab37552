#include "model/ScheduleHandoverUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "platform/ConfigurationFolder.h"
#include "platform/XMVServiceUtilityUnit.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace km {

namespace {

constexpr size_t kMaxKeyLength = 200;

const char* const kStateNames[] = {"starting", "handover", "ready", "stopped"};

// Moments of the years 1900 to 9999: a schedule has no others.
constexpr int64_t kEarliestMoment = -2208988800000;
constexpr int64_t kLatestMoment = 253402300799999;

bool ParseMoment(std::string_view aText, int64_t& aValue) {
  const char* end = aText.data() + aText.size();
  const auto [at, error] = std::from_chars(aText.data(), end, aValue);
  return error == std::errc() && at == end && !aText.empty() && aValue >= kEarliestMoment && aValue <= kLatestMoment;
}

// A key is a word of visible ASCII: a window's braced GUID or "autobackup", '#', the schedule's place.
bool KeyShape(std::string_view aKey) {
  if (aKey.empty() || aKey.size() > kMaxKeyLength) return false;
  for (const char c : aKey)
    if (c <= ' ' || c > '~') return false;
  return true;
}

// The next word of aLine from aAt on (words are parted by one blank).
std::string_view Word(std::string_view aLine, size_t& aAt) {
  if (aAt > aLine.size()) return {};
  const size_t end = std::min(aLine.find(' ', aAt), aLine.size());
  const std::string_view word = aLine.substr(aAt, end - aAt);
  aAt = end + 1;
  return word;
}

// One line into aHandover; false when it is none of the file's lines or repeats one.
// aSeen: which of "since", "written" and "state" were read (each once).
bool ParseLine(std::string_view aLine, TScheduleHandover& aHandover, bool (&aSeen)[3]) {
  size_t at = 0;
  const std::string_view kind = Word(aLine, at);
  if (kind == "since" || kind == "written") {
    bool& seen = aSeen[kind == "since" ? 0 : 1];
    if (seen || !ParseMoment(Word(aLine, at), kind == "since" ? aHandover.Since : aHandover.Written)) return false;
    seen = true;
  } else if (kind == "state") {
    const std::string_view name = Word(aLine, at);
    size_t state = 0;
    while (state < std::size(kStateNames) && name != kStateNames[state]) ++state;
    if (aSeen[2] || state == std::size(kStateNames)) return false;
    aHandover.State = static_cast<TScheduleHandover::TState>(state);
    aSeen[2] = true;
  } else if (kind == "next") {
    const std::string_view key = Word(aLine, at);
    int64_t moment = 0;
    if (!KeyShape(key) || !ParseMoment(Word(aLine, at), moment)) return false;
    if (!aHandover.Next.emplace(std::string(key), moment).second) return false;
  } else {
    return false;
  }
  return at > aLine.size();
}

}  // namespace

std::string TScheduleHandover::Text() const {
  std::string text = "since " + std::to_string(Since) + "\nwritten " + std::to_string(Written) + "\nstate " +
                     kStateNames[static_cast<int>(State)] + "\n";
  for (const auto& [key, moment] : Next) text += "next " + key + " " + std::to_string(moment) + "\n";
  return text;
}

std::optional<TScheduleHandover> TScheduleHandover::Parse(std::string_view aText) {
  if (aText.size() > MaxScheduleHandoverFileSize) return std::nullopt;
  TScheduleHandover handover;
  bool seen[3] = {false, false, false};
  while (!aText.empty()) {
    const size_t end = aText.find('\n');
    // Every line ends with its line feed: a file cut short is no file of this program's.
    if (end == std::string_view::npos) return std::nullopt;
    if (!ParseLine(aText.substr(0, end), handover, seen)) return std::nullopt;
    aText.remove_prefix(end + 1);
  }
  if (!seen[0] || !seen[1] || !seen[2]) return std::nullopt;
  return handover;
}

TScheduleTurn TScheduleHandover::Turn(const std::string& aKey, TDateTime aMoment, bool aServiceHoldsFolder) const {
  if (std::isnan(aMoment)) return TScheduleTurn::StandAside;
  const int64_t moment = DateTimeToUnixMs(aMoment);
  const auto next = Next.find(aKey);
  // The service has passed it (run, or found it failing, or moved on after a pause); a moment up
  // to Since it never runs.
  const bool passed = moment > Since && next != Next.end() && next->second > moment;
  // A service gone runs nothing more. What it passed stays passed for a moment that fell due
  // before it wrote this (one the desktop program has kept due meanwhile); a later one is of a
  // schedule the desktop program may have changed since, which that service never ran. A service
  // that starts keeps what the one before it said, and takes only what falls due once it is up.
  const TScheduleTurn gone = passed && moment < Written ? TScheduleTurn::StandAside : TScheduleTurn::Run;
  if (!aServiceHoldsFolder) return gone;
  switch (State) {
    case TState::Starting: return gone;
    // It is naming the moment it takes over from, a moment later than this question.
    case TState::HandingOver: return TScheduleTurn::Later;
    default: break;
  }
  if (moment <= Since) return TScheduleTurn::Run;
  if (passed) return TScheduleTurn::StandAside;
  // Stopped while the folder is held: it is about to let the folder go (or the file is that of a
  // service before the one that has just taken it); the answer comes within moments.
  if (State == TState::Stopped) return TScheduleTurn::Later;
  // A schedule the service does not hold runs in neither program until the service restarts
  // with the configuration as it is now.
  if (next == Next.end()) return TScheduleTurn::StandAside;
  return TScheduleTurn::Later;
}

std::string ScheduleHandoverFile(const std::string& aConfigFolder) {
  return IncludeTrailingPathDelimiter(aConfigFolder) + ScheduleHandoverFileName;
}

TScheduleTurn DesktopScheduleTurn(const std::string& aConfigFolder, const std::string& aKey, TDateTime aMoment) {
  // The lock first: a service that takes the folder after this moment names a later Since than
  // the moment due, whatever the file says by then.
  const bool held = ServiceDaemonHoldsFolder(aConfigFolder);
  std::optional<TScheduleHandover> handover;
  try {
    handover =
        TScheduleHandover::Parse(ReadFileToString(ScheduleHandoverFile(aConfigFolder), MaxScheduleHandoverFileSize));
  } catch (const std::exception&) {
    // Not there (no service ever took the folder, or one has just taken it), or not readable.
  }
  // While a service holds the folder the schedule stays due until the file says more.
  if (!handover) return held ? TScheduleTurn::Later : TScheduleTurn::Run;
  return handover->Turn(aKey, aMoment, held);
}

TScheduleHandoverWriter::TScheduleHandoverWriter(std::string aConfigFolder) : FConfigFolder(std::move(aConfigFolder)) {
  // What the service before this one passed stays passed until this one takes over: the desktop
  // program may still hold such a moment due.
  try {
    if (std::optional<TScheduleHandover> before = TScheduleHandover::Parse(
            ReadFileToString(ScheduleHandoverFile(FConfigFolder), MaxScheduleHandoverFileSize)))
      FHandover = *before;
  } catch (const std::exception&) {
    // None before (or none readable): nothing was passed.
  }
  FHandover.State = TScheduleHandover::TState::Starting;
  Write();
}

TDateTime TScheduleHandoverWriter::TakeOver() {
  FHandover.State = TScheduleHandover::TState::HandingOver;
  Write();
  // Taken once the desktop program can no longer read "starting": whatever it ran on that word
  // fell due before this moment.
  FHandover.Since = DateTimeToUnixMs(Now());
  FHandover.Next.clear();
  return UnixMsToDateTime(FHandover.Since);
}

void TScheduleHandoverWriter::Publish(TScheduleHandover::TState aState, const std::vector<TScheduleMoment>& aMoments) {
  FHandover.State = aState;
  FHandover.Written = DateTimeToUnixMs(Now());
  FHandover.Next.clear();
  for (const TScheduleMoment& moment : aMoments)
    if (!std::isnan(moment.Moment) && KeyShape(moment.Key))
      FHandover.Next[moment.Key] = DateTimeToUnixMs(moment.Moment);
  Write();
}

void TScheduleHandoverWriter::Write() { WriteFileAtomically(ScheduleHandoverFile(FConfigFolder), FHandover.Text()); }

}  // namespace km
