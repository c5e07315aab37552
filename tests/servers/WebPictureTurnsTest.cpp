// The pictures' turns on the main thread: one has the turn, the others wait in their order of
// arrival up to the bound (past it refused at once), a client's pictures wait in turn up to its
// own bound and past it its newest takes the place of the one it asked longest ago among those
// waiting (which is refused), a client whose picture is drawn waits for its next, and a picture
// given up (its client gone, a stop) leaves the line, which moves on.
#include "servers/WebPictureTurnsUnit.h"

#include "model/ProgressInterfaceUnit.h"
#include "platform/ResourceString.h"
#include "servers/WebServerLimitsUnit.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace km {
namespace {

using namespace std::chrono_literals;

// Pictures asked on threads of their own: each takes its turn, notes its name in the order drawn
// and ends its turn at once, or notes how it was refused or given up.
class TAskedPictures {
 public:
  explicit TAskedPictures(TWebPictureTurns& aTurns) : FTurns(aTurns) {}
  ~TAskedPictures() {
    FStop = true;
    for (auto& [name, answer] : FAnswers) answer.wait();
  }
  // aName's picture for aClient; returns once it waits in the line (or was answered), or, when it
  // is to take the place of aReplaced, once that one was answered.
  void Ask(const std::string& aName, const std::string& aClient, const std::string& aReplaced = "") {
    const size_t before = FTurns.Waiting();
    std::shared_future<std::string> replaced;
    for (auto& [name, answer] : FAnswers)
      if (name == aReplaced) replaced = answer;
    {
      std::lock_guard lock(FLock);
      FWanted[aName] = true;
    }
    FAnswers.emplace_back(aName, std::async(std::launch::async, &TAskedPictures::Draw, this, aName, aClient).share());
    EXPECT_TRUE(test::WaitUntil(
        [&] {
          if (replaced.valid()) return replaced.wait_for(0ms) == std::future_status::ready;
          return FTurns.Waiting() > before || FAnswers.back().second.wait_for(0ms) == std::future_status::ready;
        },
        "the picture " + aName + " to be in the line", 10s));
  }
  // How aName's picture ended (waits for it).
  std::string Answer(const std::string& aName) {
    for (auto& [name, answer] : FAnswers)
      if (name == aName) return answer.get();
    return "never asked";
  }
  // How aName's picture has ended, or "waiting".
  std::string AnswerNow(const std::string& aName) {
    for (auto& [name, answer] : FAnswers)
      if (name == aName) return answer.wait_for(0ms) == std::future_status::ready ? answer.get() : "waiting";
    return "never asked";
  }
  std::vector<std::string> Drawn() {
    std::lock_guard lock(FLock);
    return FDrawn;
  }
  // aName's client goes away.
  void GiveUp(const std::string& aName) {
    std::lock_guard lock(FLock);
    FWanted[aName] = false;
  }
  void Stop() { FStop = true; }

 private:
  bool Wanted(const std::string& aName) {
    std::lock_guard lock(FLock);
    return !FStop && FWanted[aName];
  }
  std::string Draw(const std::string& aName, const std::string& aClient) {
    try {
      FTurns.TakeTurn(
          aClient, [this, aName] { return !Wanted(aName); }, 5ms);
    } catch (const EWebServerBusy& e) {
      return e.what();
    } catch (const EAbort&) {
      return "given up";
    }
    {
      std::lock_guard lock(FLock);
      FDrawn.push_back(aName);
    }
    FTurns.EndTurn();
    return "drawn";
  }

  TWebPictureTurns& FTurns;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::vector<std::string> FDrawn;
  std::map<std::string, bool> FWanted;
  std::vector<std::pair<std::string, std::shared_future<std::string>>> FAnswers;
};

TEST(WebPictureTurns, OrderBoundsReplacementAndTheClientBeingDrawn) {
  const std::string busy = LoadResString(SWebServerBusy), replaced = LoadResString(SWebPictureReplaced);
  // Five waiting in all, two of one client.
  TWebPictureTurns turns(5, 2);
  // A's picture has the turn at once and holds it while the others come.
  turns.TakeTurn("A", [] { return false; });
  EXPECT_TRUE(turns.Running());
  TAskedPictures asked(turns);
  asked.Ask("B1", "B");
  asked.Ask("C1", "C");
  asked.Ask("C2", "C");
  // A asks again while its picture is drawn: it waits for its turn like any other.
  asked.Ask("A2", "A");
  // C asks a third time: C3 stands where C1 stood, and C1 is told to come back.
  asked.Ask("C3", "C", "C1");
  EXPECT_EQ(asked.Answer("C1"), replaced);
  EXPECT_EQ(turns.Waiting(), 4u);
  // And a fourth time: C2, asked before C3, gives its place, although C3 stands before it.
  asked.Ask("C4", "C", "C2");
  EXPECT_EQ(asked.AnswerNow("C2"), replaced);
  EXPECT_EQ(asked.AnswerNow("C3"), "waiting");
  EXPECT_EQ(turns.Waiting(), 4u);
  asked.Ask("D1", "D");
  // The line is full: a client with none waiting is refused at once.
  asked.Ask("E1", "E");
  EXPECT_EQ(asked.Answer("E1"), busy);
  turns.EndTurn();
  const std::vector<std::string> order{"B1", "C3", "C4", "A2", "D1"};
  for (const std::string& name : order) EXPECT_EQ(asked.Answer(name), "drawn") << name;
  EXPECT_EQ(asked.Drawn(), order);
  EXPECT_EQ(turns.Waiting(), 0u);
  EXPECT_FALSE(turns.Running());
  // With nothing drawn and nothing waiting, a picture has the turn at once even at bounds of one.
  TWebPictureTurns single(1, 1);
  single.TakeTurn("A", [] { return false; });
  single.EndTurn();
}

TEST(WebPictureTurns, PicturesGivenUpLeaveTheLineWhichMovesOn) {
  TWebPictureTurns turns(2, 2);
  turns.TakeTurn("A", [] { return false; });
  TAskedPictures asked(turns);
  asked.Ask("B1", "B");
  asked.Ask("C1", "C");
  // B's client goes away: its place is free for another at once, behind C1.
  asked.GiveUp("B1");
  EXPECT_EQ(asked.Answer("B1"), "given up");
  EXPECT_EQ(turns.Waiting(), 1u);
  asked.Ask("D1", "D");
  turns.EndTurn();
  EXPECT_EQ(asked.Answer("C1"), "drawn");
  EXPECT_EQ(asked.Answer("D1"), "drawn");
  EXPECT_EQ(asked.Drawn(), (std::vector<std::string>{"C1", "D1"}));
  // A stop gives up every waiting one.
  turns.TakeTurn("A", [] { return false; });
  asked.Ask("E1", "E");
  asked.Ask("F1", "F");
  asked.Stop();
  EXPECT_EQ(asked.Answer("E1"), "given up");
  EXPECT_EQ(asked.Answer("F1"), "given up");
  EXPECT_EQ(turns.Waiting(), 0u);
  turns.EndTurn();
}

}  // namespace
}  // namespace km
