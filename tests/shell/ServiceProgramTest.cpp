// Installing and removing the service runs the service program and waits for it: a program that
// cannot be started and one that reports failure give the operation's own texts, in the
// interface's language; the program is given the switches of the operation (an install, the
// configuration folder it is for).
#include "ShellTestSupport.h"

#include "platform/ConfigurationFolder.h"
#include "shell/ServiceDaemonCommandsUnit.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace km {
namespace {

namespace fs = std::filesystem;

TEST(ServiceProgram, CannotStartAndFailureGiveTheOperationsTexts) {
  test::TTempFolder folder;
  const std::string program = folder.File("XMVService");
  const std::string log = folder.File("arguments.txt");
  struct TCase {
    const char* Name;
    TServiceProgramRun Run;
    bool Portable;
    const char* Script;  // nullptr: a file that may not be run
    TLanguageManager::TLanguage Language;
    std::string Message;  // the first line; empty: success
    std::string Arguments;
  };
  const auto ru = TLanguageManager::TLanguage::Russian;
  const auto en = TLanguageManager::TLanguage::English;
  const std::vector<TCase> cases = {
      {"install runs", TServiceProgramRun::Install, true, "exit 0", ru, "", "-install -silent -portable"},
      {"uninstall runs", TServiceProgramRun::Uninstall, true, "exit 0", ru, "", "-uninstall -silent"},
      {"install cannot start", TServiceProgramRun::Install, false, nullptr, ru,
       "Не удалось создать процесс установки службы!", ""},
      {"uninstall cannot start", TServiceProgramRun::Uninstall, false, nullptr, ru,
       "Не удалось создать процесс удаления службы!", ""},
      {"install cannot start, English", TServiceProgramRun::Install, false, nullptr, en,
       "Failed to create service installation process!", ""},
      {"uninstall cannot start, English", TServiceProgramRun::Uninstall, false, nullptr, en,
       "Failed to create service uninstall process!", ""},
      {"install fails", TServiceProgramRun::Install, false, "exit 1", ru, "Ошибка установки службы!",
       "-install -silent --folder=" + ConfigurationDirectoryName()},
      {"uninstall fails", TServiceProgramRun::Uninstall, false, "exit 3", en, "Uninstall service error!",
       "-uninstall -silent"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::SetLanguage(c.Language);
    fs::remove(log);
    std::ofstream(program) << "#!/bin/sh\necho \"$@\" >" << log << "\n" << (c.Script ? c.Script : "") << "\n";
    fs::permissions(program, c.Script ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    std::string message;
    try {
      RunServiceProgram(program, c.Run, c.Portable);
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    EXPECT_EQ(message.substr(0, message.find("\r\n")), c.Message);
    EXPECT_EQ(test::ReadWholeFile(log), c.Arguments.empty() ? "" : c.Arguments + "\n");
  }
  test::SetLanguage(ru);
}

}  // namespace
}  // namespace km
