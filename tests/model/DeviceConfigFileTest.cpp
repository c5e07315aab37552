/*
 * Exercises the path from INI text to a device object and back: loading from memory or from a
 * file, saving, and the journal entries written on the way. A device's identity travels in the
 * file name, while its class and settings travel in the contents, so tests about identity pass a
 * name to IniOf or write a real file. A scope object at the top of a test supplies the devices
 * folder or the journal it inspects and has to exist before the load or save. Expectations are
 * exact, down to the order of keys and the bytes of a saved file.
 */
#include "DeviceFileTestSupport.h"

#include "model/DoubleThresholdUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/IntegerThresholdUnit.h"
#include "model/ScheduleUnit.h"
#include "model/DeviceConfigFileUnit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace km::test {
namespace {

namespace fs = std::filesystem;

// The store's identifier joined with ".ini" is the name of its fixture file, and later tests build
// the path that way. The modem's also appears inside the client's configuration, as the source of
// its terminal.
const TGUID kStoreGUID = StringToGUID("{0F8A2C41-6B1D-4E7A-9C3B-5D2E8F1A4B60}");
const TGUID kModemGUID = StringToGUID("{7E2F4A6B-8C9D-4E0F-A1B2-C3D4E5F60718}");
const TGUID kClientGUID = StringToGUID("{B4C5D6E7-F809-4A1B-8C2D-3E4F5A6B7C8D}");

// The name is attached after the text, and false keeps Rename from reloading, so the contents stay
// those of aText and the path need not exist. An empty aFileName leaves the object without a name,
// which is a case of its own for identity.
TMemIniFile IniOf(const std::string& aText, const std::string& aFileName = "") {
  TMemIniFile ini;
  ini.SetStrings(aText);
  if (!aFileName.empty()) ini.Rename(aFileName, false);
  return ini;
}

// Values are checked between loading and saving because equal bytes alone would not show that the
// settings had reached the right members.
TEST(DeviceConfigFile, FixtureFolderLoadsAndSavesBackUnchanged) {
  TDevicesFolderScope scope;
  scope.CopyFixtures(kFixtures);
  LoadDevices();
  ASSERT_EQ(Devices().Count(), 4u);

  TDeviceRef store = FindDevice(kStoreGUID);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->Name(), "Склад №1");
  EXPECT_EQ(store->PollPeriod(), 10000);
  EXPECT_EQ(store->WriteStatisticPattern(), TDevice::TWriteStatisticPattern::wspEveryX);
  EXPECT_TRUE(store->DataExportMQTT());
  EXPECT_EQ(store->DataExportMQTTQoS(), 2);
  // A dynamic_cast to a reference throws std::bad_cast when the object has another class, so these
  // lines also check which class the loader created, not just the value it holds.
  EXPECT_EQ(dynamic_cast<TFakeTerminal&>(*store->CommunicationTerminal()).Host, "192.168.10.20");
  ASSERT_EQ(store->Channels().size(), 2u);
  ASSERT_EQ(store->Parameters().size(), 3u);
  // The size is asserted first because the lines below index into the list. Its order matters too:
  // position 0 has to be a double threshold and position 2 an integer one.
  ASSERT_EQ(store->Thresholds().size(), 3u);
  EXPECT_DOUBLE_EQ(dynamic_cast<TDoubleThreshold&>(*store->Thresholds()[0]).Value(), 12.5);
  EXPECT_EQ(dynamic_cast<TIntegerThreshold&>(*store->Thresholds()[2]).Value(), 1000);
  ASSERT_EQ(store->Notifications().size(), 1u);
  EXPECT_EQ(dynamic_cast<TFileNotificationRule&>(*store->Notifications()[0]).Text, "дежурному");
  EXPECT_EQ(dynamic_cast<TFileDevice&>(*store).Extra, "first");

  TDeviceRef modem = FindDevice(kModemGUID);
  ASSERT_NE(modem, nullptr);
  EXPECT_NE(dynamic_cast<TDataSourceDevice*>(modem.get()), nullptr);
  ASSERT_EQ(modem->WriteStatisticSchedule().size(), 2u);
  EXPECT_EQ(modem->WriteStatisticSchedule()[1]->MonthDay, LastDayOfMonth);

