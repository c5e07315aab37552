/*
 * Checks the popup menus of device, channel and parameter nodes: which items show, which answer,
 * and what hint a disabled one gives. Most tests fill a plain facts structure, pass it to the
 * states function of that menu and compare the resulting map of item names to states, so no window
 * or device is needed. Other tests take the facts from real model objects, compare the item tables
 * with the states, and check the texts. The last one starts polling through a recording pool. The
 * interface language, the users, the device list and the pool are global, so a test that changes
 * them puts them back at its end.
 */
#include "navigation/DevicesTreeNodeMenusUnit.h"

#include "base/GUID.h"
#include "base/LanguageManagerUnit.h"
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/ChannelUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "model/DevicePollingPoolUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/UserUnit.h"
#include "model/DevicesUnit.h"
#include "model/MenuDescriptionUnit.h"
#include "model/ModbusDoubleParameterUnit.h"
#include "model/ModelRegistrationUnit.h"
#include "navigation/NavigationRegistrationUnit.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <functional>

#include <set>
#include <string>
#include <vector>

namespace km {
namespace {

// The items of a state map that show, and those of them that answer.
std::set<std::string> Visible(const TNodeMenuStates& aStates) {
  // Collects the names of the items that show, whether enabled or not, so that a whole menu can be
  // compared with one expected set.
  std::set<std::string> names;
  for (const auto& [name, state] : aStates)
    if (state.Visible) names.insert(name);
  return names;
}
// Collects the items that show but do not answer. A hidden item is left out even if it is
// disabled, so a set from here says nothing about hidden items.
std::set<std::string> Disabled(const TNodeMenuStates& aStates) {
  std::set<std::string> names;
  for (const auto& [name, state] : aStates)
    if (state.Visible && !state.Enabled) names.insert(name);
  return names;
}

// The common starting point: a polled device for which the optional items have a reason to show.
// The two counts only need to be above zero, since an empty submenu is hidden. Facts not set here
// keep their defaults, and each test then changes just the ones it is about.
TDeviceMenuFacts PolledDeviceMenuFacts() {
  TDeviceMenuFacts f;
  f.Polled = true;
  f.ControlMenuVisibleItems = 3;
  f.AdditionalMenuVisibleItems = 2;
  f.HasCalculatedParameters = true;
  f.AtLeastOneInternalCalculatedParameter = true;
  return f;
}

TEST(DevicesTreeNodeMenus, APolledDeviceOffersStopAndLocksWhatChangesIt) {
  const TNodeMenuStates polled = DevicePopupMenuStates(PolledDeviceMenuFacts());
  EXPECT_FALSE(polled.at("DeviceStartPollMenuItem").Visible);
  EXPECT_TRUE(polled.at("DeviceStopPollMenuItem").Visible);
  // Compared as a whole set, so an item that newly becomes disabled, or no longer is, fails here
  // as well.
  EXPECT_EQ(Disabled(polled),
            (std::set<std::string>{"DeviceActiveMenuItem", "AddChannelMenuItem", "DeviceSettingsMenuItem",
                                   "DeviceAdditionalMenuItem", "RecalculateCalculatedParametersMenuItem",
                                   "DeleteDeviceMenuItem", "CommunicationTerminalMenuItem", "NotificationsMenuItem",
                                   "DataExportMenuItem"}));
  // Control commands stay available during polling, while the additional ones are locked.
  EXPECT_TRUE(polled.at("DeviceControlMenuItem").Enabled);

  TDeviceMenuFacts stopped = PolledDeviceMenuFacts();
  // Only this fact changes, so every difference between the two menus comes from polling.
  stopped.Polled = false;
  const TNodeMenuStates idle = DevicePopupMenuStates(stopped);
  EXPECT_TRUE(idle.at("DeviceStartPollMenuItem").Visible);
  EXPECT_FALSE(idle.at("DeviceStopPollMenuItem").Visible);
  // With polling stopped, nothing that shows may stay locked.
  EXPECT_EQ(Disabled(idle), std::set<std::string>{});
  // The facts leave Active at its default, which is true; the check mark follows it.
  EXPECT_TRUE(idle.at("DeviceActiveMenuItem").Checked);

  // An inactive device cannot be started nor controlled.
  stopped.Active = false;
  const TNodeMenuStates inactive = DevicePopupMenuStates(stopped);
  // The settings, the terminal and deletion are not in the set: an inactive device can still be
  // edited and deleted.
  EXPECT_EQ(Disabled(inactive),
            (std::set<std::string>{"DeviceStartPollMenuItem", "DeviceControlMenuItem", "DeviceAdditionalMenuItem"}));
  EXPECT_FALSE(inactive.at("DeviceActiveMenuItem").Checked);
}

TEST(DevicesTreeNodeMenus, DeviceItemsShowWhatTheDeviceHas) {
  struct TCase {
    const char* What;
    // A plain function pointer, so the lambdas in the table cannot capture anything; all a case
    // needs has to be in the facts.
    void (*Change)(TDeviceMenuFacts&);
    const char* Item;
    bool Visible;
    bool Enabled;
  };
  // Hidden items are still expected to be enabled: visibility and enabling are decided separately.
  // An item is hidden when the device has no use for it, and shown disabled when it could work
  // after some change, as with an unidentified instrument or calculations that are all external.
  const TCase cases[] = {
      {"fixed structure", [](TDeviceMenuFacts& f) { f.IsFixed = true; }, "AddChannelMenuItem", false, true},
      {"no statistics", [](TDeviceMenuFacts& f) { f.Statisticable = false; }, "DeviceViewStatisticMenuItem", false,
       true},
      {"no statistics", [](TDeviceMenuFacts& f) { f.Statisticable = false; }, "DataExportMenuItem", false, true},
      {"instrument not identified",
       [](TDeviceMenuFacts& f) {
         // Both facts are needed: the next case sets MakersInstrument alone, and the statistics
         // item stays enabled.
         f.MakersInstrument = true;
         f.Initialized = false;
       },
       "DeviceViewStatisticMenuItem", true, false},
      {"instrument identified", [](TDeviceMenuFacts& f) { f.MakersInstrument = true; }, "DeviceViewStatisticMenuItem",
       true, true},
      {"no control commands", [](TDeviceMenuFacts& f) { f.ControlMenuVisibleItems = 0; }, "DeviceControlMenuItem",
       false, true},
      {"no additional commands", [](TDeviceMenuFacts& f) { f.AdditionalMenuVisibleItems = 0; },
       "DeviceAdditionalMenuItem", false, true},
      {"no calculated parameter", [](TDeviceMenuFacts& f) { f.HasCalculatedParameters = false; },
       "RecalculateCalculatedParametersMenuItem", false, true},
      {"only external calculations", [](TDeviceMenuFacts& f) { f.AtLeastOneInternalCalculatedParameter = false; },
       "RecalculateCalculatedParametersMenuItem", true, false},
      {"no terminal classes", [](TDeviceMenuFacts& f) { f.HasTerminalClasses = false; },
       "CommunicationTerminalMenuItem", false, true},
      {"not pollable", [](TDeviceMenuFacts& f) { f.Pollable = false; }, "NotificationsMenuItem", false, true},
      {"plain click", [](TDeviceMenuFacts&) {}, "DeviceInformationMenuItem", false, true},
      {"click with Ctrl", [](TDeviceMenuFacts& f) { f.CtrlHeld = true; }, "DeviceInformationMenuItem", true, true},
  };
  for (const TCase& c : cases) {
    // Fresh facts for each case, so that one case's change does not carry over to the next.
    TDeviceMenuFacts f = PolledDeviceMenuFacts();
    // Polling would disable several of these items and hide the effect of the fact under test.
    f.Polled = false;
    c.Change(f);
    // Using at() makes an item missing from the map throw and fail the test, where a default state
    // could pass unnoticed.
    const TNodeMenuItemState state = DevicePopupMenuStates(f).at(c.Item);
    EXPECT_EQ(state.Visible, c.Visible) << c.What << ": " << c.Item;
    EXPECT_EQ(state.Enabled, c.Enabled) << c.What << ": " << c.Item;
  }
}

TEST(DevicesTreeNodeMenus, ChannelItems) {
  struct TCase {
    bool Fixed;
    int Channels;
    bool WithTerminal;
    bool Ctrl;
    std::set<std::string> Visible;
  };
  // Shown for any channel, whatever the facts; the table lists only what is added to these two.
  const std::set<std::string> always{"AddCalculatedParameterMenuItem", "RenameChannelMenuItem"};
  auto with = [&](std::initializer_list<const char*> aMore) {
    std::set<std::string> names = always;
    names.insert(aMore.begin(), aMore.end());
    return names;
  };
  // Read together, the rows give the conditions. The active item disappears only for the single
  // channel of a fixed device, deletion needs a device that is not fixed, a measured parameter
  // also needs a device with a terminal, and the information item needs Ctrl.
  const TCase cases[] = {
      {true, 1, true, false, with({})},
      {true, 2, true, false, with({"ChannelActiveMenuItem"})},
      {false, 1, true, false, with({"ChannelActiveMenuItem", "AddMeasuredParameterMenuItem", "DeleteChannelMenuItem"})},
      {false, 1, false, true, with({"ChannelActiveMenuItem", "DeleteChannelMenuItem", "ChannelInformationMenuItem"})},
  };
  for (const TCase& c : cases) {
    TChannelMenuFacts f;
    f.DeviceIsFixed = c.Fixed;
    f.DeviceChannelCount = c.Channels;
    f.DeviceWithCommunicationTerminal = c.WithTerminal;
    f.CtrlHeld = c.Ctrl;
    // Polled is still false here; the same facts are used again below with polling on.
    EXPECT_EQ(Visible(ChannelPopupMenuStates(f)), c.Visible) << c.Fixed << " " << c.Channels << " " << c.WithTerminal;
    f.Polled = true;
    const std::set<std::string> disabled = Disabled(ChannelPopupMenuStates(f));
    // Disabled() lists visible items only, so a count of 1 also shows that polling locks the item
    // without hiding it. The information item changes nothing and stays enabled, hence its count
    // of 0.
    for (const std::string& name : c.Visible)
      EXPECT_EQ(disabled.count(name), name == "ChannelInformationMenuItem" ? 0u : 1u) << name;
  }
}

TEST(DevicesTreeNodeMenus, ParameterItemsFollowItsFamily) {
  const std::set<std::string> always{"ParameterSettingsMenuItem"};
  struct TCase {
    const char* What;
    TParameterMenuFacts Facts;
    std::set<std::string> Visible;
  };
  // The arguments are five booleans in a row that the compiler cannot tell apart, so their order
  // matters: fixed, calculated, read settings, OPC, deletable.
  auto facts = [](bool aFixed, bool aCalculated, bool aRead, bool aOPC, bool aDeletable) {
    TParameterMenuFacts f;
    f.Fixed = aFixed;
    f.Calculated = aCalculated;
    f.ReadSettingsFamily = aRead;
    f.OPC = aOPC;
    f.Deletable = aDeletable;
    return f;
  };
  // The three families exclude one another in the menu: calculation, read or OPC settings. A fixed
  // parameter loses even the settings item of its family and the active item, while one that is
  // merely not deletable loses only the deletion.
  const TCase cases[] = {
      {"calculated",
       facts(false, true, false, false, true),
       {"ParameterSettingsMenuItem", "ParameterActiveMenuItem", "CalculationSettingsMenuItem",
        "DeleteParameterMenuItem"}},
      {"generic Modbus",
       facts(false, false, true, false, true),
       {"ParameterSettingsMenuItem", "ParameterActiveMenuItem", "ReadSettingsMenuItem", "DeleteParameterMenuItem"}},
      {"fixed measured of the maker's protocol", facts(true, false, true, false, false), {"ParameterSettingsMenuItem"}},
      {"OPC",
       facts(false, false, false, true, true),
       {"ParameterSettingsMenuItem", "ParameterActiveMenuItem", "OPCSettingsMenuItem", "DeleteParameterMenuItem"}},
      {"not deletable",
       facts(false, true, false, false, false),
       {"ParameterSettingsMenuItem", "ParameterActiveMenuItem", "CalculationSettingsMenuItem"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Visible(ParameterPopupMenuStates(c.Facts)), c.Visible) << c.What;
  // Polling and Ctrl together: the information item must show and still answer, so it is absent
  // from the disabled set below.
  TParameterMenuFacts polled = facts(false, true, false, false, true);
  polled.Polled = true;
  polled.CtrlHeld = true;
  EXPECT_EQ(Disabled(ParameterPopupMenuStates(polled)),
            (std::set<std::string>{"ParameterSettingsMenuItem", "ParameterActiveMenuItem",
                                   "CalculationSettingsMenuItem", "DeleteParameterMenuItem"}));
  EXPECT_TRUE(ParameterPopupMenuStates(polled).at("ParameterInformationMenuItem").Visible);
}

// A disabled item's hint says what enables it, in the interface language; an enabled one has none.
TEST(DevicesTreeNodeMenus, DisabledItemsSayWhatEnablesThem) {
  TDeviceMenuFacts inactive = PolledDeviceMenuFacts();
  inactive.Polled = false;
  inactive.Active = false;
  // Copied from inactive for its stopped polling, then made active again, so that the missing
  // identification is what disables the statistics item.
  TDeviceMenuFacts unidentified = inactive;
  unidentified.Active = true;
  unidentified.MakersInstrument = true;
  unidentified.Initialized = false;
  // Lets the same facts serve a second case, the recalculation item that has nothing to
  // recalculate; the two conditions concern different items.
  unidentified.AtLeastOneInternalCalculatedParameter = false;
  TChannelMenuFacts channel;
  channel.Polled = true;
  TParameterMenuFacts parameter;
  parameter.Polled = true;
  // The menus' states, computed in the language set when asked for.
  const std::function<TNodeMenuStates()> polled = [] { return DevicePopupMenuStates(PolledDeviceMenuFacts()); },
                                         notActive = [&] { return DevicePopupMenuStates(inactive); },
                                         notIdentified = [&] { return DevicePopupMenuStates(unidentified); },
                                         polledChannel = [&] { return ChannelPopupMenuStates(channel); },
                                         polledParameter = [&] { return ParameterPopupMenuStates(parameter); };
  struct TCase {
    const char* What;
    // A function, because the hint is worded while the states are computed: a map made before
    // SetLanguage would keep the previous language.
    std::function<TNodeMenuStates()> States;
    const char* Item;
    const char* Russian;
    const char* English;
  };
  const char* stop = "Остановите опрос прибора";
  const char* stopEn = "Stop polling the device";
  // The device that is both polled and active is told to stop polling, the stopped and inactive
  // one to become active; no hint lists several conditions at once.
  const TCase cases[] = {
      {"polled", polled, "DeviceSettingsMenuItem", stop, stopEn},
      {"polled", polled, "DeleteDeviceMenuItem", stop, stopEn},
      {"polled", polled, "AddChannelMenuItem", stop, stopEn},
      {"inactive", notActive, "DeviceStartPollMenuItem", "Сделайте прибор активным: пункт \"Активен\"",
       "Make the device active: the \"Active\" item"},
      // Of two conditions, the first unmet one is named.
      {"inactive", notActive, "DeviceAdditionalMenuItem", "Сделайте прибор активным: пункт \"Активен\"",
       "Make the device active: the \"Active\" item"},
      {"polled", polled, "DeviceAdditionalMenuItem", stop, stopEn},
      {"not identified", notIdentified, "DeviceViewStatisticMenuItem", "Опросите прибор: его модель ещё не определена",
       "Poll the device: its model is not identified yet"},
      {"only external calculations", notIdentified, "RecalculateCalculatedParametersMenuItem",
       "Нужен вычисляемый параметр, формула которого берёт значения только этого прибора",
       "Needs a calculated parameter whose formula uses this device's values only"},
      {"polled", polledChannel, "RenameChannelMenuItem", stop, stopEn},
      {"polled", polledChannel, "DeleteChannelMenuItem", stop, stopEn},
      {"polled", polledParameter, "ParameterSettingsMenuItem", stop, stopEn},
      {"polled", polledParameter, "DeleteParameterMenuItem", stop, stopEn},
  };
  for (const auto language : {TLanguageManager::TLanguage::Russian, TLanguageManager::TLanguage::English}) {
    // The language belongs to the whole process and is set before any states of this round are
    // computed.
    TLanguageManager::GetInstance().SetLanguage(language);
    for (const TCase& c : cases) {
      const TNodeMenuItemState state = c.States().at(c.Item);
      EXPECT_FALSE(state.Enabled) << c.What << ": " << c.Item;
      EXPECT_EQ(state.Reason, language == TLanguageManager::TLanguage::Russian ? c.Russian : c.English)
          << c.What << ": " << c.Item;
    }
  }
  // Later tests expect the Russian texts, for instance the first half of InformationTexts.
  TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::Russian);

  // Every state of every menu: a reason exactly while disabled.
  for (const TNodeMenuStates& states :
       {polled(), notActive(), notIdentified(), DevicePopupMenuStates({}), polledChannel(), ChannelPopupMenuStates({}),
        polledParameter(), ParameterPopupMenuStates({})})
    for (const auto& [name, state] : states) EXPECT_EQ(state.Reason.empty(), state.Enabled) << name;
}

// Every item a state names is an item of its menu, and the item tables name their submenus.
TEST(DevicesTreeNodeMenus, StatesNameItemsOfTheirMenus) {
  struct TCase {
    // Points to the menu's own table, which the accessor returns by reference, so nothing is
    // copied.
    const std::vector<TNodeMenuItem>* Items;
    TNodeMenuStates States;
  };
  TParameterMenuFacts parameter;
  const TCase cases[] = {{&DevicePopupMenuItems(), DevicePopupMenuStates({})},
                         {&ChannelPopupMenuItems(), ChannelPopupMenuStates({})},
                         {&ParameterPopupMenuItems(), ParameterPopupMenuStates(parameter)}};
  for (const TCase& c : cases) {
    std::set<std::string> names;
    for (const TNodeMenuItem& item : *c.Items) {
      // Separators have no text or name worth checking and cannot be the subject of a state.
      if (item.IsSeparator()) continue;
      EXPECT_TRUE(item.Text) << item.Name;
      if (!item.Parent.empty()) {
        // The names are collected in table order and the item itself is added only afterwards, so
        // this requires a submenu to stand before its items and not just somewhere in the table.
        EXPECT_TRUE(names.count(item.Parent)) << item.Name << " before its submenu";
      }
      names.insert(item.Name);
    }
    // This goes one way: a state must have an item, but an item without a state is accepted.
    for (const auto& [name, state] : c.States) EXPECT_TRUE(names.count(name)) << name;
  }
}

TEST(DevicesTreeNodeMenus, InformationTexts) {
  RegisterNavigationClasses();
  // The first group has all its bits set, which makes the short identifier below the largest
  // unsigned 32-bit value.
  const TGUID guid = StringToGUID("{FFFFFFFF-0000-0000-0000-000000000001}");
  // Hexadecimal FFFFFFFF is 4294967295; read as a signed number it would come out negative.
  EXPECT_EQ(ShortIdentifier(guid), 4294967295u);
  EXPECT_EQ(NodeInformationText(TNodeKind::Device, guid, "TDeviceDOLM3M41"),
            "Полный идентификатор прибора: {FFFFFFFF-0000-0000-0000-000000000001}\n"
            "Краткий идентификатор прибора: 4294967295\n"
            "Класс прибора: TDeviceDOLM3M41");
  EXPECT_EQ(NodeInformationCaption(TNodeKind::Parameter), "Информация о параметре");
  // The proposal is the argument plus one: 2 gives "Канал 3", and 0 gives "Channel 1" below.
  EXPECT_EQ(NewChannelNameProposal(2), "Канал 3");
  TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::English);
  // The first 26 characters are the English label together with the opening brace of the
  // identifier, so the check stops before the digits.
  EXPECT_EQ(NodeInformationText(TNodeKind::Channel, guid, "TChannel").substr(0, 26), "Channel full identifier: {");
  EXPECT_EQ(NewChannelNameProposal(0), "Channel 1");
  // Sets back the language that the other tests rely on.
  TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::Russian);
}

TEST(DevicesTreeNodeMenus, VisibleMenuItemsCountCountsTopLevelItemsOnly) {
  TPopupMenu menu;
  EXPECT_EQ(VisibleMenuItemsCount(menu), 0);
  // No handler is given, since this item only opens the submenu filled by the next two calls.
  TMenuItem* sub = AddMenuItem(menu, "Часы", nullptr, -1);
  AddMenuItem(
      *sub, "Синхронизировать", [] {}, -1);
  AddMenuItem(
      *sub, "Прочитать", [] {}, -1);
  AddMenuItem(menu, "-", nullptr, -1);
  AddMenuItem(
      menu, "Скрытый", [] {}, -1)
      ->Visible = false;
  // The submenu and the separator count, the hidden item does not. Counting the two items inside
  // the submenu as well would give 4.
  EXPECT_EQ(VisibleMenuItemsCount(menu), 2);
}

// The facts the menus read from real objects.
TEST(DevicesTreeNodeMenus, FactsOfModelObjects) {
  RegisterNavigationClasses();
  // Two channels, so that the channel count read below differs from a default of one.
  auto device = test::MakeTestDevice(2);
  TChannel* channel = device->Channels().begin()->get();
  // The channel takes ownership; the pointers kept here are valid as long as the device lives.
  auto* calculated = channel->AddParameter(std::make_unique<TCalculatedDoubleParameter>(channel));
  auto* modbus = channel->AddParameter(std::make_unique<TModbusDoubleParameter>(channel));

  // The second argument is the state of the Ctrl key, which the facts pass on unchanged.
  const TDeviceMenuFacts deviceFacts = DeviceMenuFacts(*device, true);
  EXPECT_TRUE(deviceFacts.HasCalculatedParameters);
  EXPECT_FALSE(deviceFacts.MakersInstrument);
  EXPECT_TRUE(deviceFacts.CtrlHeld);
  EXPECT_FALSE(deviceFacts.Polled);

  const TChannelMenuFacts channelFacts = ChannelMenuFacts(*channel, false);
  EXPECT_EQ(channelFacts.DeviceChannelCount, 2);
  channel->SetActive(false);
  // The facts are taken anew after the change, as those read earlier are a snapshot and do not
  // follow the channel.
  EXPECT_FALSE(ChannelMenuFacts(*channel, false).Active);

  const TParameterMenuFacts calc = ParameterMenuFacts(*calculated, false);
  EXPECT_TRUE(calc.Calculated);
  EXPECT_FALSE(calc.ReadSettingsFamily);
  EXPECT_TRUE(calc.Deletable);
  // A Modbus parameter on a device that is not the generic Modbus device is fixed.
  const TParameterMenuFacts fixed = ParameterMenuFacts(*modbus, false);
  EXPECT_TRUE(fixed.ReadSettingsFamily);
  EXPECT_TRUE(fixed.Fixed);
  EXPECT_FALSE(fixed.Deletable);
  const TNodeMenuStates states = ParameterPopupMenuStates(fixed);
  EXPECT_FALSE(states.at("ParameterActiveMenuItem").Visible);
  // The parameter belongs to the read settings family, yet being fixed outweighs that and the item
  // stays hidden.
  EXPECT_FALSE(states.at("ReadSettingsMenuItem").Visible);
  EXPECT_FALSE(states.at("DeleteParameterMenuItem").Visible);
  // The class name comes out as registered, which is why the registration is called at the start
  // of the test.
  EXPECT_EQ(ParameterClassName(*calculated), "TCalculatedDoubleParameter");
  // A class the registry does not know is named by its own name.
  EXPECT_EQ(DeviceClassName(*device), "TTestDevice");
}

}  // namespace
}  // namespace km

