// An archive is input the restore does not trust: each entry is bounded by its kind (a settings
// file by what a start reads, the key by its size, anything else by the size the archive
// declares), an archive whose declared sizes would leave the disk without its reserve is refused
// before anything is written, and an entry that unpacks to another size than declared is refused
// before its surplus reaches the disk. Each refusal names the archive and leaves the folder's free
// space as it was; an archive that fits is restored. The configuration folder is a small tmpfs in
// a mount namespace of the test's own.
#include "platform/ConfigurationFolder.h"
#include "platform/Process.h"
#include "service/BackupRestoreUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/FileContents.h"
#include "tests/support/BackupArchives.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace km {
namespace {

namespace fs = std::filesystem;

struct TSizedEntry {
  std::string Name;
  uint64_t Size;                     // bytes it unpacks to (zeros; a key: random bytes)
  std::optional<uint64_t> Declared;  // the size the archive claims, when it lies
};

// Archives (file, entries) of zero-filled entries, each size field of an entry that lies
// rewritten in both its local header and the central directory; made by one Python run.
void MakeSizedArchives(const std::vector<std::pair<std::string, std::vector<TSizedEntry>>>& aArchives) {
  nlohmann::json archives = nlohmann::json::array();
  for (const auto& [file, entries] : aArchives) {
    nlohmann::json list = nlohmann::json::array();
    for (const TSizedEntry& e : entries)
      list.push_back({{"name", e.Name}, {"size", e.Size}, {"declared", e.Declared ? *e.Declared : e.Size}});
    archives.push_back({{"file", file}, {"entries", list}});
  }
  const char* script =
      "import json, struct, sys, zipfile\n"
      "for archive in json.loads(sys.argv[1]):\n"
      "    path, entries = archive['file'], archive['entries']\n"
      "    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "        for e in entries:\n"
      "            info = zipfile.ZipInfo(e['name'])\n"
      "            info.compress_type = zipfile.ZIP_DEFLATED\n"
      "            with z.open(info, 'w') as f:\n"
      "                left = e['size']\n"
      "                while left:\n"
      "                    n = min(left, 1 << 20)\n"
      "                    f.write(b'\\0' * n)\n"
      "                    left -= n\n"
      "    data = bytearray(open(path, 'rb').read())\n"
      "    for e in entries:\n"
      "        if e['declared'] == e['size']: continue\n"
      "        name = e['name'].encode()\n"
      "        for sig, off, nlen_at, name_at in ((b'PK\\x03\\x04', 22, 26, 30), (b'PK\\x01\\x02', 24, 28, 46)):\n"
      "            at = data.find(sig)\n"
      "            while at >= 0:\n"
      "                nlen = struct.unpack_from('<H', data, at + nlen_at)[0]\n"
      "                if data[at + name_at:at + name_at + nlen] == name:\n"
      "                    struct.pack_into('<I', data, at + off, e['declared'])\n"
      "                at = data.find(sig, at + 4)\n"
      "    open(path, 'wb').write(data)\n";
  const TProcessResult result = RunProcess({"python3", "-c", script, archives.dump()}, true);
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
}

uint64_t FreeBytes(const std::string& aFolder) {
  struct statvfs vfs {};
  EXPECT_EQ(statvfs(aFolder.c_str(), &vfs), 0) << aFolder;
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

constexpr uint64_t MiB = 1 << 20;
const std::string kDatabase = "databases/{0A1B2C3D-0000-4000-8000-000000000001}.sqlite3";

TEST(RestoreArchiveBounds, EveryEntryIsBoundedAndTheDiskKeepsItsReserve) {
  if (!test::InAMountNamespaceOfItsOwn()) return test::RunTheTestInAMountNamespaceOfItsOwn();
  test::TConfigurationScope scope;
  const std::string folder = scope.ConfigurationFolder();
  // Large enough for the reserve and a small archive, too small for what the cases bring.
  const test::TMountedTmpfs mounted(folder, "96m");
  scope.Write("users.ini", "[Users]\r\nKept=1\r\n");
  test::TTempFolder archives;
  struct TCase {
    const char* Name;
    std::vector<TSizedEntry> Entries;
    const char* Named;  // the entry the refusal names; empty: the folder
  };
  const std::vector<TCase> cases = {
      {"a settings file above what a start reads", {{"settings.ini", 16 * MiB + 1, {}}}, "settings.ini"},
      {"a restore marker above what a start reads", {{"backup.info", 17 * MiB, {}}}, "backup.info"},
      {"a secrets key that is no key", {{"secrets.key", 33, {}}}, "secrets.key"},
      {"a database larger than the disk", {{kDatabase, 100 * MiB, {}}}, ""},
      {"a database that fits only by eating the reserve", {{kDatabase, 40 * MiB, {}}}, ""},
      {"databases that together eat the reserve",
       {{kDatabase, 20 * MiB, {}}, {"databases/{0A1B2C3D-0000-4000-8000-000000000002}.sqlite3", 20 * MiB, {}}},
       ""},
      {"a database that unpacks past its declared size", {{kDatabase, 128 * MiB, 1024}}, kDatabase.c_str()},
      {"a settings file that unpacks past its declared size", {{"settings.ini", 128 * MiB, 100}}, "settings.ini"},
      {"a database that unpacks short of its declared size", {{kDatabase, 10, 4 * MiB}}, kDatabase.c_str()},
  };
  const std::string fits = archives.File("fits.xmvzip");
  std::vector<std::pair<std::string, std::vector<TSizedEntry>>> made{
      {fits, {{kDatabase, 8 * MiB, {}}, {"users.ini", 10, {}}}}};
  for (size_t i = 0; i < cases.size(); ++i)
    made.push_back({archives.File("case" + std::to_string(i) + ".xmvzip"), cases[i].Entries});
  MakeSizedArchives(made);
  const uint64_t before = FreeBytes(folder);
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    const std::string archive = made[i + 1].first;
    try {
      TBackupRestore restore(archive);
      restore.Extract();
      ADD_FAILURE() << "unpacked";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(archive), std::string::npos) << message;
      EXPECT_NE(message.find(*c.Named ? c.Named : folder.c_str()), std::string::npos) << message;
      // Refused for what it is, never by a disk it filled (the lies unpack to more than the disk).
      EXPECT_EQ(message.find(std::strerror(ENOSPC)), std::string::npos) << message;
    }
    EXPECT_EQ(FreeBytes(folder), before);
    EXPECT_EQ(test::ReadWholeFile(scope.File("users.ini")), "[Users]\r\nKept=1\r\n");
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".restore-")) << entry.path();
  }
  // What fits is restored.
  TBackupRestore restore(fits);
  restore.Extract();
  restore.Swap();
  EXPECT_EQ(fs::file_size(scope.File(kDatabase)), 8 * MiB);
  EXPECT_EQ(test::ReadWholeFile(scope.File("users.ini")), std::string(10, '\0'));
}

}  // namespace
}  // namespace km