  TDeviceRef client = FindDevice(kClientGUID);
  ASSERT_NE(client, nullptr);
  // The link between the two devices is held as an identifier, so it can be compared without the
  // modem object itself.
  EXPECT_EQ(dynamic_cast<TFakeInternalTerminal&>(*client->CommunicationTerminal()).Source, kModemGUID);

  SaveDevices();
  // The loop runs over the fixtures, so a file that was not saved back under its own name fails
  // here as well as one whose bytes differ.
  for (const auto& entry : fs::directory_iterator(kFixtures)) {
    std::string saved = ReadWholeFile((fs::path(scope.DevicesFolder()) / entry.path().filename()).string());
    EXPECT_EQ(saved, ReadWholeFile(entry.path().string())) << entry.path().filename();
  }
}

// WriteStatisticPeriod wins when present. Without it the period is the poll period times
// WriteStatisticPatternEveryXValue, as in 10000 * 6 = 60000. The last case also fixes the order of
// steps: the product uses the poll period as read, before it is limited to 86399000, since
// 86399000 * 2 would fit and replace 1234.
TEST(DeviceConfigFile, WritePeriodFromTheKeyOrTheLegacyCountOfPolls) {
  struct {
    const char* keys;    // [Device] keys of the file
    int64_t current;     // the device's write period before loading
    int64_t pollPeriod;  // the device's poll period before loading
    int64_t expected;
  } cases[] = {
      {"PollPeriod=10000\nWriteStatisticPatternEveryXValue=6\n", 0, 0, 60000},
      // The poll period read from the same file counts, not the one before.
      {"PollPeriod=2000\nWriteStatisticPatternEveryXValue=3\n", 0, 5000, 6000},
      // Without a poll period in the file the device's own is used.
      {"WriteStatisticPatternEveryXValue=6\n", 0, 5000, 30000},
      {"PollPeriod=10000\nWriteStatisticPeriod=45000\nWriteStatisticPatternEveryXValue=6\n", 0, 0, 45000},
      // Neither key: the current value stays.
      {"PollPeriod=10000\n", 1234, 0, 1234},
      // A product that does not fit keeps the current value.
      {"PollPeriod=9223372036854775807\nWriteStatisticPatternEveryXValue=2\n", 1234, 0, 1234},
  };
  for (const auto& c : cases) {
    TFileDevice device;
    // Both values go in before loading, so a key absent from the file can be seen to fall back on
    // what the device already held.
    device.SetWriteStatisticPeriod(c.current);
    device.SetPollPeriod(c.pollPeriod);
    device.LoadDevice(IniOf(std::string("[Device]\n") + c.keys));
    EXPECT_EQ(device.WriteStatisticPeriod(), c.expected) << c.keys;
  }
}

TEST(DeviceConfigFile, MissingAndMalformedKeysKeepCurrentValues) {
  // The values set here differ from what a reset would probably leave, so a key that is skipped
  // can be told apart from one that overwrites the member with a default.
  TFileDevice device;
  device.SetPollPeriod(15000);
  device.SetName("before");
  device.SetActive(true);
  device.SetAutostart(true);
  device.SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspBySchedule);
  // A file of a class that is not pollable has no PollPeriod; "yes" is no Boolean, "2" is true;
  // an ordinal outside the enumeration keeps the pattern.
  device.LoadDevice(
      IniOf("[Device]\nName=after\nActive=yes\nAutostart=0\nWriteStatistic=2\n"
            "WriteStatisticPattern=7\nDataExportMQTTQoS=x\n"));
  EXPECT_EQ(device.Name(), "after");
  EXPECT_EQ(device.PollPeriod(), 15000);
  EXPECT_TRUE(device.Active());
  EXPECT_FALSE(device.Autostart());
  EXPECT_TRUE(device.WriteStatistic());
  EXPECT_EQ(device.WriteStatisticPattern(), TDevice::TWriteStatisticPattern::wspBySchedule);
  // The MQTT level was not set above, so the 0 kept after the malformed "x" is the value a new
  // device starts with.
  EXPECT_EQ(device.DataExportMQTTQoS(), 0);
}

