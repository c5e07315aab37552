#pragma once
// The program's own version, read once from the version resource built into it.
#include <string>

namespace km {

class TMemIniFile;

struct TVersionInfo {
  int MajorVersion = 0;
  int MinorVersion = 0;
  int MicroVersion = 0;
  std::string LiteralVersion;
};

// The version of this build (0.0.0 when the resource is missing or unreadable).
const TVersionInfo& VersionInfo();
inline int MajorVersion() { return VersionInfo().MajorVersion; }
inline int MinorVersion() { return VersionInfo().MinorVersion; }
inline int MicroVersion() { return VersionInfo().MicroVersion; }
inline const std::string& LiteralVersion() { return VersionInfo().LiteralVersion; }

// Reads the keys of section "VersionInfo" with the defaults 0, 0, 0 and "".
void ReadVersionInfo(const TMemIniFile& aIniFile, int& aMajor, int& aMinor, int& aMicro, std::string& aLiteral);
TVersionInfo ParseVersionInfo(const std::string& aResourceText);

// -1, 0 or 1 as the given version is lower than, equal to or higher than the program's own.
int CompareVersion(int aMajor, int aMinor, int aMicro);
int CompareVersion(const TVersionInfo& aOwn, int aMajor, int aMinor, int aMicro);

// "6.5.0" followed by the literal suffix when there is one.
std::string VersionString();

}  // namespace km