namespace km {
namespace {

// Records which devices were handed to the polling threads.
class TRecordingPool : public IDevicePollingPool {
 public:
  // Keeps the names in the order of the calls, so a test can check not only who was started but
  // also who came first.
  void AttachDevice(TDevice& aDevice) override { Attached.push_back(aDevice.Name()); }
  // Nothing is recorded on detaching, so Attached has to be cleared between cases.
  void DetachDevice(TDevice&) override {}
  std::vector<std::string> Attached;
};

// A device read through the internal terminal starts its data source, unless the source is off
// or its window is closed to the logged user; a source that names no device is skipped.
TEST(DevicesTreeNodeMenus, StartingADeviceOfADataSource) {
  RegisterNavigationClasses();
  TRecordingPool pool;
  // The global now points to a local object and must be set back before the test returns.
  SetDevicePollingPool(&pool);
  TDeviceRef source = MakeDeviceRef(test::MakeTestDevice(1, "Модем"));
  TDeviceRef client = MakeDeviceRef(test::MakeTestDevice(1, "Датчик"));
  // The terminal names its source only by GUID, so the source has to be in the global list to be
  // found.
  Devices().Add(source);
  Devices().Add(client);
  auto terminal = std::make_shared<TCommunicationTerminalXMVInternal>();
  terminal->SetDataSource(source->GUID());
  // The client shares the terminal with this test, so changing its data source in the loop below
  // is seen by the client.
  client->SetCommunicationTerminal(terminal);
  TDevicesTreeFrameRef hidden = CreateDevicesTreeFrame(false);
  // The source sits in a frame of its own, so access to it can be taken from the user by a single
  // flag in the loop.
  hidden->Attach(source.get());
  auto user = std::make_shared<TUser>();
  user->SetName("Оператор");
  // With every permission given, a refusal for lack of rights can come only from access to the
  // source's window.
  user->SetAllPermissions(true);
  user->SetLogged(true);
  Users = std::make_unique<TUsers>();
  Users->Add(user);

  struct TCase {
    const char* What;
    bool SourceActive;
    bool SourceWindowOpen;
    bool SourceExists;
    // The expected message of the exception, empty if polling is to start without one.
    std::string Refusal;
    // The expected names in order. Where the source is refused the list is empty: the client must
    // not be started on its own.
    std::vector<std::string> Started;
  };
  // In the last case the source device is both inactive and closed to the user, which must not
  // matter, because the terminal names a GUID that no device has.
  const TCase cases[] = {
      {"source off", false, true, true, "Прибор-источник данных не активен!", {}},
      {"source's window closed", true, false, true, "Не хватает прав на запуск опроса прибора-источника данных!", {}},
      {"source ready", true, true, true, "", {"Модем", "Датчик"}},
      {"no such source", false, false, false, "", {"Датчик"}},
  };
  for (const TCase& c : cases) {
    pool.Attached.clear();
    source->SetActive(c.SourceActive);
    // Access to all objects stands for an open window here: without it the user cannot reach the
    // frame that holds the source.
    user->SetAllObjects(c.SourceWindowOpen);
    terminal->SetDataSource(c.SourceExists ? source->GUID() : StringToGUID("{12345678-0000-4000-8000-000000000000}"));
    std::string refusal;
    try {
      StartDevicePollingWithDataSource(*client);
    } catch (const std::runtime_error& e) {
      // Stays empty when nothing is thrown. An exception of a type not derived from runtime_error
      // is not caught and fails the test.
      refusal = e.what();
    }
    EXPECT_EQ(refusal, c.Refusal) << c.What;
    // For the ready source the expected order is source, then client, so that the source is
    // already being polled when its reader starts.
    EXPECT_EQ(pool.Attached, c.Started) << c.What;
  }
  Users.reset();
  // The frames go before the device list is cleared, as one of them has the source attached.
  FreeDevicesTreeFrames();
  Devices().Clear();
  // The pool is a local of this test; left registered, the global pointer would outlive it.
  SetDevicePollingPool(nullptr);
}

}  // namespace
}  // namespace km
