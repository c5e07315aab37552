#pragma once
// What the OPC server settings dialog shows and runs without widgets: the states of its status
// labels, buttons and switches, the command line of each registration button, how the started
// process's end reads, and the thread that waits for it behind the progress window.
#include "base/ControlStateUnit.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace km {

class IProgressForm;

struct TOPCServerSettingsState {
  std::string RedistributableStatus;
  uint32_t RedistributableColor = 0;
  // The registration caption and status label.
  TControlState Registration;
  std::string RegistrationStatus;
  // Nothing: the colour stays as it was.
  std::optional<uint32_t> RegistrationColor;
  TControlState RegisterApplication;
  TControlState RegisterService;
  TControlState Unregister;
  // The four switches: only while a registration exists.
  TControlState Switches;
};

TOPCServerSettingsState OPCServerSettingsState(bool aRedistributableInstalled, bool aRegistered,
                                               bool aServiceInstalled);

enum class TOPCRegistrationAction { RegisterApplication, RegisterService, Unregister };

// The program a button starts and how.
struct TOPCRegistrationProgram {
  // The running program; the service program stands in its folder.
  std::string ExeFileName;
  // The program was started with "portable".
  bool Portable = false;
  // Started through pkexec (not root).
  bool Elevate = false;
};
// The running program as it is.
TOPCRegistrationProgram CurrentOPCRegistrationProgram();

struct TOPCRegistrationCommand {
  // The whole command line: "pkexec" first when elevated, then the program and its switches.
  std::vector<std::string> Args;
  bool Elevated = false;
  std::string ProgressText;
  // The process could not be started / its end is not a success.
  std::string StartFailText;
  std::string ResultFailText;
};

// Raises, for the service's registration, when the service program is not beside the program.
TOPCRegistrationCommand OPCRegistrationCommand(TOPCRegistrationAction aAction, const TOPCRegistrationProgram& aProgram);

// The failure an ended process stands for: nothing for exit code 0. Through pkexec, its own
// codes (126 the authorisation refused or dismissed, 127 no authorisation could be had) are a
// refused elevation, never the program's result.
std::optional<std::string> OPCRegistrationFailure(const TOPCRegistrationCommand& aCommand, int aExitCode);
std::string OPCElevationRefusedText();

// Starts the command in its own thread and waits for it in 100 ms steps; a cancelled progress
// window only ends the wait (the process runs on, reaped when it ends). aEnded runs on the main
// thread once the thread is done, with the failure (null after success or a cancel), unless the
// object is gone by then. Made and freed on the main thread.
class TOPCRegistrationThread {
 public:
  TOPCRegistrationThread(TOPCRegistrationCommand aCommand, std::shared_ptr<IProgressForm> aProgress,
                         std::function<void(std::exception_ptr)> aEnded);
  // Ends the wait and joins.
  ~TOPCRegistrationThread();
  TOPCRegistrationThread(const TOPCRegistrationThread&) = delete;
  TOPCRegistrationThread& operator=(const TOPCRegistrationThread&) = delete;

  bool Finished() const { return FFinished; }
  // True when the wait ended by the progress window's cancel.
  bool WaitCancelled() const { return FWaitCancelled; }

 private:
  void Execute();
  // The process's exit code, or nothing when the wait was ended first.
  std::optional<int> WaitFor(int aPid);

  const TOPCRegistrationCommand FCommand;
  std::shared_ptr<IProgressForm> FProgress;
  std::function<void(std::exception_ptr)> FEnded;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStop = false;
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FWaitCancelled{false};
  std::thread FThread;
};

}  // namespace km
