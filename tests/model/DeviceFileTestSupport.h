#pragma once
// Device, parameter, rule and terminal classes registered for the tests of device files and the
// device list, with a recording journal and a configuration folder of their own.
#include "model/ChannelUnit.h"
#include "model/CommunicationTerminalInterfaceUnit.h"
#include "model/CommunicationTerminalXMVInternalInterfaceUnit.h"
#include "model/DataSourceInterfaceUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "model/NotificationRuleUnit.h"

#include "tests/support/ConfigurationScope.h"
#include "tests/support/FileContents.h"
#include "tests/support/Sqlite3.h"
#include "model/DeviceConfigFileUnit.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace km::test {

// The device files the device-file and device-list tests copy into their configuration folder.
inline const std::string kFixtures = KM_TEST_DATA_DIR "/devices";

// Identifiers written into the fixture files.
extern const TGUID kFileDeviceIdentifier;
extern const TGUID kPassiveDeviceIdentifier;
extern const TGUID kDataSourceDeviceIdentifier;

// Pollable and statisticable, with a section of its own after the base's. A "Health" other
// than "ok" in that section stands for content the class cannot accept: it raises.
class TFileDevice : public TDevice {
 public:
  TFileDevice();
  ~TFileDevice() override;
  std::string Extra = "default";
  bool ReadDevice() override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TFileDevice>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override { return {}; }
  TDeviceType DeviceType() const override;
  void SaveDevice(TMemIniFile& aMemIniFile) const override;
  void LoadDevice(const TMemIniFile& aMemIniFile) override;
  void InitializeDatabase() override;
  using TDevice::LoadDevice;
  using TDevice::SaveDevice;

  // Devices of the class alive now; reads counted over all of them.
  static std::atomic<int> Alive;
  static std::atomic<int> Reads;
  // Message InitializeDatabase raises; none when empty.
  static std::string DatabaseFailure;
};

// Neither pollable nor statisticable.
class TPassiveDevice : public TFileDevice {
 public:
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TPassiveDevice>(); }
  TDeviceType DeviceType() const override;
  bool Pollable() const override { return false; }
  bool Statisticable() const override { return false; }
};

// A radio modem as the device list sees it.
class TDataSourceDevice : public TFileDevice, public IDataSource {
 public:
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDataSourceDevice>(); }
  TDeviceType DeviceType() const override;
  bool Pollable() const override { return false; }
  int32_t ClientDataCount(int32_t) override { return 0; }
  std::vector<TClientDataRef> ExtractClientData(int32_t) override { return {}; }
  bool PeekClientData(int32_t, TClientDataRef&) override { return false; }
  bool ReadDevicesOnAir(std::vector<TClientDataRef>& aClientDatas) override {
    aClientDatas.clear();
    return true;
  }
};

class TFileNotificationRule : public TNotificationRule {
 public:
  using TNotificationRule::TNotificationRule;
  std::string Text;
  void Proceed() override {}
  std::string Description() const override { return Text; }
  void SaveNotification(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadNotification(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  void Assign(const TNotificationRule& aSource) override;
  std::shared_ptr<TNotificationRule> NewInstance(TDevice* aOwner) const override {
    return std::make_shared<TFileNotificationRule>(aOwner);
  }
  TGUID Identifier() const override;
};

// Terminals as the communication layer would recreate them: the class named by "Terminal".
class TFakeTerminal : public ICommunicationTerminal {
 public:
  explicit TFakeTerminal(std::string aClassName = "TCommunicationTerminal") : ClassName(std::move(aClassName)) {}
  void Save(TMemIniFile& aIniFile, const std::string& aSection) const override;
  void Load(const TMemIniFile& aIniFile, const std::string& aSection) override;
  void Save(const std::string&, const std::string&) const override {}
  void Load(const std::string&, const std::string&) override {}
  std::string Description() const override { return "[" + ClassName + "]"; }
  std::string ClassName;
  std::string Host;
};

class TFakeInternalTerminal : public TFakeTerminal, public ICommunicationTerminalXMVInternal {
 public:
  TFakeInternalTerminal(const TGUID& aDataSource = {}, int32_t aClientAddress = 0)
      : TFakeTerminal("TFakeInternalTerminal"), Source(aDataSource), Address(aClientAddress) {}
  void Save(TMemIniFile& aIniFile, const std::string& aSection) const override;
  void Load(const TMemIniFile& aIniFile, const std::string& aSection) override;
  TGUID DataSource() const override { return Source; }
  int32_t ClientAddress() const override { return Address; }
  TGUID Source;
  int32_t Address;
};

// Installs the fake terminal loader.
void InstallFakeTerminalLoader();

// The device and notification classes above, under the names their files store; the test main
// calls it once, after the libraries' registration.
void RegisterTestClasses();

// The process-wide journal, writing into the scope's configuration folder, for as long as it
// lives; Entries waits until everything queued is written and reads the texts back.
class TJournalScope {
 public:
  TJournalScope();
  ~TJournalScope();
  struct TEntry {
    int Severity;
    std::string Source;
    std::string Text;
  };
  std::vector<TEntry> Entries() const;
};

// A configuration folder of the test's own, the fake terminal loader, and an empty device
// list on both ends.
class TDevicesFolderScope {
 public:
  TDevicesFolderScope();
  ~TDevicesFolderScope();
  std::string DevicesFolder() const { return DevicesConfigDirectory(); }
  // Copies the fixture folder's files into the devices folder.
  void CopyFixtures(const std::string& aFixtureFolder) const;

 private:
  TConfigurationScope FConfiguration;
};

// A new device of aClass with a channel, parameters and thresholds, kept in the global list.
template <class TClass>
TClass* AddDevice(const std::string& aName, const std::string& aTechNumber) {
  auto device = MakeDeviceRef(std::make_unique<TClass>());
  device->SetName(aName);
  device->SetTechNumber(aTechNumber);
  TChannel* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
  TParameter* parameter = channel->AddParameter(std::make_unique<TMeasuredDoubleParameter>(channel));
  parameter->AddThreshold(parameter->CreateThreshold());
  TClass* result = device.get();
  Devices().Add(std::move(device));
  return result;
}

}  // namespace km::test
