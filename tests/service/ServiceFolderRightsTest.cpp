// A service that could not store what it runs does not start: a configuration folder, databases
// folder or journal that the process may not write is refused with the folder's message and
// status 1, whether or not an earlier run left the lock file (which opens without a write). The
// service runs as a user of its own, or as root on a read-only mount, so that this holds when the
// tests run as root.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/Sqlite3.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace km {
namespace {

namespace fs = std::filesystem;

// Hands aPath and everything under it to aUser.
void HandOver(const fs::path& aPath, uid_t aUser) {
  ASSERT_EQ(chown(aPath.c_str(), aUser, aUser), 0) << aPath;
  if (!fs::is_directory(aPath)) return;
  for (const auto& entry : fs::recursive_directory_iterator(aPath))
    ASSERT_EQ(chown(entry.path().c_str(), aUser, aUser), 0) << entry.path();
}

TEST(ServiceFolderRights, AStartThatCouldNotStoreIsRefusedWhoeverLeftTheLockFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the service as a user of its own";
  std::random_device device;
  const uid_t user = static_cast<uid_t>(2000000000u + device() % 1000000000u);
  const std::vector<std::string> asUser{"/usr/bin/setpriv", "--reuid=" + std::to_string(user),
                                        "--regid=" + std::to_string(user), "--clear-groups"};
  using TPrepare = std::function<void(const fs::path& aFolder)>;
  struct TCase {
    const char* Name;
    TPrepare Prepare;
    bool ReadOnlyMount;  // else: as the user of its own
    // What may not be written, under the folder ("" the folder itself); nothing: the service runs.
    std::optional<std::string> Refused;
    const char* Reason;
  };
  const TCase cases[] = {
      {"the lock file of an earlier run by root", [](const fs::path&) {}, false, "", "Permission denied"},
      {"no lock file", [](const fs::path& aFolder) { fs::remove(aFolder / "XMVService.lock"); }, false, "",
       "Permission denied"},
      {"databases another user's",
       [user](const fs::path& aFolder) {
         ASSERT_EQ(chown(aFolder.c_str(), user, user), 0);
         for (const auto& entry : fs::directory_iterator(aFolder))
           if (entry.path().filename() != "databases") HandOver(entry.path(), user);
       },
       false, "/databases", "Permission denied"},
      {"the journal another user's",
       [user](const fs::path& aFolder) {
         HandOver(aFolder, user);
         ASSERT_EQ(chown((aFolder / "databases/journal.sqlite3").c_str(), 0, 0), 0);
       },
       false, "/databases/journal.sqlite3", "Permission denied"},
      {"a read-only mount", [](const fs::path&) {}, true, "", "Read-only file system"},
      {"everything the user's", [user](const fs::path& aFolder) { HandOver(aFolder, user); }, false, std::nullopt, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TConfigurationScope configuration;
    chmod(configuration.DataHome().c_str(), 0755);  // the user reaches the folder, as under /var/lib
    const fs::path folder = configuration.ConfigurationFolder();
    const std::string journal = configuration.File("databases/journal.sqlite3");
    {
      test::TServiceRun first(configuration.DataHome());
      ASSERT_TRUE(first.WaitStarted()) << first.StandardError();
      ASSERT_EQ(first.Signal(SIGTERM), 0);
    }
    c.Prepare(folder);
    // The folder mounted read-only over itself, in a mount namespace of the service's own.
    const std::vector<std::string> readOnly{
        "/usr/bin/unshare",
        "-m",
        "--",
        "/bin/sh",
        "-c",
        "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"",
        "sh",
        folder.string()};
    const std::vector<std::string>& launcher = c.ReadOnlyMount ? readOnly : asUser;
    test::TServiceRun second(configuration.DataHome(), {"-russian"}, "second.log", launcher);
    if (!c.Refused) {
      ASSERT_TRUE(second.WaitStarted()) << second.StandardError();
      EXPECT_EQ(second.Signal(SIGTERM), 0);
      EXPECT_EQ(test::Sqlite3(journal, "SELECT count(*) FROM Events WHERE Text = 'Служба запущена'"), "2");
      continue;
    }
    EXPECT_EQ(second.Exit(), 1) << second.StandardError();
    const std::string log = second.StandardError();
    EXPECT_NE(log.find("XMVService: Служба не может писать в папку настроек \"" + folder.string() + "\" (" +
                       folder.string() + *c.Refused + ": " + c.Reason + ")!"),
              std::string::npos)
        << log;
    EXPECT_EQ(test::TServiceRun::StartedAt(log), std::string::npos) << log;
    EXPECT_EQ(test::Sqlite3(journal, "SELECT count(*) FROM Events"), "2") << "the first run's start and stop only";
  }
}

}  // namespace
}  // namespace km
