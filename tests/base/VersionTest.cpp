/*
 * Checks the program's version numbers against the project version given at build time, then the
 * ordering of versions relative to the program's own, and last the reading of an empty version
 * resource.
 */
#include "base/IniFilesClassHelperUnit.h"
#include "base/VersionUnit.h"

#include <gtest/gtest.h>

#include <string>

namespace km {

TEST(Version, TheResourceBuiltInIsTheProjectsVersion) {
  EXPECT_EQ(
      std::to_string(MajorVersion()) + "." + std::to_string(MinorVersion()) + "." + std::to_string(MicroVersion()),
      KM_PROJECT_VERSION);
  EXPECT_EQ(LiteralVersion(), "");
  EXPECT_EQ(VersionString(), KM_PROJECT_VERSION);
}

// The expected sign is that of the version passed in: 1 when it is newer than the program's. A
// higher part outweighs the lower ones, so major - 1 with 99 and 99 still gives -1.
TEST(Version, CompareAgainstTheProgramsOwn) {
  const int major = MajorVersion(), minor = MinorVersion(), micro = MicroVersion();
  struct {
    int major, minor, micro, expected;
  } cases[] = {
      {major, minor, micro, 0}, {major, minor, micro + 1, 1},  {major, minor + 1, 0, 1},          {major + 1, 0, 0, 1},
      {major - 1, 99, 99, -1},  {major, minor, micro - 1, -1}, {major, minor - 1, micro + 99, -1}};
  for (auto c : cases)
    EXPECT_EQ(CompareVersion(c.major, c.minor, c.micro), c.expected) << c.major << "." << c.minor << "." << c.micro;
}

TEST(Version, MissingResourceReadsZero) {
  auto v = ParseVersionInfo("");
  EXPECT_EQ(v.MajorVersion, 0);
  EXPECT_EQ(v.MinorVersion, 0);
  EXPECT_EQ(v.MicroVersion, 0);
  EXPECT_EQ(CompareVersion(v, 0, 0, 0), 0);
}

}  // namespace km
