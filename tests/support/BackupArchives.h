#pragma once
// Backup archives for the restore tests, made by another ZIP writer than ours (Python's): from
// texts given here (links too), or from a folder's files as a backup stores them.
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace km::test {

struct TArchiveEntry {
  std::string Name;
  std::string Data;
  bool Link = false;
};

inline void MakeArchive(const std::string& aFile, const std::vector<TArchiveEntry>& aEntries) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& e : aEntries) list.push_back({{"name", e.Name}, {"data", e.Data}, {"link", e.Link}});
  const char* script =
      "import json, sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for e in json.loads(sys.argv[2]):\n"
      "        i = zipfile.ZipInfo(e['name'])\n"
      "        i.compress_type = zipfile.ZIP_DEFLATED\n"
      "        if e['link']:\n"
      "            i.create_system = 3\n"
      "            i.external_attr = 0o120777 << 16\n"
      "        z.writestr(i, e['data'])\n";
  const TProcessResult result = RunProcess({"python3", "-c", script, aFile, list.dump()}, true);
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
}

// The files aRelativePaths of aFolder, stored under their paths with "\" between folders (as a
// backup names them), in the order given.
inline void MakeArchiveOfFiles(const std::string& aFile, const std::string& aFolder,
                               const std::vector<std::string>& aRelativePaths) {
  const char* script =
      "import os, sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for name in sys.argv[3:]:\n"
      "        z.write(os.path.join(sys.argv[2], name), name.replace('/', '\\\\'))\n";
  std::vector<std::string> args{"python3", "-c", script, aFile, aFolder};
  args.insert(args.end(), aRelativePaths.begin(), aRelativePaths.end());
  const TProcessResult result = RunProcess(args, true);
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
}

}  // namespace km::test
