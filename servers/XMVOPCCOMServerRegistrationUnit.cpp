// Registration of the OPC server: what the registry would hold is kept as records of the
// configuration folder's "registry.ini" (a section per key under HKEY_CLASSES_ROOT, "@" for a
// key's unnamed value), which both programs share. Activation through the object layer needs
// them; the three OPC category definitions stay when the server is unregistered, as other
// servers share them.
#include "servers/XMVOPCCOMServerUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageConfigUnit.h"
#include "base/LanguageManagerUnit.h"
#include "platform/ApplicationClassHelperUnit.h"
#include "platform/CommandLine.h"
#include "platform/ConfigurationFolder.h"
#include "platform/Process.h"
#include "platform/ResourceString.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace km {

namespace {

KM_RESOURCESTRING(SOPCServerRegistered, "OPC-сервер программы Kavex Merovia успешно зарегистрирован!");
KM_RESOURCESTRING(SOPCServerUnregistered, "Регистрация OPC-сервера программы Kavex Merovia успешно отозвана!");

constexpr char kRoot[] = "HKEY_CLASSES_ROOT\\";
constexpr char kDefault[] = "@";
constexpr char kCategoryDA2[] = "{63D5F432-CFE4-11D1-B2C8-0060083BA1FB}";
constexpr char kCategoryHDA[] = "{7DE5B060-E089-11D2-A5E6-000086339399}";
constexpr char kCategoryAE[] = "{58E13251-AC87-11D1-84D5-00608CB8A7E9}";
const char* const kCategories[] = {kCategoryDA2, kCategoryHDA, kCategoryAE};
constexpr char kServiceName[] = "KavexMeroviaService";

std::string ClassKey(const std::string& aSubKey = {}, const std::string& aClassID = CLASS_XMVOPCCOMServer) {
  return "CLSID\\" + aClassID + (aSubKey.empty() ? "" : "\\" + aSubKey);
}
std::string AppIDKey() { return std::string("AppID\\") + CLASS_XMVOPCCOMServer; }

// The records under HKEY_CLASSES_ROOT.
class TClassesRoot {
 public:
  static std::string FileName() { return IncludeTrailingPathDelimiter(ConfigurationDirectoryName()) + "registry.ini"; }

  TClassesRoot() : FIni(FileName(), false) {}

  void WriteValue(const std::string& aKey, const std::string& aName, const std::string& aData) {
    FIni.WriteString(kRoot + aKey, aName.empty() ? kDefault : aName, aData);
  }
  void DeleteValue(const std::string& aKey, const std::string& aName) { FIni.DeleteKey(kRoot + aKey, aName); }
  bool KeyExists(const std::string& aKey) const { return FIni.SectionExists(kRoot + aKey); }
  // A key with sub-keys stays, as does a missing one: neither is an error.
  void DeleteKey(const std::string& aKey) {
    const std::string prefix = kRoot + aKey + "\\";
    for (const std::string& section : FIni.ReadSections())
      if (section.compare(0, prefix.size(), prefix) == 0) return;
    FIni.EraseSection(kRoot + aKey);
  }
  void UpdateFile() {
    ForceDirectories(ConfigurationDirectory());
    FIni.UpdateFile();
  }

 private:
  TMemIniFile FIni;
};

// Administrator rights are asked for only where the configuration folder needs them.
bool ElevationNeeded() {
  if (geteuid() == 0) return false;
  std::filesystem::path folder = ConfigurationDirectoryName();
  std::error_code error;
  while (!folder.empty() && !std::filesystem::exists(folder, error)) folder = folder.parent_path();
  return folder.empty() || access(folder.c_str(), W_OK) != 0;
}

void StartElevated(std::vector<std::string> aArgs) {
  std::vector<std::string> args;
  if (ElevationNeeded()) args.push_back("pkexec");
  args.push_back(ExeFileName());
  for (auto& arg : aArgs) args.push_back(std::move(arg));
  StartProcess(args);
}

}  // namespace

void TXMVOPCCOMServer::RegisterXMVOPCCOMServer(bool aPortable) {
  const std::string exe = ExeFileName();
  const std::string clsid = CLASS_XMVOPCCOMServer;
  TClassesRoot root;
  // Every class of the program as a class of a local server; the server's own keys follow and win.
  for (const TServerClass& serverClass : XMVOPCCOMServerClasses()) {
    root.WriteValue(ClassKey({}, serverClass.ClassID), "", serverClass.Description);
    root.WriteValue(ClassKey("LocalServer32", serverClass.ClassID), "", exe);
  }
  root.WriteValue(XMVOPCCOMServerProgID, "", XMVOPCCOMServerDescription);
  root.WriteValue(std::string(XMVOPCCOMServerProgID) + "\\CLSID", "", clsid);
  root.WriteValue(std::string(XMVOPCCOMServerProgID) + "\\OPC", "", "");
  root.WriteValue(std::string(XMVOPCCOMServerProgID) + "\\OPC\\Vendor", "", "Kavex");
  root.WriteValue(ClassKey(), "", XMVOPCCOMServerDescription);
  root.WriteValue(ClassKey(), "AppID", clsid);
  root.WriteValue(ClassKey("ProgID"), "", XMVOPCCOMServerProgID);
  root.WriteValue(ClassKey("VersionIndependentProgID"), "", XMVOPCCOMServerProgID);
  root.WriteValue(ClassKey("LocalServer32"), "", exe + (aPortable ? " -portable" : ""));
  root.WriteValue(AppIDKey(), "", XMVOPCCOMServerDescription);
  root.WriteValue(AppIDKey(), "RunAs", "Interactive User");
  root.WriteValue("AppID\\" + exe, "AppId", clsid);
  // The category manager's records: the definitions, and the class implementing each.
  for (const char* category : kCategories) {
    root.WriteValue(std::string("Component Categories\\") + category, "409", "Kavex Merovia");
    root.WriteValue(ClassKey(std::string("Implemented Categories\\") + category), "", "");
  }
  root.UpdateFile();
}

