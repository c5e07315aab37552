// The service program as systemd runs it: a process in the foreground with its configuration
// folder given by XDG_DATA_HOME, stopped by SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path FreshFolder(const std::string& aName) {
  fs::path p = fs::temp_directory_path() / ("km_service_" + aName + "_" + std::to_string(getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// Runs a program with XDG_DATA_HOME set; its standard error goes to a file of the folder.
pid_t Spawn(const std::vector<std::string>& aArgs, const fs::path& aDataHome) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0) env.emplace_back(*e);
  env.push_back("XDG_DATA_HOME=" + aDataHome.string());
  std::vector<char*> envp, argv;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = aArgs;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string log = (aDataHome / "stderr.log").string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0) << aArgs[0];
  return pid;
}

// Waits (bounded) for the process to end; its exit code, or -1.
int WaitExit(pid_t aPid, std::chrono::seconds aLimit = 60s) {
  auto end = std::chrono::steady_clock::now() + aLimit;
  int status = 0;
  while (waitpid(aPid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(aPid, SIGKILL);
      waitpid(aPid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Query(const fs::path& aDatabase, const std::string& aSQL) {
  std::string cmd = "sqlite3 '" + aDatabase.string() + "' \"" + aSQL + "\" 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Waits until the service says it runs (its start sequence is done).
bool WaitStarted(const fs::path& aDataHome, std::chrono::seconds aLimit = 60s) {
  auto end = std::chrono::steady_clock::now() + aLimit;
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream log(aDataHome / "stderr.log");
    std::string text((std::istreambuf_iterator<char>(log)), {});
    if (text.find("started") != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(ServiceProgram, StartsAndStopsOnSigtermAndJournalsBoth) {
  fs::path home = FreshFolder("empty");
  pid_t pid = Spawn({KM_SERVICE_PATH, "-russian"}, home);
  ASSERT_TRUE(WaitStarted(home));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  fs::path journal = home / "kavexmerovia" / "databases" / "journal.sqlite3";
  EXPECT_EQ(Query(journal, "SELECT Severity, Text FROM Events ORDER BY rowid"),
            "0|Служба запущена\n0|Служба остановлена\n");
  EXPECT_EQ(Query(journal, "PRAGMA integrity_check"), "ok\n");
  fs::remove_all(home);
}

TEST(ServiceProgram, VersionSwitch) {
  fs::path home = FreshFolder("version");
  std::string cmd = std::string(KM_SERVICE_PATH) + " -version";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[128] = {};
  ASSERT_NE(fgets(buf, sizeof buf, p), nullptr);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_STREQ(buf, "XMVService 6.5.0\n");
  fs::remove_all(home);
}

}  // namespace