TEST(DeviceConfigFile, IdentityComesFromTheFileName) {
  const std::string guid = "{0F8A2C41-6B1D-4E7A-9C3B-5D2E8F1A4B60}";
  struct {
    std::string fileName;
    // True when the whole name before ".ini" is an identifier, in either letter case. With an
    // extra ".bak", an ordinary name or no name at all, the device gets a newly generated
    // identifier instead.
    bool keepsNameGUID;
  } cases[] = {
      {"/some/folder/" + guid + ".ini", true},
      {"/some/folder/{0f8a2c41-6b1d-4e7a-9c3b-5d2e8f1a4b60}.ini", true},
      {"/some/folder/device.ini", false},
      {"/some/folder/" + guid + ".ini.bak", false},
      {"", false},
  };
  for (const auto& c : cases) {
    TFileDevice device;
    // A new device already has an identifier. It is remembered to show that loading without a
    // usable name replaces it rather than leaving it.
    TGUID before = device.GUID();
    // A GUID key in the file never decides the identity.
    device.LoadDevice(IniOf("[Device]\nGUID={11111111-1111-4111-8111-111111111111}\n", c.fileName));
    if (c.keepsNameGUID) {
      EXPECT_EQ(device.GUID(), kStoreGUID) << c.fileName;
    } else {
      EXPECT_FALSE(device.GUID().IsEmpty());
      EXPECT_NE(device.GUID(), before) << c.fileName;
      EXPECT_NE(device.GUID(), StringToGUID("{11111111-1111-4111-8111-111111111111}"));
    }
  }
}

// A section of an unknown class still counts as present, so numbering goes on past it:
// Channel0_Parameter0 is dropped and Channel0_Parameter1 is read. A missing number ends the
// search, so without Channel1 the section Channel2 is not reached.
TEST(DeviceConfigFile, NumberedSectionsStopAtTheFirstGapAndSkipUnknownClasses) {
  TFileDevice device;
  device.LoadDevice(
      IniOf("[Device]\n"
            "[Channel0]\nName=first\n"
            "[Channel0_Parameter0]\nIdentifier={00000000-0000-0000-0000-00000000BAD0}\nName=unknown kind\n"
            "[Channel0_Parameter1]\nIdentifier={B2461D2E-9C0B-4DF7-A53D-26F2CE6D1A42}\nName=known\n"
            "[Channel0_Parameter1_Threshold0]\nValue=12,5\n"
            "[Channel0_Parameter1_Threshold1]\nValue=12.5\n"
            "[Channel2]\nName=after a gap\n"
            "[Notification0]\nIdentifier={00000000-0000-0000-0000-00000000BAD1}\n"
            "[Notification1]\nIdentifier={5D1E0C3A-7B42-4C61-9F0E-2A8B6C4D1E21}\nText=second\n"
            "[Notification3]\nIdentifier={5D1E0C3A-7B42-4C61-9F0E-2A8B6C4D1E21}\nText=after a gap\n"));
  ASSERT_EQ(device.Channels().size(), 1u);
  EXPECT_EQ(device.Channels()[0]->Name(), "first");
  ASSERT_EQ(device.Parameters().size(), 1u);
  EXPECT_EQ(device.Parameters()[0]->Name(), "known");
  ASSERT_EQ(device.Thresholds().size(), 2u);
  // The two sections spell the value as "12,5" and "12.5". Both must give 12.5, so a decimal comma
  // in a file is accepted like a point.
  for (TThreshold* threshold : device.Thresholds())
    EXPECT_DOUBLE_EQ(dynamic_cast<TDoubleThreshold&>(*threshold).Value(), 12.5);
  // Notification0 is skipped for its class and Notification3 lies behind the missing
  // Notification2, which leaves Notification1 alone, now at index 0.
  ASSERT_EQ(device.Notifications().size(), 1u);
  EXPECT_EQ(dynamic_cast<TFileNotificationRule&>(*device.Notifications()[0]).Text, "second");
  EXPECT_EQ(device.Notifications()[0]->Owner(), &device);
}

