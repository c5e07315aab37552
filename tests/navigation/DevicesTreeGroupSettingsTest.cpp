/*
 * Checks which selections of devices and parameters each group action accepts, which right and
 * picker class belong to it, and how applying one saves devices and writes the journal. The
 * fixture builds devices on demand and keeps them until the test ends, so the tables can pass
 * plain pointers around. A device is made to look polled by giving it a marker in place of a
 * communication thread, which the fixture takes away before the devices are destroyed. The rule
 * tables hold functions that build a selection when their case runs; the result then goes to the
 * acceptance functions, which are asked about one action at a time.
 */
#include "navigation/DevicesTreeGroupSettingsUnit.h"

#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/MQTTDataExportUnit.h"
#include "tests/support/BrokerExporter.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/FileOpenCounts.h"
#include "tests/support/JournalCapture.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {
namespace {

using TAction = TDevicesTreeGroupAction;
// The actions that take devices; a stopped device without a terminal must be accepted by each of
// them.
constexpr TAction kDeviceActions[] = {TAction::DevicesCommonSettings, TAction::DevicesNotifications,
                                      TAction::DevicesDataExport};
// A new action has to be added here by hand, otherwise the all-polled test does not cover it.
constexpr TAction kAllActions[] = {TAction::DevicesCommonSettings, TAction::DevicesNotifications,
                                   TAction::DevicesDataExport,     TAction::ParametersCommonSettings,
                                   TAction::ParametersThresholds,  TAction::ParametersCalculation};

// A device that cannot be polled (a template of others' data, say).
class TUnpollableDevice : public test::TTestDevice {
 public:
  // Such a device is refused for the common settings and the notifications but still accepted for
  // data export, as the table in DeviceRules expects.
  bool Pollable() const override { return false; }
};

class DevicesTreeGroupSettings : public ::testing::Test {
 public:
  // The body runs before FDevices is destroyed, so no device is torn down while it still holds the
  // marker that is not a real thread. The exporter is global and would otherwise stay set for the
  // tests that follow.
  ~DevicesTreeGroupSettings() override {
    for (auto& device : FDevices) device->SetDeviceCommunicationThread(nullptr);
    SetGlobalMQTTExporter(nullptr);
  }

  // Makes a device with one channel and keeps it in FDevices; the caller gets a pointer it must
  // not delete. When the vector grows it moves the owning pointers and not the devices, so
  // pointers returned earlier stay valid. Names are numbered from the current size: the first
  // device is "Прибор 1", and the count runs on through all cases of one test.
  test::TTestDevice* Device(ICommunicationTerminalRef aTerminal = nullptr, bool aPolled = false) {
    FDevices.push_back(test::MakeTestDevice(1, "Прибор " + std::to_string(FDevices.size() + 1)));
    test::TTestDevice* device = FDevices.back().get();
    device->SetCommunicationTerminal(std::move(aTerminal));
    static char token;
    // The address of the static char only serves as a non-null value that makes the device count
    // as polled. There is no thread object behind it, so nothing run on such a device may
    // dereference it.
    if (aPolled) device->SetDeviceCommunicationThread(reinterpret_cast<TDeviceCommunicationThread*>(&token));
    return device;
  }
  // The flag is a parameter because two terminals of the same class that differ in it must be
  // refused for the common settings.
  static std::shared_ptr<TCommunicationTerminalXMVInternal> Internal(bool aKeepOnlyLastData) {
    auto terminal = std::make_shared<TCommunicationTerminalXMVInternal>();
    terminal->SetKeepOnlyLastData(aKeepOnlyLastData);
    return terminal;
  }
  static std::shared_ptr<TCommunicationTerminalKavexPassiveJSONWiFi> PassiveWiFi(bool aKeepOnlyLastData) {
    auto terminal = std::make_shared<TCommunicationTerminalKavexPassiveJSONWiFi>();
    terminal->SetKeepOnlyLastData(aKeepOnlyLastData);
    return terminal;
  }
  // The host is the same for every terminal made here, so the port alone tells the exporter's
  // broker from another one: in DeviceRules 1883 rules out data export and 8883 does not.
  static std::shared_ptr<TCommunicationTerminalXMVMQTT> Broker(uint16_t aPort) {
    auto terminal = std::make_shared<TCommunicationTerminalXMVMQTT>();
    terminal->SetHost("broker.local");
    terminal->SetPort(aPort);
    return terminal;
  }
  // Relies on the order in which the test device creates its parameters: the first of the first
  // channel is the double, the next one the integer.
  static TParameter* Double(TDevice& aDevice) { return aDevice.Channels().begin()->get()->Parameters().begin()->get(); }
  static TParameter* Integer(TDevice& aDevice) {
    return std::next(aDevice.Channels().begin()->get()->Parameters().begin())->get();
  }
  // Adds a calculated parameter to the first channel, which becomes its owner. Double() called
  // afterwards must still find the measured parameter at the front, which the mixed case of
  // ParameterRules depends on.
  static TParameter* Calculated(TDevice& aDevice) {
    TChannel* channel = aDevice.Channels().begin()->get();
    TParameter* parameter = channel->AddParameter(std::make_unique<TCalculatedDoubleParameter>(channel));
    parameter->InitializeParameter("Мощность", "P", "");
    return parameter;
  }

