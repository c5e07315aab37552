#pragma once
// The child that puts a sanitizer's report on its standard error (ReportingChild.cpp), and what
// the tests of each starter have it do: a report planted as the sanitizers write theirs, in every
// build, a real fault in a sanitizer build, and a plain error line that is no report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef KM_REPORTING_CHILD_PATH
#error "KM_REPORTING_CHILD_PATH names km-reporting-child; link km_reporting_child"
#endif

namespace km::test {

struct TReportingChildCase {
  const char* Name;
  // The child's first argument.
  std::string What;
  // What the failure of the test says, empty when the child's words must not fail it.
  std::string Failure;
  // The child runs the program after it (only a planted report lets it).
  bool Runs;
};

inline std::vector<TReportingChildCase> ReportingChildCases() {
  std::vector<TReportingChildCase> cases{
      {"planted", "plant:Unit.cpp:12:7: runtime error: signed integer overflow",
       "runtime error: signed integer overflow", true},
      {"no report", "plant:Не удалось открыть порт", "", true},
  };
#if defined(__SANITIZE_ADDRESS__)
  cases.push_back({"undefined behaviour", "undefined", "runtime error: signed integer overflow", false});
  cases.push_back({"heap overflow", "address", "ERROR: AddressSanitizer: heap-buffer-overflow", false});
  cases.push_back({"leak", "leak", "ERROR: LeakSanitizer: detected memory leaks", false});
#endif
  return cases;
}

// The launcher that has the child do what aCase says before the program, if it runs one.
inline std::vector<std::string> ReportingLauncher(const TReportingChildCase& aCase) {
  return {KM_REPORTING_CHILD_PATH, aCase.What};
}

// aFailures, what a starter's run with aCase's child (to the child's end) failed the test with:
// one failure that quotes the report, or none when the child reported nothing.
inline void ExpectReportFailures(const TReportingChildCase& aCase, const std::vector<std::string>& aFailures) {
  std::string all;
  for (const std::string& failure : aFailures) all += failure + "\n";
  if (aCase.Failure.empty()) {
    EXPECT_TRUE(aFailures.empty()) << all;
    return;
  }
  ASSERT_EQ(aFailures.size(), 1u) << all;
  EXPECT_NE(aFailures[0].find("a sanitizer reported in "), std::string::npos) << all;
  EXPECT_NE(aFailures[0].find(aCase.Failure), std::string::npos) << all;
}

}  // namespace km::test
