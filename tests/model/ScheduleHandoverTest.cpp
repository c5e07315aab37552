#include "model/ScheduleHandoverUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "platform/InstanceLock.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace km {
namespace {

using TState = TScheduleHandover::TState;

TDateTime DecemberAt(int aHour, int aMinute, int aSecond) {
  return EncodeDateTime({2026, 12, 18, aHour, aMinute, aSecond, 0});
}
int64_t AtMs(int aHour, int aMinute, int aSecond) { return DateTimeToUnixMs(DecemberAt(aHour, aMinute, aSecond)); }

const char* TurnName(TScheduleTurn aTurn) {
  switch (aTurn) {
    case TScheduleTurn::Run: return "run";
    case TScheduleTurn::StandAside: return "stand aside";
    case TScheduleTurn::Later: return "later";
  }
  return "?";
}

// The desktop program's turn for a due moment, by what a service says: while it starts the moment
// is the desktop's (unless the service before it passed it), while it names the moment it takes
// over from the desktop waits; once it took over from 12:00:30 (its next moments 12:02:00 and 12:30:00, in a file
// written at 12:05:00) a moment up to 12:00:30 is the desktop's, a later one the service's once it has passed it (also
// once it is gone, for a moment due before the file was written), and one it has not passed is
// left due while it holds the folder and is the desktop's once it let it go.
TEST(ScheduleHandover, TheTurnOfADueMomentFollowsWhatTheServiceSays) {
  struct TCase {
    const char* What;
    TState State;
    bool Held;
    const char* Key;
    TDateTime Moment;
    TScheduleTurn Turn;
  };
  const auto at = [](int aMinute, int aSecond) { return DecemberAt(12, aMinute, aSecond); };
  using enum TScheduleTurn;
  const TCase cases[] = {
      {"while it starts", TState::Starting, true, "k#0", at(3, 0), Run},
      {"passed by the service before it, while it starts", TState::Starting, true, "k#0", at(1, 0), StandAside},
      {"killed while it started", TState::Starting, false, "k#0", at(3, 0), Run},
      {"while it names the moment it takes over from", TState::HandingOver, true, "k#0", at(1, 0), Later},
      {"killed while it named it", TState::HandingOver, false, "k#0", at(3, 0), Run},
      {"before it took over", TState::Ready, true, "k#0", at(0, 0), Run},
      {"at the very moment it took over", TState::Ready, true, "k#0", at(0, 30), Run},
      {"before it took over, once it is gone", TState::Stopped, false, "k#0", at(0, 0), Run},
      {"passed by the service", TState::Ready, true, "k#0", at(1, 0), StandAside},
      {"passed by a service killed since", TState::Ready, false, "k#0", at(1, 0), StandAside},
      {"the service's next moment itself", TState::Ready, true, "k#0", at(2, 0), Later},
      {"past the service's next moment", TState::Ready, true, "k#0", at(3, 0), Later},
      {"not passed by a service killed since", TState::Ready, false, "k#0", at(2, 0), Run},
      {"passed before the service stopped", TState::Stopped, true, "k#0", at(1, 0), StandAside},
      {"passed by a service that has ended", TState::Stopped, false, "k#0", at(1, 0), StandAside},
      {"left by a service still letting the folder go", TState::Stopped, true, "k#0", at(2, 0), Later},
      {"left by a service that has ended", TState::Stopped, false, "k#0", at(2, 0), Run},
      {"a schedule the service does not hold", TState::Ready, true, "k#1", at(1, 0), StandAside},
      {"the same once the service has ended", TState::Stopped, false, "k#1", at(1, 0), Run},
      {"due after the file was written, passed while the service holds the folder", TState::Ready, true, "k#2",
       at(10, 0), StandAside},
      {"due after the file of a service that has ended was written (its schedule changed since)", TState::Stopped,
       false, "k#2", at(10, 0), Run},
  };
  for (const TCase& c : cases) {
    TScheduleHandover handover;
    handover.State = c.State;
    handover.Written = AtMs(12, 5, 0);
    // A starting service says what the one before it said, until it takes over.
    handover.Since = AtMs(12, 0, 30);
    handover.Next = {{"k#0", AtMs(12, 2, 0)}, {"k#2", AtMs(12, 30, 0)}};
    EXPECT_STREQ(TurnName(handover.Turn(c.Key, c.Moment, c.Held)), TurnName(c.Turn)) << c.What;
  }
}

// The file as the service writes it reads back whole; anything else (cut, repeated, misspelt,
// over its size) is no file of the service's.
TEST(ScheduleHandover, OnlyAWholeFileOfTheServiceIsRead) {
  TScheduleHandover written;
  written.State = TState::Stopped;
  written.Since = AtMs(12, 0, 30);
  written.Written = AtMs(12, 3, 0);
  written.Next = {{"autobackup#0", AtMs(12, 1, 0)}, {"{A1190000-0000-4000-8000-000000000001}#3", -5}};
  const std::string text = written.Text();
  EXPECT_EQ(text, "since " + std::to_string(AtMs(12, 0, 30)) + "\nwritten " + std::to_string(AtMs(12, 3, 0)) +
                      "\nstate stopped\nnext autobackup#0 " + std::to_string(AtMs(12, 1, 0)) +
                      "\nnext {A1190000-0000-4000-8000-000000000001}#3 -5\n");
  const std::optional<TScheduleHandover> read = TScheduleHandover::Parse(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->State, written.State);
  EXPECT_EQ(read->Since, written.Since);
  EXPECT_EQ(read->Written, written.Written);
  EXPECT_EQ(read->Next, written.Next);

  // Each after the two lines of moments (which alone are no file) but the first few.
  const std::string moments = "since 1\nwritten 2\n";
  const std::string cases[] = {
      "",
      "since 1\nstate ready\n",
      "written 2\nstate ready\n",
      moments,
      moments + "state ready",
      moments + "state ready\nnext k#0 5",
      "since 1x\nwritten 2\nstate ready\n",
      moments + "state paused\n",
      moments + "since 2\nstate ready\n",
      moments + "written 3\nstate ready\n",
      moments + "state ready\nstate stopped\n",
      moments + "state ready\nnext k#0 5 6\n",
      moments + "state ready\nnext k#0\n",
      moments + "state ready\nnext k#0 5\nnext k#0 6\n",
      moments + "state ready\nnext  5\n",
      "since 1\r\nwritten 2\r\nstate ready\r\n",
      moments + "state ready\n\n",
      "since 99999999999999999999\nwritten 2\nstate ready\n",
      "since 253402300800000\nwritten 2\nstate ready\n",
      moments + "state ready\nnext " + std::string(201, 'k') + " 5\n",
      moments + "state ready\nnext k\x01 5\n",
      moments + "state ready\n" + std::string(MaxScheduleHandoverFileSize, '#'),
  };
  for (const std::string& damaged : cases) EXPECT_FALSE(TScheduleHandover::Parse(damaged)) << damaged.substr(0, 80);
}

// The desktop program's question in a folder: without a file, its own moment while no service
// holds the folder and left due while one does; the service's file says it starts from the moment
// it was made, carries the moments published, and stays when the service is gone, so that a moment
// it passed is not run again; a damaged file is read as none.
TEST(ScheduleHandover, TheDesktopAsksTheLockAndTheFileTheServiceLeaves) {
  test::TTempFolder folder;
  const std::string file = ScheduleHandoverFile(folder.Path());
  const TDateTime before = Now() - 1.0 / 24;
  const TDateTime after = Now() + 1.0 / 24;
  EXPECT_EQ(DesktopScheduleTurn(folder.Path(), "k#0", after), TScheduleTurn::Run) << "no service ever";
  TDateTime meanwhile = 0;
  {
    TInstanceLock service(folder.File(XMVServiceLockFileName));
    ASSERT_TRUE(service.Locked());
    EXPECT_EQ(DesktopScheduleTurn(folder.Path(), "k#0", before), TScheduleTurn::Later) << "no file yet";
    std::ofstream(file) << "since 1\nwritten 2\nstate rea";
    EXPECT_EQ(DesktopScheduleTurn(folder.Path(), "k#0", before), TScheduleTurn::Later) << "a damaged file";
    TScheduleHandoverWriter writer(folder.Path());
    EXPECT_EQ(TScheduleHandover::Parse(ReadFileToString(file))->State, TState::Starting);
    EXPECT_EQ(DesktopScheduleTurn(folder.Path(), "k#0", after), TScheduleTurn::Run) << "the service not up yet";
    const TDateTime since = writer.TakeOver();
    EXPECT_EQ(TScheduleHandover::Parse(ReadFileToString(file))->State, TState::HandingOver);
    EXPECT_EQ(DesktopScheduleTurn(folder.Path(), "k#0", before), TScheduleTurn::Later);
    EXPECT_LE(since, Now());
    writer.Publish(TState::Ready, {{"k#0", after + 1.0 / 24}, {"k#1", std::nan("")}, {"two words", after}});
    EXPECT_EQ(DesktopScheduleTurn(folder.Path(), "k#0", before), TScheduleTurn::Run);
    EXPECT_EQ(DesktopScheduleTurn(folder.Path(), "k#0", after), TScheduleTurn::StandAside);
    EXPECT_EQ(TScheduleHandover::Parse(ReadFileToString(file))->Next.size(), 1u) << "only moments, by keys of one word";
    // A moment due while the service ran, which it passed before its stop.
    meanwhile = UnixMsToDateTime(DateTimeToUnixMs(since) + 1);
    ASSERT_TRUE(test::WaitUntil([&] { return Now() > meanwhile + 1.0 / MSecsPerDay; }, "a moment later"));
    writer.Publish(TState::Stopped, {{"k#0", after}, {"k#1", after}});
    EXPECT_EQ(DesktopScheduleTurn(folder.Path(), "k#0", after), TScheduleTurn::Later) << "the folder not let go yet";
  }
  EXPECT_EQ(DesktopScheduleTurn(folder.Path(), "k#0", after), TScheduleTurn::Run);
  EXPECT_EQ(DesktopScheduleTurn(folder.Path(), "k#1", meanwhile), TScheduleTurn::StandAside) << "passed before the end";
  EXPECT_EQ(DesktopScheduleTurn(folder.Path(), "k#1", after - 1.0 / 48), TScheduleTurn::Run)
      << "due after the end: its schedule may have changed";
  {
    // The next service, while it starts, keeps what the one before it passed.
    TInstanceLock service(folder.File(XMVServiceLockFileName));
    TScheduleHandoverWriter writer(folder.Path());
    EXPECT_EQ(DesktopScheduleTurn(folder.Path(), "k#1", meanwhile), TScheduleTurn::StandAside);
    EXPECT_EQ(DesktopScheduleTurn(folder.Path(), "k#9", meanwhile), TScheduleTurn::Run);
    writer.TakeOver();
    EXPECT_TRUE(TScheduleHandover::Parse(ReadFileToString(file))->Next.contains("k#1")) << "the word before, meanwhile";
    writer.Publish(TState::Ready, {});
    EXPECT_TRUE(TScheduleHandover::Parse(ReadFileToString(file))->Next.empty());
  }
  std::ofstream(file) << "since 1\nwritten 2\nstate rea";
  EXPECT_EQ(DesktopScheduleTurn(folder.Path(), "k#1", meanwhile), TScheduleTurn::Run) << "a damaged file";
}

}  // namespace
}  // namespace km
