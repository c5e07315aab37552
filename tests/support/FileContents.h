#pragma once
// A file's whole content, for the tests that check what a program wrote.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace km::test {

// The file's bytes as they are; empty when it cannot be opened.
inline std::string ReadWholeFile(const std::filesystem::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace km::test
