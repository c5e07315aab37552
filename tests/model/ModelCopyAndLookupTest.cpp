// Copies of devices, channels and parameters; finders by GUID; loading channels by class.
#include "ModelTestSupport.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "model/MeasuredIntegerParameterUnit.h"
#include "model/NotificationRuleUnit.h"
#include "model/ScheduleUnit.h"

namespace km::test {
namespace {

// Builds small device trees in memory and checks what copying, lookup, error handling, INI round
// trips and the parameter class registry do with them. The copy and lookup tests, and the saving
// one, start from the tree of MakeSourceDevice, so their expected names, counts and positions
// follow from the order in which that function adds things. The loading test feeds INI text
// through a TMemIniFile instead. The local rule class is the least that makes the abstract
// notification rule concrete: its one string shows whether a rule's content survived a device
// copy.
class TTestRule : public TNotificationRule {
 public:
  using TNotificationRule::TNotificationRule;
  void Proceed() override {}
  std::string Description() const override { return Comment; }
  void SaveNotification(TMemIniFile&, const std::string&) const override {}
  void LoadNotification(const TMemIniFile&, const std::string&) override {}
  // A source of another class leaves the comment as it was. The owner is not touched either, so a
  // copied rule keeps the device it was constructed with.
  void Assign(const TNotificationRule& aSource) override {
    if (auto source = dynamic_cast<const TTestRule*>(&aSource)) Comment = source->Comment;
  }
  // The new rule starts with an empty comment; its content arrives only through a later Assign.
  std::shared_ptr<TNotificationRule> NewInstance(TDevice* aOwner) const override {
    return std::make_shared<TTestRule>(aOwner);
  }
  TGUID Identifier() const override { return {}; }
  std::string Comment;
};

// Two channels: the first interleaves calculated and measured parameters with thresholds.
std::unique_ptr<TTestDevice> MakeSourceDevice() {
  auto device = std::make_unique<TTestDevice>();
  device->SetName("Цех");
  device->SetTechNumber("777");
  // This and several settings below differ from what NewDeviceDefaults expects of a fresh device
  // (period 0, no statistics, wspAll, active), so a setting that Assign missed would show up in
  // the copy.
  device->SetPollPeriod(15000);
  device->SetWriteStatistic(true);
  device->SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspBySchedule);
  device->SetWriteStatisticPeriod(60000);
  // The schedule is held by a unique_ptr, so a copy needs an object of its own; the copy test
  // compares the two pointers.
  device->WriteStatisticSchedule().push_back(std::make_unique<TSchedule>());
  device->WriteStatisticSchedule().back()->Active = true;
  device->SetAutostart(true);
  device->SetActive(false);
  device->SetDataExportMQTT(true);
  device->SetDataExportMQTTQoS(2);
  auto rule = std::make_shared<TTestRule>(device.get());
  rule->Comment = "при аварии";
  device->AddNotification(rule);

  // The device takes ownership of the channel; the returned raw pointer is for filling it in and
  // stays usable while the device keeps the channel.
  TChannel* first = device->AddChannel(std::make_unique<TChannel>(device.get()));
  first->SetName("Канал 1");
  first->SetActive(false);
  // A calculated parameter goes first and another between the measured ones, so that source order
  // and copied order differ: calc A, Температура, calc B, Счётчик here.
  first->AddParameter(std::make_unique<TTestCalculatedParameter>(first))->SetName("calc A");
  auto* t = static_cast<TKavexDoubleParameter*>(first->AddParameter(std::make_unique<TKavexDoubleParameter>(first)));
  t->InitializeParameter("Температура", "T", "воздух");
  t->InitializeParameter('R', 0x10, 4, true);
  t->SetUnits("°C");
  t->SetDecimal(2);
  t->SetPolynomialCoefficients({1, 2, 3});
  // A value other than zero, so that the 0 expected in the copy proves that readings stay behind.
  t->SetValue(5);
  // The only threshold in the whole device, which is why tests can take it as Thresholds()[0]. The
  // cast is needed to reach the setter for a double value.
  auto* limit = static_cast<TDoubleThreshold*>(t->AddThreshold(t->CreateThreshold()));
  limit->SetValue(30);
  limit->SetDirection(TNumericThreshold::TDirection::Up);
  first->AddParameter(std::make_unique<TTestCalculatedParameter>(first))->SetName("calc B");
  first->AddParameter(std::make_unique<TMeasuredIntegerParameter>(first))->SetName("Счётчик");