TEST(DeviceConfigFile, SaveWritesOnlyWhatTheClassHas) {
  struct {
    std::function<std::unique_ptr<TDevice>()> make;
    // Compared as a whole list, so the order of the keys counts as well as their presence.
    std::vector<std::string> deviceKeys;
  } cases[] = {
      {[] { return std::make_unique<TFileDevice>(); },
       {"Identifier", "Name", "TechNumber", "PollPeriod", "WriteStatistic", "WriteStatisticPattern",
        "WriteStatisticPeriod", "WriteStatisticScheduleActive0", "WriteStatisticSchedulePeriodicity0",
        "WriteStatisticScheduleWeekDay0", "WriteStatisticScheduleMonthDay0", "WriteStatisticScheduleDayTime0",
        "Autostart", "Active", "DataExportMQTT", "DataExportMQTTQoS"}},
      {[] { return std::make_unique<TPassiveDevice>(); },
       {"Identifier", "Name", "TechNumber", "Autostart", "Active", "DataExportMQTT", "DataExportMQTTQoS"}},
  };
  for (auto& c : cases) {
    auto device = c.make();
    // Both classes receive a schedule. The first writes it under keys ending in its index, 0,
    // while the passive one must leave it out although the object holds it.
    device->WriteStatisticSchedule().push_back(std::make_unique<TSchedule>());
    TMemIniFile ini = IniOf("[Stale]\nKey=1\n");
    device->SaveDevice(ini);
    EXPECT_EQ(ini.ReadSection("Device"), c.deviceKeys);
    // No terminal: no terminal section; every save starts from an empty file.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Device", "FileDevice"}));
    // The Identifier key names the type of the device, from which a later load picks the class.
    // The device's own identifier is not what is stored here.
    EXPECT_EQ(ini.ReadGUID("Device", "Identifier", {}), device->DeviceType().Identifier);
  }
}

TEST(DeviceConfigFile, OwnFileIsRewrittenWhole) {
  TDevicesFolderScope scope;
  TFileDevice device;
  device.SetName("Ларь");
  std::string file = ConfigFile(device);
  EXPECT_EQ(fs::path(file).parent_path(), fs::path(scope.DevicesFolder()));
  EXPECT_EQ(fs::path(file).filename(), device.GUID().ToString() + ".ini");
  {
    // The inner braces close the stream before SaveDevice, so the leftover section is on disk by
    // the time the file is rewritten.
    std::ofstream stale(file, std::ios::binary);
    stale << "[Leftover]\nKey=1\n";
  }
  SaveDevice(device);
  TMemIniFile back(file);
  EXPECT_FALSE(back.SectionExists("Leftover"));
  EXPECT_EQ(back.ReadString("Device", "Name", ""), "Ларь");

  // Loading by path closes the circle: the identifier comes back from the file name that
  // ConfigFile built, and the name from the contents.
  auto loaded = LoadDevice(file);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GUID(), device.GUID());
  EXPECT_EQ(loaded->Name(), "Ларь");
}

TEST(DeviceConfigFile, FilesOfNoKnownClassYieldNoDeviceAndStayUntouched) {
  TDevicesFolderScope scope;
  const char* texts[] = {
      "[Device]\nName=no identifier\n",
      "[Device]\nIdentifier=not a guid\n",
      "[Device]\nIdentifier={00000000-0000-0000-0000-000000000000}\n",
      "[Device]\nIdentifier={0BADC0DE-0000-4000-8000-000000000000}\n",
      "",
  };
  for (const char* text : texts) {
    // The file name is a valid identifier, so a null result can come from the contents alone.
    std::string file = scope.DevicesFolder() + "/" + TGUID::NewGUID().ToString() + ".ini";
    {
      std::ofstream out(file, std::ios::binary);
      out << text;
    }
    // Taken after the stream has closed. Together with the text comparison it shows that a
    // rejected file is not even rewritten with the same bytes.
    auto before = fs::last_write_time(file);
    EXPECT_EQ(LoadDevice(file), nullptr) << text;
    EXPECT_EQ(ReadWholeFile(file), text);
    EXPECT_EQ(fs::last_write_time(file), before);
  }
  // A missing file is a different outcome from an unrecognised one: it throws, where the texts
  // above give a null device.
  EXPECT_THROW(LoadDevice(scope.DevicesFolder() + "/" + TGUID::NewGUID().ToString() + ".ini"), std::runtime_error);
}

