// The long file answers of the web server: bounded in all and per client (past either refused at
// once, busy), each place given back when it goes and the last one's going told; their pieces
// take the main thread one at a time in their order of asking, and a piece given up (its client
// gone, a stop) leaves the line, which moves on.
#include "servers/WebFileTurnsUnit.h"

#include "model/ProgressInterfaceUnit.h"
#include "servers/WebServerLimitsUnit.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace km {
namespace {

using namespace std::chrono_literals;

TEST(WebFileTurns, FilesAreBoundedInAllAndPerClientAndGiveTheirPlacesBack) {
  TWebFileTurns turns(3, 2);
  struct TStep {
    const char* Client;
    bool Busy;
  };
  // Two of a client, a third of it refused; one of another; then every other refused in all.
  const TStep steps[] = {{"a", false}, {"a", false}, {"a", true}, {"b", false}, {"c", true}, {"b", true}};
  std::vector<std::shared_ptr<TWebFileTurns::TPlace>> places;
  for (const TStep& step : steps) {
    SCOPED_TRACE(std::string(step.Client) + " after " + std::to_string(places.size()) + " files");
    if (step.Busy) {
      EXPECT_THROW(turns.Enter(step.Client), EWebServerBusy);
    } else {
      places.push_back(turns.Enter(step.Client));
    }
  }
  EXPECT_EQ(turns.Files(), 3u);
  EXPECT_EQ(turns.Files("a"), 2u);
  EXPECT_EQ(turns.Files("c"), 0u);
  // A place given back is taken by the next, of that client or another.
  places.erase(places.begin());
  EXPECT_EQ(turns.Files("a"), 1u);
  places.push_back(turns.Enter("c"));
  EXPECT_THROW(turns.Enter("a"), EWebServerBusy);
  places.clear();
  EXPECT_EQ(turns.Files(), 0u);
  EXPECT_EQ(turns.Files("a") + turns.Files("b") + turns.Files("c"), 0u);
}

TEST(WebFileTurns, PiecesTakeTheirTurnsOneAtATimeInTheirOrderAndAGivenUpPieceLeavesTheLine) {
  TWebFileTurns turns(8, 8);
  std::mutex lock;
  std::vector<std::string> order;
  std::atomic<bool> giveUpSecond{false};
  std::atomic<int> running{0}, most{0};
  turns.TakeTurn([] { return false; });  // the main thread is taken until the line is full
  const auto piece = [&](const std::string& aName, std::atomic<bool>* aGiveUp) {
    return std::async(std::launch::async, [&, aName, aGiveUp] {
      try {
        turns.TakeTurn([aGiveUp] { return aGiveUp && aGiveUp->load(); }, 5ms);
      } catch (const EAbort&) {
        return aName + " given up";
      }
      most = std::max(most.load(), ++running);
      {
        std::lock_guard guard(lock);
        order.push_back(aName);
      }
      std::this_thread::yield();
      --running;
      turns.EndTurn();
      return aName + " made";
    });
  };
  std::vector<std::future<std::string>> pieces;
  for (const char* name : {"first", "second", "third", "fourth"}) {
    pieces.push_back(piece(name, std::string(name) == "second" ? &giveUpSecond : nullptr));
    ASSERT_TRUE(test::WaitUntil([&] { return turns.Waiting() == pieces.size(); }, std::string(name) + " waiting"));
  }
  giveUpSecond = true;
  ASSERT_TRUE(test::WaitUntil([&] { return turns.Waiting() == 3; }, "the second to leave the line"));
  turns.EndTurn();
  std::vector<std::string> answers;
  for (auto& p : pieces) answers.push_back(p.get());
  EXPECT_EQ(answers, (std::vector<std::string>{"first made", "second given up", "third made", "fourth made"}));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "third", "fourth"}));
  EXPECT_EQ(most, 1);
  EXPECT_EQ(turns.Waiting(), 0u);
}

}  // namespace
}  // namespace km
