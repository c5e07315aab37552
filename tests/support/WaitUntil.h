#pragma once
// The one bounded wait of the tests: looks at a condition until it holds and gives up after a
// limit, saying what it waited for and how long.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace km::test {

// Between two looks runs aBetween: a pause of 10 ms when none is given; a test that plays the
// main thread pumps its dispatcher there. Use as ASSERT_TRUE(WaitUntil(...)).
template <class TCondition>
::testing::AssertionResult WaitUntil(TCondition&& aCondition, const std::string& aWhat,
                                     std::chrono::milliseconds aLimit = std::chrono::seconds(60),
                                     const std::function<void()>& aBetween = {}) {
  const auto deadline = std::chrono::steady_clock::now() + aLimit;
  while (!aCondition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return ::testing::AssertionFailure() << "gave up after " << aLimit.count() << " ms waiting for " << aWhat;
    if (aBetween)
      aBetween();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ::testing::AssertionSuccess();
}

}  // namespace km::test