  TChannel* second = device->AddChannel(std::make_unique<TChannel>(device.get()));
  second->SetName("Канал 2");
  // A single parameter in this channel: one error is then enough to put the whole channel in
  // error.
  second->AddParameter(std::make_unique<TMeasuredDoubleParameter>(second))->SetName("Влажность");
  return device;
}

TEST(ModelCopy, DeviceCopyGetsNewIdentitiesAndKeepsSettingsAndOrder) {
  auto source = MakeSourceDevice();
  TTestDevice copy;
  // Taken before Assign, to show that the target keeps its own identity rather than taking over
  // that of the source.
  const TGUID copyGUID = copy.GUID();
  copy.Assign(*source);

  EXPECT_EQ(copy.GUID(), copyGUID);
  EXPECT_EQ(copy.Name(), "Цех");
  EXPECT_EQ(copy.TechNumber(), "777");
  EXPECT_EQ(copy.PollPeriod(), 15000);
  EXPECT_TRUE(copy.WriteStatistic());
  EXPECT_EQ(copy.WriteStatisticPattern(), TDevice::TWriteStatisticPattern::wspBySchedule);
  EXPECT_EQ(copy.WriteStatisticPeriod(), 60000);
  ASSERT_EQ(copy.WriteStatisticSchedule().size(), 1u);
  EXPECT_TRUE(copy.WriteStatisticSchedule()[0]->Active);
  EXPECT_NE(copy.WriteStatisticSchedule()[0].get(), source->WriteStatisticSchedule()[0].get());
  EXPECT_TRUE(copy.Autostart());
  EXPECT_FALSE(copy.Active());
  EXPECT_TRUE(copy.DataExportMQTT());
  EXPECT_EQ(copy.DataExportMQTTQoS(), 2);
  ASSERT_EQ(copy.Notifications().size(), 1u);
  // The rule must belong to the copy; an owner still pointing at the source would dangle once the
  // source is destroyed.
  EXPECT_EQ(copy.Notifications()[0]->Owner(), &copy);
  EXPECT_EQ(copy.Notifications()[0]->Description(), "при аварии");

  ASSERT_EQ(copy.Channels().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(copy.Channels()[i]->GUID(), source->Channels()[i]->GUID());
    EXPECT_EQ(copy.Channels()[i]->Name(), source->Channels()[i]->Name());
    EXPECT_EQ(copy.Channels()[i]->Owner(), &copy);
  }
  EXPECT_FALSE(copy.Channels()[0]->Active());

  // Measured parameters first, then the calculated ones, each group in source order.
  std::vector<std::string> names;
  for (const auto& p : copy.Channels()[0]->Parameters()) names.push_back(p->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"Температура", "Счётчик", "calc A", "calc B"}));

  // Compares all pairs, 5 by 5, and not just equal positions, because copying reorders the
  // parameters of the first channel.
  auto sourceParameters = source->Parameters();
  for (TParameter* p : copy.Parameters()) {
    for (TParameter* s : sourceParameters) EXPECT_NE(p->GUID(), s->GUID());
    EXPECT_EQ(p->Owner()->Owner(), &copy);
  }
  // Index 0 is Температура in the copy but calc A in the source. The dynamic_cast also checks that
  // the concrete class survived the copy.
  auto* t = dynamic_cast<TKavexDoubleParameter*>(copy.Parameters()[0]);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Memory(), 'R');
  EXPECT_EQ(t->Address(), 0x10);
  EXPECT_EQ(t->Units(), "°C");
  EXPECT_EQ(t->Decimal(), 2);
  EXPECT_EQ(t->PolynomialCoefficients(), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(t->RawValue(), 0.0);  // values are not copied
  ASSERT_EQ(t->Thresholds().size(), 1u);
  auto* limit = dynamic_cast<TDoubleThreshold*>(t->Thresholds()[0].get());
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->Owner(), t);
  EXPECT_EQ(limit->Value(), 30);
  EXPECT_NE(limit->GUID(), source->Thresholds()[0]->GUID());
}

// Assign appends instead of replacing: one channel of its own plus two copied gives three, with
// the existing one still first.
TEST(ModelCopy, CopyingKeepsWhatTheTargetAlreadyHas) {
  auto source = MakeSourceDevice();
  TTestDevice target;
  target.AddChannel(std::make_unique<TChannel>(&target))->SetName("свой");
  target.Assign(*source);
  ASSERT_EQ(target.Channels().size(), 3u);
  EXPECT_EQ(target.Channels()[0]->Name(), "свой");
}

