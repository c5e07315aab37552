/*
 * Checks the device list and the control of polling: which class a file belongs to, loading and
 * saving of the files, the finders and their index, object lifetimes, closing of databases, and
 * the order in which linked devices start and stop. A test opens a TDevicesFolderScope, writes
 * device files or adds devices directly, calls the list's functions and compares the list, the
 * journal or the attach and detach orders kept by the polling pool. The static counters of
 * TFileDevice are shared by the whole process, so tests compare them with a value taken
 * beforehand. Raw device pointers are borrowed from the list and stay valid while a reference
 * exists.
 */
#include "DeviceFileTestSupport.h"
#include "MinimalPollingPool.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "model/ThresholdUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "tests/support/Sqlite3.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <mutex>
#include <thread>

namespace km::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as given, so a later comparison with the whole file is exact. The
// stream closes on return, and the file is complete before anything loads it.
void WriteText(const std::string& aFile, const std::string& aText) {
  std::ofstream out(aFile, std::ios::binary);
  out << aText;
}

// The least a file needs to become a TFileDevice. It holds no GUID, since that comes from the
// file's name; a health such as "garbage" makes the loading of this device fail.
std::string DeviceText(const std::string& aName, const char* aHealth = "ok") {
  return "[Device]\nIdentifier=" + kFileDeviceIdentifier.ToString() + "\nName=" + aName +
         "\n[FileDevice]\nHealth=" + aHealth + "\n";
}

// Keeps the order of the list, so comparing the names also checks the order.
std::vector<std::string> NamesOf(const std::vector<TDeviceRef>& aDevices) {
  std::vector<std::string> names;
  for (const auto& d : aDevices) names.push_back(d->Name());
  return names;
}

TEST(DeviceRegistry, FirstRegisteredClassOfAnIdentifierWins) {
  // A later class under an identifier already taken is listed but never found.
  static std::once_flag once;
  // The registration stays for the life of the process, so repeating the test within one run must
  // not add the class again.
  std::call_once(once, [] { RegisterDeviceClass<TFileDevice>("TLateFileDevice"); });
  const TDeviceClass* found = FindDeviceClass(kFileDeviceIdentifier);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->ClassName(), "TFileDevice");
  EXPECT_EQ(FindDeviceClass(kPassiveDeviceIdentifier)->ClassName(), "TPassiveDevice");
  EXPECT_EQ(FindDeviceClass(StringToGUID("{0BADC0DE-0000-4000-8000-000000000000}")), nullptr);
  auto classes = DeviceClasses();
  auto position = [&](const std::string& aName) {
    return std::find_if(classes.begin(), classes.end(),
                        [&](const TDeviceClass* c) { return c->ClassName() == aName; }) -
           classes.begin();
  };
  EXPECT_LT(position("TFileDevice"), position("TLateFileDevice"));
  // The class can describe its device type through an instance of its own, without a device in the
  // list.
  EXPECT_FALSE(found->ClassInstance().DeviceType().Identifier.IsEmpty());
  EXPECT_NE(dynamic_cast<TPassiveDevice*>(FindDeviceClass(kPassiveDeviceIdentifier)->Create().get()), nullptr);
}

