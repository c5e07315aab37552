#include "base/IniFilesClassHelperUnit.h"
#include "base/VersionUnit.h"

#include <gtest/gtest.h>

namespace km {

TEST(Version, ShippedResourceIs650) {
  EXPECT_EQ(MajorVersion(), 6);
  EXPECT_EQ(MinorVersion(), 5);
  EXPECT_EQ(MicroVersion(), 0);
  EXPECT_EQ(LiteralVersion(), "");
}

TEST(Version, Compare) {
  struct {
    int major, minor, micro, expected;
  } cases[] = {{6, 5, 0, 0}, {6, 5, 1, 1}, {7, 0, 0, 1}, {6, 4, 99, -1}, {5, 99, 99, -1}};
  for (auto c : cases)
    EXPECT_EQ(CompareVersion(c.major, c.minor, c.micro), c.expected) << c.major << c.minor << c.micro;
}

TEST(Version, MissingResourceReadsZero) {
  auto v = ParseVersionInfo("");
  EXPECT_EQ(v.MajorVersion, 0);
  EXPECT_EQ(v.MinorVersion, 0);
  EXPECT_EQ(v.MicroVersion, 0);
  EXPECT_EQ(CompareVersion(v, 0, 0, 0), 0);
}

}  // namespace km