TEST(ModelLookup, FindersWalkChannelsParametersAndThresholds) {
  auto device = MakeSourceDevice();
  TChannel* second = device->Channels()[1].get();
  TParameter* humidity = second->Parameters()[0].get();
  TThreshold* limit = device->Thresholds()[0];
  EXPECT_EQ(device->FindObject(device->GUID()), device.get());
  EXPECT_EQ(device->FindObject(second->GUID()), second);
  EXPECT_EQ(device->FindObject(humidity->GUID()), humidity);
  // FindObject reaches the device, its channels and parameters but not thresholds; those need
  // FindThreshold.
  EXPECT_EQ(device->FindObject(limit->GUID()), nullptr);
  EXPECT_EQ(device->FindObject(TGUID::NewGUID()), nullptr);
  EXPECT_EQ(device->FindThreshold(limit->GUID()), limit);
  EXPECT_EQ(device->FindParameter(humidity->GUID()), humidity);
  EXPECT_EQ(device->FindChannel(second->GUID()), second);
  EXPECT_TRUE(device->IsChild(humidity));
  EXPECT_TRUE(device->IsChild(second));
  // A device does not count as its own child, although FindObject does return it for its own GUID.
  EXPECT_FALSE(device->IsChild(device.get()));
  EXPECT_FALSE(device->IsChild(limit));
  // Три from the measured side: Температура and Счётчик in the first channel, Влажность in the
  // second. The two calculated ones are calc A and calc B.
  EXPECT_EQ(device->MeasuredParameters().size(), 3u);
  EXPECT_EQ(device->CalculatedParameters().size(), 2u);
}

TEST(ModelLookup, ChannelAndParameterStates) {
  auto device = MakeSourceDevice();
  // MakeSourceDevice leaves the device switched off, so it is switched on before the active states
  // are checked.
  device->SetActive(true);
  TChannel* channel = device->Channels()[1].get();
  TParameter* p = channel->Parameters()[0].get();
  EXPECT_TRUE(channel->IsActive());
  EXPECT_TRUE(p->IsActive());
  EXPECT_FALSE(p->IsCorrect());  // not polled

  p->SetError("нет связи");
  EXPECT_TRUE(channel->IsError());  // every parameter in error
  EXPECT_TRUE(channel->AreAllMeasuredParametersInError());
  p->SetDormant(true);
  EXPECT_FALSE(p->IsActive());
  // One call on the device reaches down to the parameter and clears both its error and its dormant
  // state.
  device->DropErrors();
  EXPECT_FALSE(p->Error());
  EXPECT_FALSE(p->Dormant());
  EXPECT_FALSE(channel->IsError());

  // Panic passes its text down: the channel and the parameter report the same message as the
  // device.
  device->Panic("сбой");
  EXPECT_TRUE(device->Error());
  EXPECT_EQ(channel->ErrorString(), "сбой");
  EXPECT_EQ(p->ErrorString(), "сбой");
  EXPECT_TRUE(p->IsError());
  // The error now sits on three levels, so the test clears device, channel and parameter in turn
  // before it expects the parameter to be free of errors.
  device->SetErrorFlag(false);
  channel->SetErrorFlag(false);
  p->DropErrors();
  EXPECT_FALSE(p->IsError());
}

TEST(ModelLookup, NewDeviceDefaults) {
  TTestDevice device;
  EXPECT_EQ(device.PollPeriod(), 0);
  EXPECT_FALSE(device.WriteStatistic());
  EXPECT_EQ(device.WriteStatisticPattern(), TDevice::TWriteStatisticPattern::wspAll);
  EXPECT_TRUE(device.Active());
  EXPECT_FALSE(device.DeviceWithCommunicationTerminal());
  EXPECT_EQ(device.MinimalPollPeriod(nullptr), 1000);
  EXPECT_NE(device.FDConnection(), nullptr);
  // The event starts unset, so that waiting on it can tell whether a first poll has taken place.
  EXPECT_FALSE(device.FirstPollEvent().IsSet());
  EXPECT_TRUE(device.DeviceControlPopupMenu().Items.empty());
}

TEST(ModelPersistence, ChannelLoadSkipsUnknownClassesAndGoesOn) {
  TMemIniFile ini;
  // Parameter0 has an unregistered class and is skipped without ending the load. Parameter2 is
  // absent, so Parameter3 is never reached despite its known identifier, which leaves one
  // parameter. In the same way the missing Threshold1 hides Threshold2, leaving only the value 80.
  ini.SetStrings(
      "[Channel0]\nGUID={AAAAAAAA-0000-0000-0000-000000000001}\nName=Канал 1\nActive=0\n"
      "[Channel0_Parameter0]\nIdentifier={DEADBEEF-0000-0000-0000-000000000000}\nName=чужой\n"
      "[Channel0_Parameter1]\nIdentifier={B2461D2E-9C0B-4DF7-A53D-26F2CE6D1A42}\nName=Влажность\nGUID=broken\n"
      "[Channel0_Parameter1_Threshold0]\nValue=80\nDirection=1\n"
      "[Channel0_Parameter1_Threshold2]\nValue=90\n"
      "[Channel0_Parameter3]\nIdentifier={B2461D2E-9C0B-4DF7-A53D-26F2CE6D1A42}\n");
  TTestDevice device;
  TChannel* channel = device.AddChannel(std::make_unique<TChannel>(&device));
  channel->LoadChannel(ini, "Channel0");
  // A readable GUID in the section replaces the one the channel was created with, unlike the
  // broken one of the parameter below.
  EXPECT_EQ(channel->GUID().ToString(), "{AAAAAAAA-0000-0000-0000-000000000001}");
  EXPECT_EQ(channel->Name(), "Канал 1");
  EXPECT_FALSE(channel->Active());
  ASSERT_EQ(channel->Parameters().size(), 1u);
  TParameter* p = channel->Parameters()[0].get();
  EXPECT_EQ(p->Name(), "Влажность");
  EXPECT_FALSE(p->GUID().IsEmpty());      // an unparsable GUID keeps the fresh one
  ASSERT_EQ(p->Thresholds().size(), 1u);  // numbering stops at the first gap
  // Casting to a reference throws std::bad_cast on a wrong threshold class, so the type is checked
  // along with the value.
  EXPECT_EQ(dynamic_cast<TDoubleThreshold&>(*p->Thresholds()[0]).Value(), 80);
}