TEST(DevicesList, LoadsOnlyBracedGUIDFilesOfTheFolderItself) {
  TDevicesFolderScope scope;
  const std::string folder = scope.DevicesFolder();
  const std::string upper = "{1A2B3C4D-0000-4000-8000-000000000001}";
  const std::string lower = "{1a2b3c4d-0000-4000-8000-000000000002}";
  struct {
    // Serves as the file's name and as the device's name inside it, so the names in the list tell
    // which files were taken.
    std::string name;
    bool loads;
  } cases[] = {
      {upper + ".ini", true},
      {lower + ".ini", true},
      {"{1A2B3C4D-0000-4000-8000-000000000003}.INI", true},
      {"device.ini", false},
      {"{1A2B3C4D-0000-4000-8000-000000000004}.ini.bak", false},
      {"{1A2B3C4D-0000-4000-8000-000000000005}.ini~", false},
      {"1A2B3C4D-0000-4000-8000-000000000006.ini", false},
      {"sub/{1A2B3C4D-0000-4000-8000-000000000007}.ini", false},
  };
  fs::create_directories(folder + "/sub");
  // A folder with a device file's name is no device file.
  fs::create_directories(folder + "/{1A2B3C4D-0000-4000-8000-000000000008}.ini");
  for (const auto& c : cases) WriteText(folder + "/" + c.name, DeviceText(c.name));
  // A file of no registered class is left as it is, and the journal says it was skipped.
  std::string unknown = folder + "/{1A2B3C4D-0000-4000-8000-000000000009}.ini";
  WriteText(unknown, "[Device]\nIdentifier={0BADC0DE-0000-4000-8000-000000000000}\n");

  TJournalScope journal;
  LoadDevices();
  std::vector<std::string> loaded = NamesOf(Devices().Snapshot());
  // Counting instead of searching also catches a file that was loaded twice.
  for (const auto& c : cases) EXPECT_EQ(std::count(loaded.begin(), loaded.end(), c.name), c.loads ? 1 : 0) << c.name;
  // The one entry belongs to the unknown class: files passed over because of their names are not
  // journalled.
  ASSERT_EQ(journal.Entries().size(), 1u);
  EXPECT_NE(journal.Entries()[0].Text.find(unknown), std::string::npos) << journal.Entries()[0].Text;
  EXPECT_EQ(ReadWholeFile(unknown), "[Device]\nIdentifier={0BADC0DE-0000-4000-8000-000000000000}\n");
  // The file's text names no GUID, so finding the device shows that it was taken from the
  // lower-case file name.
  EXPECT_NE(FindDevice(StringToGUID(lower)), nullptr);
}

TEST(DevicesList, BadFileInTheMiddleIsJournalledAndTheOthersLoad) {
  TDevicesFolderScope scope;
  const std::string folder = scope.DevicesFolder();
  const std::string corrupt = folder + "/{20000000-0000-4000-8000-000000000002}.ini";
  const std::string unreadable = folder + "/{20000000-0000-4000-8000-000000000003}.ini";
  WriteText(folder + "/{20000000-0000-4000-8000-000000000001}.ini", DeviceText("first"));
  // This file is readable but its settings are refused, so it fails while the device is being
  // made, unlike the next one, which cannot even be read.
  WriteText(corrupt, DeviceText("corrupt", "garbage"));
  // Reading this one fails in the kernel, whoever runs the test.
  fs::create_symlink("/proc/self/mem", unreadable);
  WriteText(folder + "/{20000000-0000-4000-8000-000000000004}.ini", DeviceText("last"));

  TJournalScope journal;
  LoadDevices();
  EXPECT_EQ(NamesOf(Devices().Snapshot()), (std::vector<std::string>{"first", "last"}));
  auto entries = journal.Entries();
  // The entries follow the order of the file names: 2 before 3.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Severity, 2);
  // The source is the GUID from the file's name, as no device exists that could give one.
  EXPECT_EQ(entries[0].Source, "{20000000-0000-4000-8000-000000000002}");
  EXPECT_NE(entries[0].Text.find(corrupt), std::string::npos) << entries[0].Text;
  EXPECT_NE(entries[0].Text.find("unusable settings: garbage"), std::string::npos) << entries[0].Text;
  EXPECT_EQ(entries[1].Source, "{20000000-0000-4000-8000-000000000003}");
  EXPECT_NE(entries[1].Text.find(unreadable), std::string::npos) << entries[1].Text;
  // The bad files are not touched.
  EXPECT_EQ(ReadWholeFile(corrupt), DeviceText("corrupt", "garbage"));
}

TEST(DevicesList, SecondFileOfTheSameGUIDIsJournalledNotLoaded) {
  TDevicesFolderScope scope;
  const std::string folder = scope.DevicesFolder();
  // The names differ in case alone, which makes two files but one GUID. The upper-case name sorts
  // first, is loaded first and keeps the GUID.
  WriteText(folder + "/{3A000000-0000-4000-8000-0000000000AB}.ini", DeviceText("upper"));
  WriteText(folder + "/{3a000000-0000-4000-8000-0000000000ab}.ini", DeviceText("lower"));
  TJournalScope journal;
  LoadDevices();
  EXPECT_EQ(NamesOf(Devices().Snapshot()), std::vector<std::string>{"upper"});
  auto entries = journal.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].Text.find("{3a000000-0000-4000-8000-0000000000ab}.ini"), std::string::npos);
}

