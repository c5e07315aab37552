#pragma once
// The sqlite3 command-line shell as an outside reader and writer of the system's databases.
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace km::test {

// Output of the sqlite3 shell for one or more statements on a file (list mode, "|" between
// columns, one line per row, the last line break dropped); a failing shell fails the test.
inline std::string Sqlite3(const std::string& aFile, const std::string& aSQL) {
  auto result = RunProcess({"sqlite3", "-batch", aFile, aSQL}, true);
  EXPECT_EQ(result.ExitCode, 0) << aSQL << "\n" << result.Output;
  if (!result.Output.empty() && result.Output.back() == '\n') result.Output.pop_back();
  return result.Output;
}

// The same, for a statement that may fail: exit code and output as they are. aOptions go before
// the file.
inline TProcessResult Sqlite3Raw(const std::string& aFile, const std::string& aSQL,
                                 const std::vector<std::string>& aOptions = {}) {
  std::vector<std::string> args{"sqlite3", "-batch"};
  args.insert(args.end(), aOptions.begin(), aOptions.end());
  args.push_back(aFile);
  args.push_back(aSQL);
  return RunProcess(args, true);
}

// Whether the database's log holds no frame an open would read: no log, one shorter than its
// header, or one whose header lacks the log's magic number, as a close that keeps the log's
// blocks leaves it.
inline bool LogHoldsNoFrames(const std::string& aDatabase) {
  std::ifstream log(aDatabase + "-wal", std::ios::binary);
  unsigned char header[32] = {};
  if (!log.read(reinterpret_cast<char*>(header), sizeof header)) return true;
  const uint32_t magic = uint32_t{header[0]} << 24 | uint32_t{header[1]} << 16 | uint32_t{header[2]} << 8 | header[3];
  return (magic & 0xFFFFFFFEu) != 0x377F0682u;
}

}  // namespace km::test