TEST(ModelPersistence, ChannelSavesItsParametersAndThresholdsInOrder) {
  auto device = MakeSourceDevice();
  TMemIniFile ini;
  device->Channels()[0]->SaveChannel(ini, "Channel0");
  // Numbers follow the channel's own order, calculated parameters included: calc A is 0,
  // Температура 1, calc B 2, Счётчик 3. A threshold section comes right after its parameter,
  // before the next one.
  EXPECT_EQ(ini.ReadSections(),
            (std::vector<std::string>{"Channel0", "Channel0_Parameter0", "Channel0_Parameter1",
                                      "Channel0_Parameter1_Threshold0", "Channel0_Parameter2", "Channel0_Parameter3"}));
  EXPECT_EQ(ini.ReadString("Channel0_Parameter1", "Identifier", ""), "{10B0B361-95B9-43E6-AF47-1DB95B6EFEEE}");
}

TEST(ModelRegistry, EveryParameterClassIsRegisteredUnderItsIdentifier) {
  struct {
    const char* identifier;
    const char* className;
  } cases[] = {
      {"{10B0B361-95B9-43E6-AF47-1DB95B6EFEEE}", "TKavexDoubleParameter"},
      {"{14405ADA-450F-4604-B44C-BBA0547AA7FA}", "TKavexIntegerParameter"},
      {"{F4E244CF-8352-45FB-BDA0-21EC5943EFBF}", "TModbusDoubleParameter"},
      {"{1FC8B457-AEC4-4916-92AE-ECBCB98A4B22}", "TModbusIntegerParameter"},
      {"{A0BE9E12-1F71-47E0-A34F-2C6BD6538037}", "TOPCDoubleParameter"},
      {"{4F47FC0F-4DA6-4D8E-8583-22A0A9BCE38A}", "TOPCIntegerParameter"},
      {"{B2461D2E-9C0B-4DF7-A53D-26F2CE6D1A42}", "TMeasuredDoubleParameter"},
      {"{F4A54320-9AF9-46A4-9F67-F0A73C777F0D}", "TMeasuredIntegerParameter"},
  };
  // Checks both directions: the identifier finds the class, and an object created by that class
  // reports the same identifier. Otherwise a parameter saved under its identifier could load as
  // another class.
  for (const auto& c : cases) {
    const TParameterClass* found = FindParameterClass(StringToGUID(c.identifier));
    ASSERT_NE(found, nullptr) << c.className;
    EXPECT_STREQ(found->ClassName, c.className);
    // Creation has to work without an owning channel, and so does NewInstance below.
    auto parameter = found->Create(nullptr);
    EXPECT_EQ(parameter->ParameterIdentifier(), StringToGUID(c.identifier)) << c.className;
    EXPECT_EQ(parameter->NewInstance(nullptr)->ParameterIdentifier(), parameter->ParameterIdentifier());
  }
  EXPECT_EQ(FindParameterClass(TGUID::Empty()), nullptr);
}

TEST(ModelRegistry, TheFirstRegisteredClassOfAnIdentifierWins) {
  // An identifier absent from the table above, since the test does not undo its registrations and
  // they could otherwise affect lookups in tests that run later.
  const TGUID id = StringToGUID("{0F0F0F0F-0000-0000-0000-000000000001}");
  RegisterParameterClass({id, "first", [](TChannel* o) -> std::unique_ptr<TParameter> {
                            return std::make_unique<TMeasuredDoubleParameter>(o);
                          }});
  // Registers a different class under the same identifier; the call is accepted, but lookup goes
  // on returning the earlier entry.
  RegisterParameterClass({id, "second", [](TChannel* o) -> std::unique_ptr<TParameter> {
                            return std::make_unique<TMeasuredIntegerParameter>(o);
                          }});
  EXPECT_STREQ(FindParameterClass(id)->ClassName, "first");
}

}  // namespace
}  // namespace km::test
