#pragma once
// A file's whole content, for the tests that check what a program wrote.
#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

namespace km::test {

// The file's bytes as they are; empty when it cannot be opened.
inline std::string ReadWholeFile(const std::filesystem::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every regular file under aFolder by its path relative to it ("/" between folders) with its
// bytes, but those named in aLeftOut: two trees equal to the byte.
inline std::map<std::string, std::string> FilesUnder(const std::filesystem::path& aFolder,
                                                     std::initializer_list<std::string_view> aLeftOut = {}) {
  std::map<std::string, std::string> files;
  for (auto it = std::filesystem::recursive_directory_iterator(aFolder);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(aFolder).generic_string();
    if (!it->is_regular_file() || std::find(aLeftOut.begin(), aLeftOut.end(), relative) != aLeftOut.end()) continue;
    files[relative] = ReadWholeFile(it->path());
  }
  return files;
}

}  // namespace km::test
