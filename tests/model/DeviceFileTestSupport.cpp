/*
 * Provides the test doubles behind the device-file and device-list tests. RegisterTestClasses ties
 * the device classes and the notification rule to their stored names, and the terminals are
 * recreated by the loader that InstallFakeTerminalLoader sets. Devices, rules and terminals then
 * pass their state through ini sections with matching save and load methods. The static members of
 * TFileDevice are shared by its derived classes too, so they act as counters and a failure switch
 * for the whole process. The two scopes set up and tear down the global journal and device list
 * around a test.
 */
#include "DeviceFileTestSupport.h"

#include "base/IniFilesClassHelperUnit.h"
#include "model/JournalUnit.h"
#include "base/SQLiteConnectionUnit.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace km::test {

const TGUID kFileDeviceIdentifier = StringToGUID("{5D1E0C3A-7B42-4C61-9F0E-2A8B6C4D1E01}");
const TGUID kPassiveDeviceIdentifier = StringToGUID("{5D1E0C3A-7B42-4C61-9F0E-2A8B6C4D1E02}");
const TGUID kDataSourceDeviceIdentifier = StringToGUID("{5D1E0C3A-7B42-4C61-9F0E-2A8B6C4D1E03}");
const TGUID kNotificationIdentifier = StringToGUID("{5D1E0C3A-7B42-4C61-9F0E-2A8B6C4D1E21}");

namespace {

TDeviceType TypeWith(const TGUID& aIdentifier) {
  TDeviceType type;
  type.Identifier = aIdentifier;
  return type;
}

}  // namespace

void RegisterTestClasses() {
  RegisterDeviceClass<TFileDevice>("TFileDevice");
  RegisterDeviceClass<TPassiveDevice>("TPassiveDevice");
  RegisterDeviceClass<TDataSourceDevice>("TDataSourceDevice");
  RegisterNotificationClass(
      {kNotificationIdentifier, "TFileNotificationRule", [](TDevice* aOwner) -> std::shared_ptr<TNotificationRule> {
         return std::make_shared<TFileNotificationRule>(aOwner);
       }});
}

std::atomic<int> TFileDevice::Alive{0};
std::atomic<int> TFileDevice::Reads{0};
std::string TFileDevice::DatabaseFailure;

// Base constructors run for derived objects as well, so a TPassiveDevice or TDataSourceDevice also
// counts in Alive.
TFileDevice::TFileDevice() { ++Alive; }
TFileDevice::~TFileDevice() { --Alive; }

bool TFileDevice::ReadDevice() {
  ++Reads;
  return true;
}

TDeviceType TFileDevice::DeviceType() const { return TypeWith(kFileDeviceIdentifier); }
TDeviceType TPassiveDevice::DeviceType() const { return TypeWith(kPassiveDeviceIdentifier); }
TDeviceType TDataSourceDevice::DeviceType() const { return TypeWith(kDataSourceDeviceIdentifier); }

void TFileDevice::SaveDevice(TMemIniFile& aMemIniFile) const {
  TDevice::SaveDevice(aMemIniFile);
  aMemIniFile.WriteString("FileDevice", "Extra", Extra);
}

// Base settings and Extra are already taken over when a bad Health throws, so a failed load leaves
// the object partly changed. A missing Health reads as "ok" and passes; Health=broken throws
// "unusable settings: broken".
void TFileDevice::LoadDevice(const TMemIniFile& aMemIniFile) {
  TDevice::LoadDevice(aMemIniFile);
  Extra = aMemIniFile.ReadString("FileDevice", "Extra", Extra);
  std::string health = aMemIniFile.ReadString("FileDevice", "Health", "ok");
  if (health != "ok") throw std::runtime_error("unusable settings: " + health);
}

void TFileDevice::InitializeDatabase() {
  if (!DatabaseFailure.empty()) throw std::runtime_error(DatabaseFailure);
}

TGUID TFileNotificationRule::Identifier() const { return kNotificationIdentifier; }

void TFileNotificationRule::SaveNotification(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  aMemIniFile.WriteGUID(aSection, "Identifier", Identifier());
  aMemIniFile.WriteBool(aSection, "Active", Active());
  aMemIniFile.WriteString(aSection, "Text", Text);
}

void TFileNotificationRule::LoadNotification(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  // The current value serves as the default, so a missing key leaves the property as it was.
  SetActive(aMemIniFile.ReadBool(aSection, "Active", Active()));
  Text = aMemIniFile.ReadString(aSection, "Text", Text);
}