TEST(DevicesList, SavingGoesOnPastADeviceThatCannotBeSaved) {
  TDevicesFolderScope scope;
  TFileDevice* first = AddDevice<TFileDevice>("first", "1");
  TFileDevice* blocked = AddDevice<TFileDevice>("blocked", "2");
  TFileDevice* last = AddDevice<TFileDevice>("last", "3");
  // A folder where the file should be: the rename into place fails.
  fs::create_directories(ConfigFile(*blocked) + "/x");
  // The failure is reported only after the remaining devices have been tried; the files checked
  // below would be missing for the later device if saving stopped here.
  EXPECT_THROW(SaveDevices(), std::runtime_error);
  EXPECT_TRUE(fs::is_regular_file(ConfigFile(*first)));
  EXPECT_TRUE(fs::is_regular_file(ConfigFile(*last)));
  EXPECT_EQ(TMemIniFile(ConfigFile(*last)).ReadString("Device", "Name", ""), "last");
}

TEST(DevicesList, Finders) {
  TDevicesFolderScope scope;
  TFileDevice* a = AddDevice<TFileDevice>("Склад", "100");
  TFileDevice* b = AddDevice<TFileDevice>("Цех", "200");
  // Same tech number as b, later in the list.
  AddDevice<TFileDevice>("Цех 2", "200");
  TParameter* parameter = b->Parameters()[0];
  TThreshold* threshold = b->Thresholds()[0];

  struct {
    const char* what;
    // Raw pointers are enough for the comparison: the list keeps the objects alive after the
    // finders' temporary references are gone.
    IGUIDAble* found;
    IGUIDAble* expected;
  } cases[] = {
      {"device by GUID", FindDevice(b->GUID()).get(), b},
      {"tech number", FindDeviceByTechNumber("200").get(), b},
      {"tech number with a blank", FindDeviceByTechNumber("200 ").get(), nullptr},
      {"tech number of another case", FindDeviceByTechNumber("abc").get(), nullptr},
      {"name and tech number", FindDeviceByNameAndTechNumber("Склад [100]").get(), a},
      {"name alone", FindDeviceByNameAndTechNumber("Склад").get(), nullptr},
      {"channel", FindChannel(a->Channels()[0]->GUID()).get(), a->Channels()[0].get()},
      {"parameter", FindParameter(parameter->GUID()).get(), parameter},
      {"threshold", FindThreshold(threshold->GUID()).get(), threshold},
      {"object: device", FindObject(a->GUID()).get(), a},
      {"object: channel", FindObject(b->Channels()[0]->GUID()).get(), b->Channels()[0].get()},
      {"object: parameter", FindObject(parameter->GUID()).get(), parameter},
      {"object: threshold", FindObject(threshold->GUID()).get(), threshold},
      {"object: unknown", FindObject(TGUID::NewGUID()).get(), nullptr},
      {"device: channel GUID", FindDevice(a->Channels()[0]->GUID()).get(), nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(c.found, c.expected) << c.what;
  // With the number ABC now in the list, abc still finds nothing: tech numbers are compared
  // exactly, blanks and case included.
  b->SetTechNumber("ABC");
  EXPECT_EQ(FindDeviceByTechNumber("abc"), nullptr);
  EXPECT_EQ(FindDeviceByTechNumber("ABC").get(), b);
}

// The finders answer from an index: it must follow every change of the list and of the keys,
// answer the first device in list order, and never keep a removed device alive.
TEST(DevicesList, FindersFollowTheListAndTheKeys) {
  TDevicesFolderScope scope;
  int before = TFileDevice::Alive.load();
  TFileDevice* a = AddDevice<TFileDevice>("a", "1");
  // The first lookup makes the index, so everything after it tests an index that already exists
  // and has to follow.
  ASSERT_EQ(FindDeviceByTechNumber("1").get(), a);
  TFileDevice* b = AddDevice<TFileDevice>("b", "2");
  EXPECT_EQ(FindDeviceByTechNumber("2").get(), b) << "added after the index was made";
  TFileDevice* c = AddDevice<TFileDevice>("c", "2");
  EXPECT_EQ(FindDeviceByTechNumber("2").get(), b) << "the first in list order";
  // Once b gives up the number, the later device c becomes the first with "2": the index must not
  // lose a device that was hidden behind another.
  b->SetTechNumber("3");
  EXPECT_EQ(FindDeviceByTechNumber("2").get(), c);
  EXPECT_EQ(FindDeviceByTechNumber("3").get(), b);
  const TGUID old = a->GUID(), renewed = TGUID::NewGUID();
  a->SetGUID(renewed);
  EXPECT_EQ(FindDevice(old), nullptr);
  EXPECT_EQ(FindDevice(renewed).get(), a);
  // Takes the device off the list and drops the returned reference, which frees it; c must not be
  // used from here on.
  Devices().Extract(c).reset();
  EXPECT_EQ(FindDeviceByTechNumber("2"), nullptr);
  // Three devices were added and one is gone. A third one alive would mean that the index holds a
  // reference.
  EXPECT_EQ(TFileDevice::Alive.load(), before + 2) << "the index holds no device";
  Devices().Clear();
  EXPECT_EQ(FindDevice(renewed), nullptr);
  EXPECT_EQ(FindDeviceByTechNumber("3"), nullptr);
}

TEST(DevicesList, DevicesBeyondTheOpenFileLimit) {
  struct {
    size_t devices;
    // Three files per device and 64 for the program itself. With 93, 29 remain, which is enough
    // for nine devices; with 1024, 960 remain for 320. A limit below 64 must count every device as
    // failing, though the unsigned difference would wrap round.
    uint64_t limit;
    size_t failing;
  } cases[] = {
      {0, 10, 0},         // nothing to open
      {10, 94, 0},        // exactly enough: 10 * 3 + 64
      {10, 93, 1},        // one file short: the last device
      {10, 10, 10},       // not even the program's own files fit
      {1000, 1024, 680},  // the soft limit a service gets: 320 fit
  };
  for (const auto& c : cases)
    EXPECT_EQ(DevicesBeyondOpenFileLimit(c.devices, c.limit), c.failing) << c.devices << " devices, limit " << c.limit;
}

// Clearing the list (as a stop does) closes the databases side by side, each file left holding
// all its rows by itself: a copy of it alone reads them all. Alone on the files the last close
// leaves the log empty; while another program keeps them open too the rows are in the file all
// the same.
TEST(DevicesList, ClearingLeavesEveryDatabaseFileHoldingItsRows) {
  for (bool keptOpen : {false, true}) {
    SCOPED_TRACE(keptOpen ? "kept open by another program" : "alone");
    TDevicesFolderScope scope;
    std::vector<std::string> files;
    // Declared after the folder scope, so these connections are closed before the folder goes
    // away.
    std::vector<std::unique_ptr<TSQLiteConnection>> others;
    for (int d = 0; d < 40; ++d) {
      TFileDevice* device = AddDevice<TFileDevice>("d" + std::to_string(d), std::to_string(d));
      device->TDevice::InitializeDatabase();  // the real database, not the file device's stand-in
      TParameter& parameter = *device->Parameters()[0];
      // Gathers the 25 rows in one transaction, which spares a commit for each row; without the
      // commit below they would not be kept.
      TSQLiteTransaction rows(*device->FDConnection());
      for (int r = 0; r < 25; ++r)
        WriteToDatabaseDownload(*device, 1717243200000 + r * 1000, {MeasureFieldData(parameter, 20.0 + r)},
                                TDevice::TDataSource::dsAutomaticStatistic);
      rows.Commit();
      files.push_back(DatabaseFile(*device));
      if (keptOpen) {
        // A second connection to the same file means that the device's own close is not the last
        // one, the case in which SQLite does not clear the log by itself.
        others.push_back(std::make_unique<TSQLiteConnection>(files.back()));
        others.back()->Open();
      }
    }
    // The other connections are still open at this point, so the rows must reach the main file in
    // spite of them.
    Devices().Clear();
    for (const std::string& file : files) {
      const std::string copy = file + ".copy";
      // Copies the main file without its log, so rows that existed only in the log would be
      // missing from the count.
      fs::copy_file(file, copy);
      EXPECT_EQ(Sqlite3(copy, "SELECT COUNT(*) FROM STATISTIC;"), "25") << file;
      // Checked only when the device was alone: with another connection open, the log may rightly
      // still hold frames.
      if (!keptOpen) {
        EXPECT_TRUE(test::LogHoldsNoFrames(file)) << file;
      }
    }
  }
}

// Many device files, some of them big, are read ahead by helper threads and the loading thread
// and made into devices in their names' order; a file that fails is journalled at its place.
TEST(DevicesList, ManyFilesAreReadAheadAndMadeInTheirOrder) {
  TDevicesFolderScope scope;
  const std::string folder = scope.DevicesFolder();
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) {
    const std::string name = Format("%03d", i);
    std::string text = DeviceText(name, i == 57 ? "garbage" : "ok");
    // A few files are bigger than the room of the reading ahead.
    if (i % 30 == 3) text += "[Notes]\n" + std::string(17u << 19, 'n') + "\n";
    // The number is padded to the full twelve digits, so the order of the names is the order of
    // the numbers.
    WriteText(folder + Format("/{40000000-0000-4000-8000-%012d}.ini", i), text);
    if (i != 57) names.push_back(name);
  }
  TJournalScope journal;
  LoadDevices();
  EXPECT_EQ(NamesOf(Devices().Snapshot()), names);
  ASSERT_EQ(journal.Entries().size(), 1u);
  // A single failure in the middle neither shifts nor drops its neighbours; its entry carries the
  // GUID of the file with number 57.
  EXPECT_EQ(journal.Entries()[0].Source, "{40000000-0000-4000-8000-000000000057}");
}

TEST(DevicesList, FoundObjectsOutliveTheirRemovalFromTheList) {
  TDevicesFolderScope scope;
  int before = TFileDevice::Alive.load();
  TFileDevice* device = AddDevice<TFileDevice>("removed", "1");
  // The reference to a parameter or threshold shares ownership of the whole device, since the
  // children belong to it.
  std::shared_ptr<TParameter> parameter = FindParameter(device->Parameters()[0]->GUID());
  std::shared_ptr<IGUIDAble> threshold = FindObject(device->Thresholds()[0]->GUID());
  ASSERT_NE(parameter, nullptr);

  TDeviceRef taken = Devices().Extract(device);
  ASSERT_EQ(taken.get(), device);
  taken.reset();
  // The raw pointer may still be used here only because the two holders keep the device alive.
  EXPECT_EQ(FindDevice(device->GUID()), nullptr);
  // The holders keep the device and its children alive.
  EXPECT_EQ(TFileDevice::Alive.load(), before + 1);
  EXPECT_EQ(parameter->OwnerDevice(), device);
  EXPECT_EQ(parameter->Name(), parameter->Name());
  parameter.reset();
  EXPECT_EQ(TFileDevice::Alive.load(), before + 1);
  // The last holder goes, and the device goes with it.
  threshold.reset();
  EXPECT_EQ(TFileDevice::Alive.load(), before);
}

TEST(DevicesList, ReadersOnOtherThreadsWhileTheMainThreadChangesTheList) {
  TDevicesFolderScope scope;
  std::vector<TGUID> guids;
  for (int i = 0; i < 8; ++i)
    guids.push_back(AddDevice<TFileDevice>("d" + std::to_string(i), std::to_string(i))->GUID());
  // Both are atomic because the readers and the main thread use them at the same time.
  std::atomic<bool> stop{false};
  std::atomic<long> seen{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop.load()) {
        // The snapshot holds references, so a device taken off the list during the loop stays
        // valid. The lookup may then miss it, which is allowed and simply not counted.
        for (const TDeviceRef& d : Devices().Snapshot())
          for (TParameter* p : d->Parameters())
            if (auto found = FindObject(p->GUID())) seen += found->GetGUID() == p->GUID() ? 1 : 0;
        if (auto d = FindDeviceByTechNumber("3")) seen += d->Name().size() > 0 ? 1 : 0;
      }
    });
  // Changes go on until the readers have done plenty of lookups meanwhile.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // At least 300 rounds; after that the loop goes on until 2000 lookups have succeeded or the
  // minute is over, so slow readers get time but cannot hang the test.
  for (int round = 0; round < 300 || (seen.load() < 2000 && std::chrono::steady_clock::now() < deadline); ++round) {
    TDeviceRef device = FindDevice(guids[round % guids.size()]);
    if (device) {
      Devices().Extract(device.get());
      device.reset();
      // The replacement takes the same slot and the same tech number, round % 8, so the list stays
      // at eight devices and number 3 keeps coming back for the readers.
      guids[round % guids.size()] = AddDevice<TFileDevice>(Format("r%d", round), std::to_string(round % 8))->GUID();
    }
  }
  // The readers must have ended before the scope and the local variables they use are destroyed.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(Devices().Count(), 8u);
  EXPECT_GE(seen.load(), 2000);
}

