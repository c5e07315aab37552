// The texts windows, servers and reports show for devices, channels and parameters.
#include "ModelTestSupport.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "model/MeasuredIntegerParameterUnit.h"

namespace km::test {
namespace {

// One device "Склад" with one channel and one parameter reading 21.54 at one decimal. Device owns
// the channel and the parameter, so First and Parameter are borrowed pointers that are valid only
// while Device lives.
class ModelTextForms : public TRussianLocaleTest {
 protected:
  void SetUp() override {
    // This override replaces the base SetUp, so it has to call it; otherwise the Russian language
    // and the decimal comma would not be set for the expected texts.
    TRussianLocaleTest::SetUp();
    Device.SetName("Склад");
    Device.SetTechNumber("0042");
    First = Device.AddChannel(std::make_unique<TChannel>(&Device));
    First->SetName("Канал 1");
    // AddParameter takes ownership and returns the base type. The cast holds because the object
    // was created with this very class.
    Parameter =
        static_cast<TMeasuredDoubleParameter*>(First->AddParameter(std::make_unique<TMeasuredDoubleParameter>(First)));
    Parameter->InitializeParameter("Температура", "T", "");
    Parameter->SetUnits("°C");
    Parameter->SetDecimal(1);
    Parameter->SetValue(21.54);
  }
  // Called by the tests themselves, because a second channel changes the paths and labels of the
  // first one.
  TChannel* AddSecondChannel() {
    TChannel* second = Device.AddChannel(std::make_unique<TChannel>(&Device));
    second->SetName("Канал 2");
    return second;
  }
  TTestDevice Device;
  TChannel* First = nullptr;
  TMeasuredDoubleParameter* Parameter = nullptr;
};

// The full name starts with the name and the short name with the symbol; then come the description
// in brackets and the units after a comma. Empty parts take their punctuation with them, and
// without a name the description moves to the front and loses its brackets.
TEST_F(ModelTextForms, NamesJoinNameDescriptionAndUnits) {
  struct {
    const char* name;
    const char* symbol;
    const char* description;
    const char* units;
    const char* fullName;
    const char* shortName;
  } cases[] = {
      {"Температура", "T", "", "°C", "Температура, °C", "T, °C"},
      {"Температура", "T", "воздух", "°C", "Температура (воздух), °C", "T (воздух), °C"},
      {"", "", "воздух", "°C", "воздух, °C", "воздух, °C"},
      {"Температура", "T", "", "", "Температура", "T"},
      {"", "", "", "°C", "°C", "°C"},
      {"", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    Parameter->InitializeParameter(c.name, c.symbol, c.description);
    Parameter->SetUnits(c.units);
    EXPECT_EQ(Parameter->FullName(), c.fullName) << c.fullName;
    EXPECT_EQ(Parameter->ShortName(), c.shortName) << c.shortName;
  }
}

// With a single channel the short path and the label leave out the channel name, as it would tell
// nothing apart. The full path of a parameter names the channel in both situations and adds the
// technical number in braces.
TEST_F(ModelTextForms, PathsAndLabelsDependOnTheNumberOfChannels) {
  EXPECT_EQ(First->ShortPath(), "Склад/");
  EXPECT_EQ(First->FullPath(), "Склад {0042}/");
  EXPECT_EQ(Parameter->ShortPath(), "Склад/");
  EXPECT_EQ(Parameter->FullPath(), "Склад {0042}/Канал 1/");
  EXPECT_EQ(Parameter->Label(), "T, °C");

  // The same parameter is asked again after the channel is added, so its texts must follow the
  // current number of channels.
  AddSecondChannel();
  EXPECT_EQ(Parameter->ShortPath(), "Склад/Канал 1/");
  EXPECT_EQ(Parameter->FullPath(), "Склад {0042}/Канал 1/");
  EXPECT_EQ(Parameter->Label(), "Канал 1/T, °C");
}

// The number in brackets is the position within the direct owner and restarts in each channel,
// while IndexInDevice counts on across channels: one parameter in the first channel gives the
// second channel's parameters 1 and 2.
TEST_F(ModelTextForms, OPCNamesOfParametersEndWithABlankAndOfChannelsDoNot) {
  TChannel* second = AddSecondChannel();
  auto* p = second->AddParameter(std::make_unique<TMeasuredDoubleParameter>(second));
  second->AddParameter(std::make_unique<TMeasuredDoubleParameter>(second))->InitializeParameter("Влажность", "H", "");
  EXPECT_EQ(Parameter->OPCName(), "(0) T, °C ");
  EXPECT_EQ(second->Parameters()[1]->OPCName(), "(1) H ");
  // Without any texts two blanks remain: the one after the bracket and the closing one.
  EXPECT_EQ(p->OPCName(), "(0)  ");
  EXPECT_EQ(second->OPCName(), "(1) Канал 2");
  EXPECT_EQ(Parameter->IndexInDevice(), 0);
  EXPECT_EQ(second->Parameters()[1]->IndexInDevice(), 2);
}

// 21.54 at one decimal becomes 21.5, written with the user's comma for display and with a point in
// the invariant form.
TEST_F(ModelTextForms, ValueTextsUseTheUserSeparatorOnlyForDisplay) {
  EXPECT_EQ(Parameter->ValueString(), "21,5");
  EXPECT_EQ(Parameter->InvariantValueString(), "21.5");
  EXPECT_EQ(Parameter->ValueAndShortName(), "21,5 [T, °C]");
  EXPECT_EQ(Parameter->ValueLabel(), "21,5 °C");
  Parameter->SetUnits("");
  // The blank before the units stays even when there are none.
  EXPECT_EQ(Parameter->ValueLabel(), "21,5 ");

  auto* integer =
      static_cast<TMeasuredIntegerParameter*>(First->AddParameter(std::make_unique<TMeasuredIntegerParameter>(First)));
  integer->SetValue(-7);
  EXPECT_EQ(integer->ValueString(), "-7");
  EXPECT_EQ(integer->ValueLabel(), "-7 ");
}

// The order is error, warning, info, joined by " | " with empty parts skipped. The rows reuse the
// same three objects, so setting an empty text must clear the one left by the row before.
TEST_F(ModelTextForms, StatusTextsJoinOnlyWhatIsSet) {
  struct {
    const char* error;
    const char* warning;
    const char* info;
    const char* joined;
  } cases[] = {
      {"", "", "", ""},
      {"", "Старые данные", "", "Старые данные"},
      {"Ошибка", "", "", "Ошибка"},
      {"Ошибка", "", "Справка", "Ошибка | Справка"},
      {"Ошибка", "Старые данные", "Справка", "Ошибка | Старые данные | Справка"},
  };
  for (const auto& c : cases) {
    Parameter->SetErrorString(c.error);
    Parameter->SetWarningString(c.warning);
    Parameter->SetInfoString(c.info);
    EXPECT_EQ(Parameter->ErrorAndWarningAndInfoString(), c.joined);
    First->SetErrorString(c.error);
    First->SetWarningString(c.warning);
    First->SetInfoString(c.info);
    EXPECT_EQ(First->ErrorAndWarningAndInfoString(), c.joined);
    Device.SetErrorString(c.error);
    Device.SetWarningString(c.warning);
    Device.SetInfoString(c.info);
    EXPECT_EQ(Device.ErrorAndWarningAndInfoString(), c.joined);
  }
}

TEST_F(ModelTextForms, AppendedDeviceTextsAreJoinedWithPlus) {
  Device.AppendError("a");
  Device.AppendError("b");
  Device.AppendWarning("w");
  EXPECT_EQ(Device.ErrorString(), "a + b");
  EXPECT_EQ(Device.WarningString(), "w");
  // Appending an error text does not raise the error flag.
  EXPECT_FALSE(Device.Error());
  EXPECT_EQ(Device.NameAndTechNumber(), "Склад [0042]");
}

// The GUID is given in lower case and comes out in upper case with braces, so the spelling of the
// input does not change the column name.
TEST_F(ModelTextForms, ColumnNamesAreTheBracedGUID) {
  Parameter->SetGUID(StringToGUID("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"));
  EXPECT_EQ(Parameter->MeasureFieldName(), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}__measure");
  EXPECT_EQ(Parameter->CommentFieldName(), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}__comment");
  EXPECT_EQ(Device.CommentFieldName(), Device.GUID().ToString() + "__comment");
}

// LoadResString looks the text up in the language current at the call. The fixture's TearDown
// switches back to Russian.
TEST_F(ModelTextForms, ChannelDefaultNamesFollowTheLanguage) {
  EXPECT_EQ(LoadResString(SChannel1), "Канал 1");
  TLanguageManager::GetInstance().SetEnglishLanguage();
  EXPECT_EQ(LoadResString(SChannel), "Channel");
  EXPECT_EQ(LoadResString(SChannel2), "Channel 2");
  EXPECT_EQ(LoadResString(SConnectionError), "Connection error!");
}

}  // namespace
}  // namespace km::test