void TXMVOPCCOMServer::RegisterXMVOPCCOMServerService() {
  TClassesRoot root;
  root.WriteValue(AppIDKey(), "LocalService", kServiceName);
  root.WriteValue(ClassKey(), "AppID", CLASS_XMVOPCCOMServer);
  root.UpdateFile();
}

void TXMVOPCCOMServer::UnregisterXMVOPCCOMServer() {
  const std::string exe = ExeFileName();
  const std::string folder = std::filesystem::path(exe).parent_path().string();
  TClassesRoot root;
  // The program's other classes; the server's own keys go in the order below.
  for (const TServerClass& serverClass : XMVOPCCOMServerClasses())
    if (serverClass.ClassID != CLASS_XMVOPCCOMServer) {
      root.DeleteKey(ClassKey("LocalServer32", serverClass.ClassID));
      root.DeleteKey(ClassKey({}, serverClass.ClassID));
    }
  for (const std::string& key :
       {"AppID\\" + exe, "AppID\\" + folder + "/KavexMerovia", "AppID\\" + folder + "/XMVService", AppIDKey(),
        ClassKey("LocalServer32"), ClassKey("ProgID"), ClassKey("VersionIndependentProgID")})
    root.DeleteKey(key);
  for (const char* category : kCategories) root.DeleteKey(ClassKey(std::string("Implemented Categories\\") + category));
  root.DeleteKey(ClassKey("Implemented Categories"));
  for (const std::string& key : {ClassKey(), std::string(XMVOPCCOMServerProgID) + "\\CLSID",
                                 std::string(XMVOPCCOMServerProgID) + "\\OPC\\Vendor",
                                 std::string(XMVOPCCOMServerProgID) + "\\OPC", std::string(XMVOPCCOMServerProgID)})
    root.DeleteKey(key);
  root.UpdateFile();
}

bool XMVOPCCOMClassRegistered(const std::string& aClassID) {
  if (!std::filesystem::exists(TClassesRoot::FileName())) return false;
  return TClassesRoot().KeyExists(ClassKey("LocalServer32", aClassID));
}

bool TXMVOPCCOMServer::XMVOPCCOMServerRegistered() { return XMVOPCCOMClassRegistered(CLASS_XMVOPCCOMServer); }

void TXMVOPCCOMServer::RunasRegisterXMVOPCCOMServer(bool aSilent, bool aPortable) {
  std::vector<std::string> args{"-regserver"};
  if (aSilent) args.push_back("-silent");
  if (aPortable) args.push_back("-portable");
  StartElevated(std::move(args));
}

void TXMVOPCCOMServer::RunasUnregisterXMVOPCCOMServer(bool aSilent) {
  std::vector<std::string> args{"-unregserver"};
  if (aSilent) args.push_back("-silent");
  StartElevated(std::move(args));
}

int RunXMVOPCCOMServerSwitches(bool aService) {
  const bool silent = FindCmdLineSwitch("silent");
  const bool portable = FindCmdLineSwitch("portable");
  const char* const program = aService ? "XMVService" : "KavexMerovia";
  auto messagesInLanguage = [] {
    try {
      SelectStartupLanguage();
    } catch (const std::exception&) {
      // The texts then keep the language chosen so far.
    }
  };
  if (FindCmdLineSwitch("registerserver") || FindCmdLineSwitch("unregisterserver")) {
    try {
      if (FindCmdLineSwitch("registerserver"))
        TXMVOPCCOMServer::RunasRegisterXMVOPCCOMServer(silent, portable);
      else
        TXMVOPCCOMServer::RunasUnregisterXMVOPCCOMServer(silent);
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", program, e.what());
      return 1;
    }
  }
  const bool registering = FindCmdLineSwitch("regserver");
  if (!registering && !FindCmdLineSwitch("unregserver")) return -1;
  messagesInLanguage();
  // A failure exits with the same code with or without "silent", so that a caller never reads it
  // as another result; only the message depends on it.
  try {
    if (registering) {
      TXMVOPCCOMServer::RegisterXMVOPCCOMServer(portable);
      if (aService) TXMVOPCCOMServer::RegisterXMVOPCCOMServerService();
    } else {
      TXMVOPCCOMServer::UnregisterXMVOPCCOMServer();
    }
  } catch (const std::exception& e) {
    if (!silent) std::fprintf(stderr, "%s: %s\n", program, e.what());
    return XMVOPCCOMServerRegistrationFailed;
  }
  if (!silent) std::printf("%s\n", LoadResString(registering ? SOPCServerRegistered : SOPCServerUnregistered).c_str());
  return 0;
}

// The English twins of this module's texts.
void RegisterXMVOPCCOMServerTexts() {
  AddEnglishResourceStrings({
      {&SOPCServerRegistered, "Kavex Merovia OPC server was successfully registered!"},
      {&SOPCServerUnregistered, "Kavex Merovia OPC server registration was successfully revoked!"},
  });
}

}  // namespace km