// ---- Polling control ----

struct TChain {
  // Borrowed pointers: the list owns the devices.
  TDataSourceDevice* Modem;
  TFileDevice* Client;
  TFileDevice* Other;
};

// Builds a source, a client that reads through it under number 5, and a device with no link to
// either. The period of an hour keeps repeated polls out of the tests.
TChain MakeChain() {
  TChain chain;
  chain.Modem = AddDevice<TDataSourceDevice>("modem", "m");
  chain.Client = AddDevice<TFileDevice>("client", "c");
  chain.Client->SetCommunicationTerminal(std::make_shared<TFakeInternalTerminal>(chain.Modem->GUID(), 5));
  chain.Other = AddDevice<TFileDevice>("other", "o");
  for (TDevice* d :
       {static_cast<TDevice*>(chain.Modem), static_cast<TDevice*>(chain.Client), static_cast<TDevice*>(chain.Other)})
    d->SetPollPeriod(3600000);
  return chain;
}

TEST(PollingControl, ClientStartsItsDataSourceFirstAndStopsWithIt) {
  TDevicesFolderScope scope;
  TMinimalPollingPool pool;
  TChain chain = MakeChain();
  EXPECT_EQ(FindDataSourceClient(*chain.Modem, 5).get(), chain.Client);
  // A client is found by the source together with its number: the same modem with 6 has none.
  EXPECT_EQ(FindDataSourceClient(*chain.Modem, 6), nullptr);
  EXPECT_EQ(NamesOf(DataSourceClients(*chain.Modem)), std::vector<std::string>{"client"});

  chain.Client->StartPolling();
  EXPECT_EQ(pool.AttachOrder(), (std::vector<std::string>{"modem", "client"}));
  EXPECT_TRUE(chain.Modem->IsExchangeUp());
  EXPECT_TRUE(chain.Client->IsExchangeUp());
  // Starting again does not add the device twice.
  chain.Client->StartPolling();
  // Two held devices, the modem and the client, although the client was started twice.
  EXPECT_EQ(pool.Held().size(), 2u);

  // The stop runs the other way round: the client goes first, so that it is not left polling
  // through a source that has already stopped.
  chain.Modem->StopPolling();
  EXPECT_EQ(pool.DetachOrder(), (std::vector<std::string>{"client", "modem"}));
  EXPECT_FALSE(chain.Client->IsExchangeUp());
  EXPECT_TRUE(pool.Held().empty());

  // Stopping a client leaves its source running.
  chain.Client->StartPolling();
  chain.Client->StopPolling();
  EXPECT_TRUE(chain.Modem->IsExchangeUp());
  EXPECT_FALSE(chain.Client->IsExchangeUp());
}

