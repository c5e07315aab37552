// A writer of one file that stops half-way, as a save under way does: it makes its temporary file
// for <folder>/<name> through the writers' own class, writes <text> into it, tells its process
// number and the temporary file's path on its standard output, and waits for a line on its
// standard input. "commit" renames the file into place; "die" ends it at once, as a kill would,
// leaving the temporary file behind. Started by the tests, often in a PID namespace of its own.
#include "platform/TemporaryFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <folder> <name> <text>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string name = argv[2];
  km::TTemporaryFile file(folder, name, 0644);
  if (!file.Opened() || !file.Write(argv[3])) {
    std::printf("failed %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("%d %s\n", static_cast<int>(getpid()), file.Path().c_str());
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  if (line != "commit") _exit(0);
  if (!file.Commit(folder + "/" + name)) {
    std::printf("failed %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("committed\n");
  return 0;
}