// Copies Text alone, not Active; a source of another rule class changes nothing.
void TFileNotificationRule::Assign(const TNotificationRule& aSource) {
  if (const auto* source = dynamic_cast<const TFileNotificationRule*>(&aSource)) Text = source->Text;
}

void TFakeTerminal::Save(TMemIniFile& aIniFile, const std::string& aSection) const {
  // Erasing first drops keys that another terminal left in the section, such as a Host that this
  // class would not write.
  aIniFile.EraseSection(aSection);
  aIniFile.WriteString(aSection, "Terminal", ClassName);
  if (ClassName == "TFakeNetworkTerminal") aIniFile.WriteString(aSection, "Host", Host);
}

void TFakeTerminal::Load(const TMemIniFile& aIniFile, const std::string& aSection) {
  Host = aIniFile.ReadString(aSection, "Host", Host);
}

void TFakeInternalTerminal::Save(TMemIniFile& aIniFile, const std::string& aSection) const {
  // The base must save first: it erases the section, and would take DataSource and ClientAddress
  // with it if called last.
  TFakeTerminal::Save(aIniFile, aSection);
  aIniFile.WriteGUID(aSection, "DataSource", Source);
  aIniFile.WriteInteger(aSection, "ClientAddress", Address);
}

void TFakeInternalTerminal::Load(const TMemIniFile& aIniFile, const std::string& aSection) {
  TFakeTerminal::Load(aIniFile, aSection);
  Source = aIniFile.ReadGUID(aSection, "DataSource", Source);
  Address = aIniFile.ReadInteger(aSection, "ClientAddress", Address);
}

// An unknown or missing name yields a default TFakeTerminal, whose ClassName is
// "TCommunicationTerminal", so saving it again writes that name instead of the one read.
void InstallFakeTerminalLoader() {
  SetCommunicationTerminalLoader([](const TMemIniFile& aIniFile, const std::string& aSection) {
    std::string name = aIniFile.ReadString(aSection, "Terminal", "");
    std::shared_ptr<TFakeTerminal> terminal;
    if (name == "TFakeInternalTerminal")
      terminal = std::make_shared<TFakeInternalTerminal>();
    else if (name == "TFakeNetworkTerminal")
      terminal = std::make_shared<TFakeTerminal>(name);
    else
      terminal = std::make_shared<TFakeTerminal>();
    // Load is virtual, so an internal terminal also reads its data source and address here.
    terminal->Load(aIniFile, aSection);
    return ICommunicationTerminalRef(terminal);
  });
}

TJournalScope::TJournalScope() {
  Journal = std::make_unique<TJournal>();
  Journal->InitializeJournal();
}

TJournalScope::~TJournalScope() { Journal.reset(); }

std::vector<TJournalScope::TEntry> TJournalScope::Entries() const {
  // A timeout marks the test as failed but does not stop it; the rows written so far are still
  // returned.
  EXPECT_TRUE(Journal->WaitUntilWritten(std::chrono::seconds(60)));
  TSQLiteConnection connection(TJournal::DatabaseFile());
  connection.Open();
  std::vector<TEntry> entries;
  for (const auto& row : connection.Query("SELECT [Severity], [Source], [Text] FROM [Events] ORDER BY rowid").Rows)
    entries.push_back({static_cast<int>(row[0].AsInt64()), row[1].AsString(), row[2].AsString()});
  return entries;
}

TDevicesFolderScope::TDevicesFolderScope() {
  Devices().Clear();
  InstallFakeTerminalLoader();
  // The message is static, so one left by an earlier test would make InitializeDatabase throw in
  // this one.
  TFileDevice::DatabaseFailure.clear();
}

// The body runs before FConfiguration is destroyed, so the devices leave the list while the
// configuration scope still exists.
TDevicesFolderScope::~TDevicesFolderScope() { Devices().Clear(); }

// Subfolders are copied with their contents. No overwrite option is given, so a file that already
// exists in the target makes the copy throw.
void TDevicesFolderScope::CopyFixtures(const std::string& aFixtureFolder) const {
  for (const auto& entry : std::filesystem::directory_iterator(aFixtureFolder))
    std::filesystem::copy(entry.path(), std::filesystem::path(DevicesFolder()) / entry.path().filename(),
                          std::filesystem::copy_options::recursive);
}

}  // namespace km::test
