#pragma once
// The sanitizer builds (-DKM_SANITIZE) as the tests meet them. A program a test starts reports
// what a sanitizer found on its standard error, which the tests keep in temporary files: the
// starters look there when the child has ended and fail the test on a report, so a test that
// tolerates how a child ended cannot pass with the report thrown away with its folder.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace km::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

// How many times the plain build's time a sanitizer build may take where a test bounds how long
// a program takes to end (the same allowance the memory bounds give): its instrumented code runs
// slower, and LeakSanitizer scans the whole heap of a program at its end, after the program's
// own stop is done.
inline constexpr int kSanitizerAllowance = kSanitizerBuild ? 4 : 1;

// A bound of the plain build, widened for a sanitizer build.
inline constexpr std::chrono::milliseconds EndBound(std::chrono::milliseconds aPlain) {
  return aPlain * kSanitizerAllowance;
}

// The first sanitizer report in a program's standard error, from its first line on (at most 30
// lines); empty when there is none. UndefinedBehaviorSanitizer starts its report with
// "<file>:<line>:<column>: runtime error:", the others with "ERROR: <sanitizer>" or, for
// ThreadSanitizer, "WARNING: ThreadSanitizer".
inline std::string SanitizerReport(const std::string& aText) {
  static constexpr std::string_view kMarks[] = {"runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                                "WARNING: ThreadSanitizer", "ERROR: ThreadSanitizer"};
  size_t first = std::string::npos;
  for (std::string_view mark : kMarks) first = std::min(first, aText.find(mark));
  if (first == std::string::npos) return {};
  size_t begin = aText.rfind('\n', first);
  begin = begin == std::string::npos ? 0 : begin + 1;
  size_t end = begin;
  for (int lines = 0; lines < 30 && end != std::string::npos && end < aText.size(); ++lines) {
    end = aText.find('\n', end);
    if (end != std::string::npos) ++end;
  }
  return aText.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Fails the running test (and goes on) when aStandardError, what the child aChild wrote there,
// holds a sanitizer report.
inline void ExpectNoSanitizerReport(const std::string& aChild, const std::string& aStandardError) {
  const std::string report = SanitizerReport(aStandardError);
  if (!report.empty()) ADD_FAILURE() << "a sanitizer reported in " << aChild << ":\n" << report;
}

// The failures aRun adds to the running test on this thread, each as its message, taken instead
// of failing the test: a test of a check that fails tests asserts on them.
inline std::vector<std::string> FailuresOf(const std::function<void()>& aRun) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    aRun();
  }
  std::vector<std::string> failures;
  for (int i = 0; i < results.size(); ++i)
    if (results.GetTestPartResult(i).failed()) failures.emplace_back(results.GetTestPartResult(i).message());
  return failures;
}

}  // namespace km::test