TEST(PollingControl, BrokenChainsStartWhatTheyCan) {
  TDevicesFolderScope scope;
  TMinimalPollingPool pool;
  TFileDevice* orphan = AddDevice<TFileDevice>("orphan", "1");
  // The source's GUID is new and belongs to no device; the orphan is started all the same.
  orphan->SetCommunicationTerminal(std::make_shared<TFakeInternalTerminal>(TGUID::NewGUID(), 1));
  TDataSourceDevice* a = AddDevice<TDataSourceDevice>("a", "2");
  TDataSourceDevice* b = AddDevice<TDataSourceDevice>("b", "3");
  a->SetCommunicationTerminal(std::make_shared<TFakeInternalTerminal>(b->GUID(), 1));
  b->SetCommunicationTerminal(std::make_shared<TFakeInternalTerminal>(a->GUID(), 1));
  TDataSourceDevice* self = AddDevice<TDataSourceDevice>("self", "4");
  self->SetCommunicationTerminal(std::make_shared<TFakeInternalTerminal>(self->GUID(), 1));

  orphan->StartPolling();
  // Each of the two is the other's source. Starting a asks for b first, b asks for a, which is
  // already being started, so b is attached and then a; the recursion ends there.
  a->StartPolling();
  self->StartPolling();
  EXPECT_EQ(pool.AttachOrder(), (std::vector<std::string>{"orphan", "b", "a", "self"}));
  // The loop ends here too: b is stopped as a client of a, then a itself, and no device is
  // detached twice.
  a->StopPolling();
  self->StopPolling();
  EXPECT_EQ(pool.DetachOrder(), (std::vector<std::string>{"b", "a", "self"}));
}

