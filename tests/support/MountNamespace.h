#pragma once
// A test that mounts file systems (a tmpfs as a configuration folder or its databases' folder)
// runs again as a process of its own in a new mount namespace with private propagation: what it
// mounts there is seen by that process alone and ends with it, so nothing reaches the machine.
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace km::test {

inline std::string MountNamespaceOf(const std::string& aProcess) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + aProcess + "/ns/mnt", ec).string();
}

// The test runs in a mount namespace that its own outer run made for it.
inline bool InAMountNamespaceOfItsOwn() {
  const char* outer = std::getenv("KM_TEST_OUTER_MOUNT_NAMESPACE");
  return outer && *outer && outer != MountNamespaceOf("self");
}

// Runs the current test again in a new mount namespace, where InAMountNamespaceOfItsOwn() holds;
// a failure there fails this run with its output.
inline void RunTheTestInAMountNamespaceOfItsOwn() {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace of its own";
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
  const TProcessResult run =
      RunProcess({"unshare", "--mount", "--propagation", "private", "env",
                  "KM_TEST_OUTER_MOUNT_NAMESPACE=" + MountNamespaceOf("self"),
                  std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + filter},
                 true);
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_NE(run.Output.find("[  PASSED  ] 1 test"), std::string::npos) << run.Output;
}

// A tmpfs of aSize ("64m") mounted on aFolder for the life of the object (made when missing).
class TMountedTmpfs {
 public:
  TMountedTmpfs(const std::string& aFolder, const std::string& aSize, const std::string& aMode = "0750")
      : FFolder(aFolder) {
    std::filesystem::create_directories(aFolder);
    const TProcessResult mounted =
        RunProcess({"mount", "-t", "tmpfs", "-o", "size=" + aSize + ",mode=" + aMode, "tmpfs", aFolder}, true);
    EXPECT_EQ(mounted.ExitCode, 0) << mounted.Output;
  }
  ~TMountedTmpfs() { RunProcess({"umount", "--lazy", FFolder}); }
  TMountedTmpfs(const TMountedTmpfs&) = delete;
  TMountedTmpfs& operator=(const TMountedTmpfs&) = delete;

 private:
  std::string FFolder;
};

// aSource bind-mounted on aTarget (made when missing) while the object lives: a mount of its own on
// the same disk. Unmount() and Mount() take it away and back, as a volume mounted late at a boot.
class TBindMount {
 public:
  TBindMount(const std::string& aSource, const std::string& aTarget) : FSource(aSource), FTarget(aTarget) {
    std::filesystem::create_directories(aSource);
    std::filesystem::create_directories(aTarget);
    Mount();
  }
  ~TBindMount() {
    if (FMounted) Unmount();
  }
  TBindMount(const TBindMount&) = delete;
  TBindMount& operator=(const TBindMount&) = delete;
  void Mount() {
    const TProcessResult mounted = RunProcess({"mount", "--bind", FSource, FTarget}, true);
    EXPECT_EQ(mounted.ExitCode, 0) << mounted.Output;
    FMounted = mounted.ExitCode == 0;
  }
  void Unmount() {
    const TProcessResult unmounted = RunProcess({"umount", FTarget}, true);
    EXPECT_EQ(unmounted.ExitCode, 0) << unmounted.Output;
    FMounted = unmounted.ExitCode != 0;
  }

 private:
  std::string FSource, FTarget;
  bool FMounted = false;
};

}  // namespace km::test