TEST(DeviceConfigFile, CopyUnderAnotherNameIsAnotherDevice) {
  TDevicesFolderScope scope;
  std::string copy = scope.DevicesFolder() + "/copy of device.ini";
  fs::copy_file(kFixtures + "/" + kStoreGUID.ToString() + ".ini", copy);
  // The name "copy of device" holds no identifier, so each load makes up a new one. Two loads of
  // the same file therefore differ from each other as well as from the store.
  auto first = LoadDevice(copy);
  auto second = LoadDevice(copy);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->GUID(), kStoreGUID);
  EXPECT_NE(first->GUID(), second->GUID());
  EXPECT_EQ(first->Name(), "Склад №1");
}

TEST(DeviceConfigFile, DatabaseThatCannotOpenIsJournalledAndTheDeviceStillLoads) {
  TDevicesFolderScope scope;
  TJournalScope journal;
  // Set on the class because LoadDevice creates the object itself, leaving no instance to prepare
  // beforehand.
  TFileDevice::DatabaseFailure = "disk I/O error";
  auto device = LoadDevice(kFixtures + "/" + kStoreGUID.ToString() + ".ini");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Name(), "Склад №1");
  auto entries = journal.Entries();
  ASSERT_EQ(entries.size(), 1u);
  // A database failure is journalled with severity 2, above the 1 used for a limited poll period,
  // and its source is the device's identifier as text.
  EXPECT_EQ(entries[0].Severity, 2);
  EXPECT_EQ(entries[0].Source, kStoreGUID.ToString());
  EXPECT_NE(entries[0].Text.find("\"Склад №1\""), std::string::npos) << entries[0].Text;
  EXPECT_NE(entries[0].Text.find("disk I/O error"), std::string::npos) << entries[0].Text;
}

// A hand-edited file may hold a period the settings never give: none or a negative one polled
// without a pause, a huge one never. Such a value takes the nearest end of the settings' range
// (1 s .. 23:59:59; not a number: the shortest) and is journalled once as a warning.
TEST(DeviceConfigFile, PollPeriodOutsideTheSettingsRangeIsClampedWithOneWarning) {
  // The upper end is 23:59:59 in milliseconds: (23 * 3600 + 59 * 60 + 59) * 1000 = 86399000. Both
  // ends, 1000 and 86399000, are themselves valid and give no warning, while 999 and 86400000 fall
  // outside.
  struct {
    const char* value;
    int64_t expected;
    bool warned;
  } cases[] = {
      {"0", 1000, true},
      {"-5", 1000, true},
      {"999", 1000, true},
      {"abc", 1000, true},
      {"", 1000, true},
      {"86400000", 86'399'000, true},
      {"9223372036854775807", 86'399'000, true},
      {"1000", 1000, false},
      {"86399000", 86'399'000, false},
      {"10000", 10000, false},
  };
  for (const auto& c : cases) {
    TDevicesFolderScope scope;  // a journal of the case's own
    TJournalScope journal;
    TFileDevice device;
    // The INI text has no Name key, so the name set here survives the load and can be looked for
    // in the warning.
    device.SetName("Склад");
    device.LoadDevice(IniOf(std::string("[Device]\nPollPeriod=") + c.value + "\n"));
    EXPECT_EQ(device.PollPeriod(), c.expected) << c.value;
    auto entries = journal.Entries();
    ASSERT_EQ(entries.size(), c.warned ? 1u : 0u) << c.value << ": " << (entries.empty() ? "" : entries.back().Text);
    if (!c.warned) continue;
    EXPECT_EQ(entries[0].Severity, 1) << c.value;
    EXPECT_NE(entries[0].Text.find("\"Склад\""), std::string::npos) << entries[0].Text;
    // The entry shows the text as it stood in the file and the value that replaced it, for example
    // "-5 → 1000". An unreadable value such as "abc" is quoted in the same way.
    EXPECT_NE(entries[0].Text.find(std::string(c.value) + " → " + std::to_string(c.expected)), std::string::npos)
        << entries[0].Text;
  }
  // A class that is not polled keeps whatever its file holds: it has no period to use.
  TDevicesFolderScope scope;
  TJournalScope journal;
  TPassiveDevice passive;
  passive.LoadDevice(IniOf("[Device]\nPollPeriod=0\n"));
  EXPECT_EQ(passive.PollPeriod(), 0);
  EXPECT_TRUE(journal.Entries().empty());
}

}  // namespace
}  // namespace km::test