  // Owns every device of the test; the selections hold plain pointers into it, so nothing is
  // removed before the fixture ends.
  std::vector<std::unique_ptr<test::TTestDevice>> FDevices;
};

TEST_F(DevicesTreeGroupSettings, DeviceRules) {
  // Needed by the two broker cases at the end of the table: data export is refused only where a
  // device is read from the broker the exporter writes to.
  SetGlobalMQTTExporter(std::make_shared<test::TBrokerExporter>());
  struct TCase {
    const char* Name;
    // A function and not a ready list, so that the devices of a case are created only when that
    // case runs. The fixture comes in as an argument because the lambdas capture nothing.
    std::function<std::vector<TVisualObject*>(DevicesTreeGroupSettings&)> Objects;
    bool Common, Notifications, DataExport;
  };
  using T = DevicesTreeGroupSettings;
  const TCase cases[] = {
      {"nothing", [](T&) { return std::vector<TVisualObject*>{}; }, false, false, false},
      {"one stopped device", [](T& t) { return std::vector<TVisualObject*>{t.Device()}; }, true, true, true},
      {"a polled device", [](T& t) { return std::vector<TVisualObject*>{t.Device(nullptr, true)}; }, false, false,
       false},
      {"a stopped device with a polled one",
       [](T& t) {
         // One polled device is enough to refuse the whole selection, although the stopped one
         // alone would be accepted.
         return std::vector<TVisualObject*>{t.Device(), t.Device(nullptr, true)};
       },
       false, false, false},
      {"a device that cannot be polled",
       [](T& t) {
         t.FDevices.push_back(std::make_unique<TUnpollableDevice>());
         return std::vector<TVisualObject*>{t.FDevices.back().get()};
       },
       false, false, true},
      {"a channel", [](T& t) { return std::vector<TVisualObject*>{t.Device()->Channels().begin()->get()}; }, false,
       false, false},
      {"internal terminal and USB",
       [](T& t) {
         // Terminals of different classes rule out the common settings only; notifications and
         // data export do not depend on them.
         return std::vector<TVisualObject*>{t.Device(Internal(false)),
                                            t.Device(std::make_shared<TCommunicationTerminalKavexUSB>())};
       },
       false, true, true},
      {"two internal terminals keeping only the last data",
       [](T& t) {
         // Pairs with the next case: with equal flags the common settings are accepted, with true
         // and false they are not.
         return std::vector<TVisualObject*>{t.Device(Internal(true)), t.Device(Internal(true))};
       },
       true, true, true},
      {"two internal terminals, keep-only-last-data differs",
       [](T& t) {
         return std::vector<TVisualObject*>{t.Device(Internal(true)), t.Device(Internal(false))};
       },
       false, true, true},
      {"two pushed-JSON Wi-Fi terminals, keep-only-last-data differs",
       [](T& t) {
         return std::vector<TVisualObject*>{t.Device(PassiveWiFi(false)), t.Device(PassiveWiFi(true))};
       },
       false, true, true},
      {"pushed-JSON Wi-Fi and no terminal",
       [](T& t) {
         // A device without a terminal does not match one that has a terminal, so this pair is
         // treated like two different classes.
         return std::vector<TVisualObject*>{t.Device(PassiveWiFi(false)), t.Device()};
       },
       false, true, true},
      {"two USB devices",
       [](T& t) {
         return std::vector<TVisualObject*>{t.Device(std::make_shared<TCommunicationTerminalKavexUSB>()),
                                            t.Device(std::make_shared<TCommunicationTerminalKavexUSB>())};
       },
       true, true, true},
      {"read from the exporter's broker", [](T& t) { return std::vector<TVisualObject*>{t.Device(Broker(1883))}; },
       true, true, false},
      {"read from another broker", [](T& t) { return std::vector<TVisualObject*>{t.Device(Broker(8883))}; }, true, true,
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Built once per case, so the actions are all asked about the same objects; a second call
    // would create further devices.
    const std::vector<TVisualObject*> objects = c.Objects(*this);
    EXPECT_EQ(GroupActionAccepts(TAction::DevicesCommonSettings, objects), c.Common);
    EXPECT_EQ(GroupActionAccepts(TAction::DevicesNotifications, objects), c.Notifications);
    EXPECT_EQ(GroupActionAccepts(TAction::DevicesDataExport, objects), c.DataExport);
    // Devices are never taken by the parameter actions.
    for (TAction action : {TAction::ParametersCommonSettings, TAction::ParametersThresholds})
      EXPECT_FALSE(GroupActionAccepts(action, objects));
  }
}

TEST_F(DevicesTreeGroupSettings, ParameterRules) {
  struct TCase {
    const char* Name;
    std::function<std::vector<TVisualObject*>(DevicesTreeGroupSettings&)> Objects;
    bool Common, Thresholds, Calculation;
  };
  using T = DevicesTreeGroupSettings;
  // The common settings need doubles only, the thresholds need parameters of one kind, and the
  // calculation needs calculated parameters only. A calculated double counts as a double for the
  // first two, so mixing it with a measured one costs only the calculation.
  const TCase cases[] = {
      {"a double", [](T& t) { return std::vector<TVisualObject*>{Double(*t.Device())}; }, true, true, false},
      {"an integer", [](T& t) { return std::vector<TVisualObject*>{Integer(*t.Device())}; }, false, true, false},
      {"two doubles of two devices",
       [](T& t) {
         return std::vector<TVisualObject*>{Double(*t.Device()), Double(*t.Device())};
       },
       true, true, false},
      {"a double, then an integer",
       [](T& t) {
         // Both parameters come from one device, so the refusal can only be due to their kinds.
         TDevice* d = t.Device();
         return std::vector<TVisualObject*>{Double(*d), Integer(*d)};
       },
       false, false, false},
      {"an integer, then a double",
       [](T& t) {
         // The same pair in reverse order: the answer must not depend on which parameter comes
         // first.
         TDevice* d = t.Device();
         return std::vector<TVisualObject*>{Integer(*d), Double(*d)};
       },
       false, false, false},
      {"two integers",
       [](T& t) {
         return std::vector<TVisualObject*>{Integer(*t.Device()), Integer(*t.Device())};
       },
       false, true, false},
      {"a calculated one", [](T& t) { return std::vector<TVisualObject*>{Calculated(*t.Device())}; }, true, true, true},
      {"a calculated one and a measured double",
       [](T& t) {
         TDevice* d = t.Device();
         return std::vector<TVisualObject*>{Calculated(*d), Double(*d)};
       },
       true, true, false},
      {"a double of a polled device",
       [](T& t) { return std::vector<TVisualObject*>{Double(*t.Device(nullptr, true))}; }, false, false, false},
      {"a calculated one of a polled device",
       [](T& t) { return std::vector<TVisualObject*>{Calculated(*t.Device(nullptr, true))}; }, false, false, false},
      {"a device", [](T& t) { return std::vector<TVisualObject*>{t.Device()}; }, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<TVisualObject*> objects = c.Objects(*this);
    EXPECT_EQ(GroupActionAccepts(TAction::ParametersCommonSettings, objects), c.Common);
    EXPECT_EQ(GroupActionAccepts(TAction::ParametersThresholds, objects), c.Thresholds);
    EXPECT_EQ(GroupActionAccepts(TAction::ParametersCalculation, objects), c.Calculation);
  }
}

// A window whose devices all poll offers nothing: every device, channel and parameter is greyed in
// every picker, and no selection enables OK.
TEST_F(DevicesTreeGroupSettings, AllPolledOffersNothing) {
  TDevice* first = Device(nullptr, true);
  TDevice* second = Device(nullptr, true);
  std::vector<TVisualObject*> everything;
  for (TDevice* device : {first, second}) {
    // Gives the calculation action an object of its own kind to refuse; without it the check would
    // pass for want of a candidate.
    Calculated(*device);
    everything.push_back(device);
    for (const auto& channel : device->Channels()) {
      everything.push_back(channel.get());
      for (const auto& parameter : channel->Parameters()) everything.push_back(parameter.get());
    }
  }
  for (TAction action : kAllActions) {
    SCOPED_TRACE(static_cast<int>(action));
    const TElementAcceptance acceptance = GroupActionAcceptance(action);
    // Asks about each object alone, as for greying it, and then below about all of them together,
    // as for the OK button.
    for (TVisualObject* object : everything) EXPECT_FALSE(IsElementAcceptable(object, acceptance));
    EXPECT_FALSE(MultipleChoiceOK(everything, acceptance));
  }
  // Stopping one makes its devices' pickers offer it again.
  first->SetDeviceCommunicationThread(nullptr);
  // The second device is still polled, so one device's polling must not affect whether another can
  // be picked.
  for (TAction action : kDeviceActions) EXPECT_TRUE(IsElementAcceptable(first, GroupActionAcceptance(action)));
}

TEST_F(DevicesTreeGroupSettings, RightsAndPickerKinds) {
  struct TCase {
    TAction Action;
    TUserPermission Right;
    TAcceptableClass Kind;
  };
  // The calculation is the one parameter action with a narrower picker class: it lists calculated
  // parameters and not parameters in general.
  for (const TCase& c :
       {TCase{TAction::DevicesCommonSettings, TUserPermission::upEditDevicesCommonSettings, TAcceptableClass::Device},
        TCase{TAction::DevicesNotifications, TUserPermission::upEditDevicesNotificationsSettings,
              TAcceptableClass::Device},
        TCase{TAction::DevicesDataExport, TUserPermission::upEditDevicesDataExportSettings, TAcceptableClass::Device},
        TCase{TAction::ParametersCommonSettings, TUserPermission::upEditParametersCommonSettings,
              TAcceptableClass::Parameter},
        TCase{TAction::ParametersThresholds, TUserPermission::upEditParametersThresholdsSettings,
              TAcceptableClass::Parameter},
        TCase{TAction::ParametersCalculation, TUserPermission::upEditParametersCalculationSettings,
              TAcceptableClass::CalculatedParameter}}) {
    EXPECT_EQ(GroupActionPermission(c.Action), c.Right);
    EXPECT_EQ(GroupActionPickerClass(c.Action), c.Kind);
  }
}

// Two parameters of one device save that device once, in the order devices first occur; each
// parameter has its own journal entry.
TEST_F(DevicesTreeGroupSettings, OneSavePerDistinctDeviceAndOneEntryPerObject) {
  // Declared before anything is saved and kept to the end of the test, since applying an action
  // writes device files into the configuration directory.
  test::TConfigurationScope configuration;
  test::TJournalCapture journal;
  TDevice* first = Device();
  TDevice* second = Device();
  TParameter* a = Double(*first);
  TParameter* b = Double(*second);
  TParameter* c = Integer(*first);
  // The devices behind a, b, c are first, second, first; the repeated one is dropped and the order
  // of first occurrence stays.
  EXPECT_EQ(DistinctDevicesOfObjects({a, b, c}), (std::vector<TDevice*>{first, second}));
  // A save writes the file whole, under its name when done.
  test::TFileOpenCounts opens(DevicesConfigDirectory(), IN_MOVED_TO | IN_CLOSE_WRITE);
  ApplyGroupAction(TAction::ParametersThresholds, {a, b, c});
  auto counts = opens.Counts();
  const std::string firstFile = first->GUID().ToString() + ".ini";
  const std::string secondFile = second->GUID().ToString() + ".ini";
  // Without this the equality below would also hold for 0 and 0, that is, if nothing had been
  // saved.
  ASSERT_GT(counts[secondFile], 0);
  // The first device has two of the parameters and the second has one. A save per parameter would
  // give the first file twice as many events.
  EXPECT_EQ(counts[firstFile], counts[secondFile]);
  EXPECT_LE(counts[firstFile], 2);  // one file written and put in place
  // Three parameters give three entries, though only two devices were saved.
  EXPECT_EQ(journal.Texts().size(), 3u);

  // Devices: one save and one entry each.
  const int firstBefore = counts[firstFile], secondBefore = counts[secondFile];
  ApplyGroupAction(TAction::DevicesNotifications, {second, first});
  counts = opens.Counts();
  // The counts add up over the test, so the difference is what this action alone caused. It must
  // equal secondBefore, the number of events that a single save of the second device gave above.
  EXPECT_EQ(counts[firstFile] - firstBefore, secondBefore);
  EXPECT_EQ(counts[secondFile] - secondBefore, secondBefore);
  // The three entries from before plus one for each of the two devices.
  EXPECT_EQ(journal.Texts().size(), 5u);
}

}  // namespace
}  // namespace km