TEST(PollingControl, AutostartStartsActiveAutostartDevicesInListOrder) {
  TDevicesFolderScope scope;
  TMinimalPollingPool pool;
  struct {
    const char* name;
    bool autostart;
    bool active;
  } devices[] = {{"both", true, true}, {"inactive", true, false}, {"manual", false, true}, {"second", true, true}};
  for (const auto& d : devices) {
    TFileDevice* device = AddDevice<TFileDevice>(d.name, d.name);
    device->SetPollPeriod(3600000);
    device->SetAutostart(d.autostart);
    device->SetActive(d.active);
  }
  // Both flags are needed: "inactive" and "manual" lack one each and are passed over.
  StartAutostartDevices();
  EXPECT_EQ(pool.AttachOrder(), (std::vector<std::string>{"both", "second"}));
}

// Notes whether it was still polled when its own part of the object was taken apart.
class TWatchedDevice : public TFileDevice {
 public:
  ~TWatchedDevice() override { PolledWhenDestroyed = IsExchangeUp() ? 1 : 0; }
  // -1 means not destroyed yet, 0 destroyed after polling had ended, 1 destroyed while still
  // polled.
  static inline std::atomic<int> PolledWhenDestroyed{-1};
};

TEST(PollingControl, PolledOnItsThreadAndStoppedByTheDeleterBeforeItsClassIsTakenApart) {
  TDevicesFolderScope scope;
  TMinimalPollingPool pool;
  TWatchedDevice* device = AddDevice<TWatchedDevice>("polled", "1");
  device->SetPollPeriod(3600000);
  int reads = TFileDevice::Reads.load();
  device->StartPolling();
  // The poll runs on a thread of the pool, so the test waits for its event; the limit of a minute
  // turns a missing poll into a failure instead of a hang.
  ASSERT_EQ(device->FirstPollEvent().WaitFor(std::chrono::seconds(60)), TWaitResult::wrSignaled);
  EXPECT_GT(TFileDevice::Reads.load(), reads);
  EXPECT_NE(device->LastPoll(), 0);

  // The list's reference frees it through the deleter, which stops polling before any
  // destructor runs; the base destructor's own detach would come too late for the class.
  TWatchedDevice::PolledWhenDestroyed = -1;
  Devices().Extract(device).reset();
  EXPECT_EQ(TWatchedDevice::PolledWhenDestroyed.load(), 0);
  EXPECT_TRUE(pool.Held().empty());
  EXPECT_EQ(pool.DetachOrder(), std::vector<std::string>{"polled"});
}

TEST(PollingControl, TheListTakesOnlyDevicesThatStopBeforeTheyAreFreed) {
  TDevicesFolderScope scope;
  // A plain shared pointer would free the device with an ordinary delete, without stopping its
  // polling first, so the list refuses it and stays empty. MakeDeviceRef supplies the deleter that
  // the list asks for.
  EXPECT_THROW(Devices().Add(std::make_shared<TFileDevice>()), std::invalid_argument);
  EXPECT_EQ(Devices().Count(), 0u);
  EXPECT_NO_THROW(Devices().Add(MakeDeviceRef(std::make_unique<TFileDevice>())));
  EXPECT_EQ(Devices().Count(), 1u);
}

TEST(PollingControl, StartingWithoutAPoolIsRefused) {
  TDevicesFolderScope scope;
  TFileDevice* device = AddDevice<TFileDevice>("nowhere", "1");
  // No pool is created in this test. Starting reports that as a logic error, while stopping a
  // device that is not polled does nothing harmful and may be called freely.
  EXPECT_THROW(device->StartPolling(), std::logic_error);
  EXPECT_NO_THROW(device->StopPolling());
}

}  // namespace
}  // namespace km::test
