/*
 * Parses the built-in version text as an ini file, then compares and prints the result.
 * VersionInfo keeps the parsed copy, which VersionString and the shorter CompareVersion read; the
 * other functions work on their arguments alone.
 */
#include "base/VersionUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/VersionResource.h"

#include <tuple>

namespace km {

void ReadVersionInfo(const TMemIniFile& aIniFile, int& aMajor, int& aMinor, int& aMicro, std::string& aLiteral) {
  aMajor = aIniFile.ReadInteger("VersionInfo", "MajorVersion", 0);
  aMinor = aIniFile.ReadInteger("VersionInfo", "MinorVersion", 0);
  aMicro = aIniFile.ReadInteger("VersionInfo", "MicroVersion", 0);
  aLiteral = aIniFile.ReadString("VersionInfo", "LiteralVersion", "");
}

TVersionInfo ParseVersionInfo(const std::string& aResourceText) {
  TMemIniFile ini;
  ini.SetStrings(aResourceText);
  TVersionInfo v;
  ReadVersionInfo(ini, v.MajorVersion, v.MinorVersion, v.MicroVersion, v.LiteralVersion);
  return v;
}

const TVersionInfo& VersionInfo() {
  // Parsed at the first call, once even when threads race, and the returned reference stays valid
  // afterwards.
  static const TVersionInfo info = ParseVersionInfo(detail::kVersionResource);
  return info;
}

int CompareVersion(const TVersionInfo& aOwn, int aMajor, int aMinor, int aMicro) {
  auto given = std::make_tuple(aMajor, aMinor, aMicro);
  auto own = std::make_tuple(aOwn.MajorVersion, aOwn.MinorVersion, aOwn.MicroVersion);
  // Tuples compare from left to right as numbers, so 6.10.0 is higher than 6.9.5. The literal
  // suffix plays no part.
  return given < own ? -1 : (own < given ? 1 : 0);
}

int CompareVersion(int aMajor, int aMinor, int aMicro) { return CompareVersion(VersionInfo(), aMajor, aMinor, aMicro); }

std::string VersionString() {
  const auto& v = VersionInfo();
  return std::to_string(v.MajorVersion) + "." + std::to_string(v.MinorVersion) + "." + std::to_string(v.MicroVersion) +
         v.LiteralVersion;
}

}  // namespace km