namespace km {
namespace {

// Entries where the service keeps its state beside the desktop program (its lock, its word on its
// schedules) or where the restore keeps its own (its plan and work folders) are never unpacked:
// the restore of such an archive leaves those files as they were.
TEST(RestoreArchiveBounds, EntriesWhereTheServiceOrTheRestoreKeepTheirStateAreNotUnpacked) {
  test::TConfigurationScope scope;
  const test::TTempFolder source;
  const std::vector<std::string> entries = {"users.ini", "XMVService.lock", "XMVService.schedules", ".restore-plan",
                                            ".restore-old-abcdef/users.ini"};
  for (const std::string& entry : entries) {
    fs::create_directories(fs::path(source.File(entry)).parent_path());
    std::ofstream(source.File(entry), std::ios::binary) << "the archive's " << entry;
  }
  test::MakeArchiveOfFiles(source.File("archive.xmvzip"), source.Path(), entries);
  scope.Write("XMVService.lock", "");
  scope.Write("XMVService.schedules", "the service's word");
  TBackupRestore restore(source.File("archive.xmvzip"));
  EXPECT_EQ(restore.EntryPaths(), std::vector<std::string>{"users.ini"});
  restore.Extract();
  restore.Swap();
  EXPECT_EQ(test::FilesUnder(scope.ConfigurationFolder()),
            (std::map<std::string, std::string>{{"XMVService.lock", ""},
                                                {"XMVService.schedules", "the service's word"},
                                                {"users.ini", "the archive's users.ini"}}));
}

}  // namespace
}  // namespace km
