#pragma once
// What the server settings tests share: another program's listener, curl's verdict on a port, the progress
// window on screen, and a recording pkexec first on PATH.
#include "platform/Process.h"
#include "shell/ProgressFormUnit.h"
#include "tests/comm/MQTTTestSupport.h"
#include "tests/support/TempFolder.h"

#include <QApplication>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace km::test {

// Another program's listener on a port of its own, for the life of the object.
class TListeningSocket {
 public:
  TListeningSocket() {
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    if (bind(FSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(FSocket, 4) != 0 ||
        getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("listener");
    FPort = ntohs(address.sin_port);
  }
  ~TListeningSocket() { close(FSocket); }
  TListeningSocket(const TListeningSocket&) = delete;
  TListeningSocket& operator=(const TListeningSocket&) = delete;
  uint16_t Port() const { return FPort; }

 private:
  int FSocket = -1;
  uint16_t FPort = 0;
};

// curl's exit code for a GET on the port of a path answered without the main thread (which waits
// here): 0 answered, 7 nobody listens.
inline int CurlExitCode(uint16_t aPort) {
  return RunProcess({"curl", "-s", "-o", "/dev/null", "--max-time", "20",
                     "http://127.0.0.1:" + std::to_string(aPort) + "/nowhere"})
      .ExitCode;
}

inline TProgressForm* VisibleProgressForm() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* progress = dynamic_cast<TProgressForm*>(window); progress && progress->isVisible()) return progress;
  return nullptr;
}

// "pkexec" in a folder put first on PATH for the object's life: it notes its arguments, then
// sleeps, runs them, or ends with the exit code, as last told.
class TFakePkexec {
 public:
  TFakePkexec() {
    const std::string script = FFolder.File("pkexec");
    std::ofstream(script) << "#!/bin/sh\n"
                             "d=$(dirname \"$0\")\n"
                             "echo \"$*\" >> \"$d/calls\"\n"
                             "s=$(cat \"$d/sleep\")\n"
                             "[ \"$s\" != 0 ] && exec sleep \"$s\" >/dev/null 2>&1\n"
                             "[ \"$(cat \"$d/run\")\" = 1 ] && exec \"$@\"\n"
                             "exit \"$(cat \"$d/exit\")\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    SetRun(false);
    SetExitCode(0);
    SetSleep(0);
    if (const char* path = std::getenv("PATH")) FOldPath = path;
    setenv("PATH", (FFolder.Path() + ":" + FOldPath).c_str(), 1);
  }
  ~TFakePkexec() { setenv("PATH", FOldPath.c_str(), 1); }
  TFakePkexec(const TFakePkexec&) = delete;
  TFakePkexec& operator=(const TFakePkexec&) = delete;

  // Runs what it was given (the elevation granted).
  void SetRun(bool aRun) { Write("run", aRun ? "1" : "0"); }
  void SetExitCode(int aCode) { Write("exit", std::to_string(aCode)); }
  // Seconds it keeps running instead; 0 none.
  void SetSleep(int aSeconds) { Write("sleep", std::to_string(aSeconds)); }
  // Each call's arguments, one line each.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    std::ifstream in(FFolder.File("calls"));
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
  }

 private:
  void Write(const std::string& aName, const std::string& aValue) { std::ofstream(FFolder.File(aName)) << aValue; }
  TTempFolder FFolder;
  std::string FOldPath;
};

}  // namespace km::test
