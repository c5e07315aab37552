#pragma once
// Writers of files through temporary files, as the tests need them: one stopped half-way through a
// save in a process of its own, and the file one killed on the way leaves.
#include "platform/Process.h"
#include "platform/TemporaryFile.h"
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace km::test {

// A temporary file for aStem in aFolder (made when missing) as a killed writer leaves it: in
// place, held by nobody.
inline std::string LeftoverTemporaryFile(const std::string& aFolder, const std::string& aStem) {
  std::filesystem::create_directories(aFolder);
  std::string path;
  {
    const TTemporaryFile file(aFolder, aStem, 0644);
    path = file.Path();
  }
  std::ofstream(path) << "half a file";
  return path;
}

#ifdef KM_TEMPORARY_FILE_WRITER_PATH
// A writer stopped half-way through a save (tests/base/writer, whose path the test program gets as
// KM_TEMPORARY_FILE_WRITER_PATH), as a separate process and, with aNamespace, as the first process
// of a PID namespace of its own (unshare -p -f; root only): its temporary file is made, written
// and locked, and waits for Commit or Die.
class THalfWayWriter {
 public:
  THalfWayWriter(const std::string& aFolder, const std::string& aName, const std::string& aText, bool aNamespace) {
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return;
    std::vector<std::string> args{KM_TEMPORARY_FILE_WRITER_PATH, aFolder, aName, aText};
    if (aNamespace) args.insert(args.begin(), {"unshare", "-p", "-f"});
    FPid = SpawnProcess(args, {.Input = input[0], .Output = output[1]});
    close(input[0]);
    close(output[1]);
    FInput = input[1];
    FOutput = output[0];
    const std::string told = ReadLine();
    const size_t blank = told.find(' ');
    if (blank == std::string::npos || told.rfind("failed", 0) == 0) return;
    FInnerPid = std::stoi(told.substr(0, blank));
    FPath = told.substr(blank + 1);
  }
  ~THalfWayWriter() {
    if (FInput >= 0) close(FInput);
    if (FOutput >= 0) close(FOutput);
    StopChildProcess(FPid, SIGKILL, std::chrono::seconds(10));
  }
  THalfWayWriter(const THalfWayWriter&) = delete;
  THalfWayWriter& operator=(const THalfWayWriter&) = delete;

  // The temporary file, empty when the writer could not make it.
  const std::string& Path() const { return FPath; }
  // Its process number as the writer sees it (1 in a PID namespace of its own).
  int InnerPid() const { return FInnerPid; }
  // Renames the file into place: "committed", or "failed <reason>".
  std::string Commit() {
    Tell("commit");
    return ReadLine();
  }
  // Ends as a kill would, the temporary file left behind; true once it has ended.
  bool Die() {
    Tell("die");
    const int code = StopChildProcess(FPid, 0, std::chrono::seconds(10));
    FPid = -1;
    return code == 0;
  }

 private:
  void Tell(const std::string& aLine) {
    const std::string line = aLine + "\n";
    if (write(FInput, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return;
  }
  // One line of the writer's output, waited for at most 30 seconds.
  std::string ReadLine() {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char c = 0;
    while (std::chrono::steady_clock::now() < end) {
      pollfd readable{FOutput, POLLIN, 0};
      if (poll(&readable, 1, 100) <= 0) continue;
      if (read(FOutput, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }

  pid_t FPid = -1;
  int FInput = -1;
  int FOutput = -1;
  int FInnerPid = 0;
  std::string FPath;
};
#endif

}  // namespace km::test
