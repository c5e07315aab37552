// Texts made without a window, in the interface's language: the channels and parameters an
// instrument class builds itself are named by the system's texts, and each of those with an
// English twin shows it under "-english" (a DOLM-3 M 4's channel is "Channel 1", not "Канал 1").
// A name already stored in a device file stays as stored. (That each text has one copy is checked
// over every library's texts in tests/windows.)
#include "TestInstrument.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "instruments/DeviceDOLM3M4Unit.h"
#include "instruments/DeviceDOLM3M3Unit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceAliasUnit.h"
#include "model/DevicesUnit.h"
#include "model/ParameterUnit.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace km {
namespace {

using TLanguage = TLanguageManager::TLanguage;

class EnglishTexts : public ::testing::Test {
 protected:
  ~EnglishTexts() override { TLanguageManager::GetInstance().SetLanguage(TLanguage::Russian); }
  test::TInstrumentScope FScope;
};

// Every Russian text the system registers with an English twin that differs from it.
std::map<std::string, std::string> Twinned() {
  std::map<std::string, std::string> twins;
  for (const auto& [text, english] : TLanguageManager::GetInstance().ResourceStringTranslations(TLanguage::English))
    if (text->Text && english != text->Text) twins.emplace(text->Text, english);
  return twins;
}

bool Cyrillic(const std::string& aText) {
  // Every Cyrillic letter's UTF-8 form starts with 0xD0 or 0xD1.
  return aText.find('\xD0') != std::string::npos || aText.find('\xD1') != std::string::npos;
}

// The names of what a device builds: its channels, its parameters' names, symbols, descriptions.
std::vector<std::string> BuiltNames(const TDevice& aDevice) {
  std::vector<std::string> names;
  for (const auto& channel : aDevice.Channels()) {
    names.push_back(channel->Name());
    for (const auto& parameter : channel->Parameters())
      for (std::string text : {parameter->Name(), parameter->Symbol(), parameter->Description()})
        if (!text.empty()) names.push_back(std::move(text));
  }
  return names;
}

// Every device class, every model of it, built in English: no name it gives is a Russian text
// whose English twin the system holds.
TEST_F(EnglishTexts, EveryModelBuiltInEnglishNamesItsChannelsAndParametersInEnglish) {
  const std::map<std::string, std::string> twins = Twinned();
  TLanguageManager::GetInstance().SetLanguage(TLanguage::English);
  size_t built = 0;
  for (const TDeviceClass* deviceClass : DeviceClasses()) {
    for (const TDeviceAlias& alias : deviceClass->ClassInstance().DeviceAliases()) {
      std::unique_ptr<TDevice> device = deviceClass->Create();
      device->BuildDevice(alias.Features);
      for (const std::string& name : BuiltNames(*device)) {
        ++built;
        // A Latin symbol ("B" of a battery) is no Russian text, whatever else reads alike.
        if (!Cyrillic(name)) continue;
        auto twin = twins.find(name);
        EXPECT_TRUE(twin == twins.end()) << deviceClass->ClassName() << " " << alias.Name << ": \"" << name
                                         << "\" instead of \"" << twin->second << "\"";
      }
    }
  }
  EXPECT_GT(built, 100u);
}

// The self-built channel in each language; one made in Russian and kept in the device file keeps
// its Russian name when the program is started in English.
TEST_F(EnglishTexts, TheSelfBuiltChannelFollowsTheLanguageAndAStoredNameStays) {
  struct {
    const char* model;
    std::function<std::unique_ptr<TDevice>()> make;
  } cases[] = {
      {"DOLM-3 M 4", [] { return std::make_unique<TDeviceDOLM3M4>(); }},
      {"DOLM-3 M 3", [] { return std::make_unique<TDeviceDOLM3M3>(); }},
  };
  for (const auto& c : cases) {
    for (const auto& [language, name] :
         {std::pair{TLanguage::Russian, "Канал 1"}, std::pair{TLanguage::English, "Channel 1"}}) {
      TLanguageManager::GetInstance().SetLanguage(language);
      std::unique_ptr<TDevice> device = c.make();
      device->BuildDevice(MakeDeviceFeatures({0}));
      ASSERT_EQ(device->Channels().size(), 1u) << c.model;
      EXPECT_EQ(device->Channels()[0]->Name(), name) << c.model;
    }
    TLanguageManager::GetInstance().SetLanguage(TLanguage::Russian);
    std::unique_ptr<TDevice> russian = c.make();
    russian->BuildDevice(MakeDeviceFeatures({0}));
    TMemIniFile file;
    russian->SaveDevice(file);
    TLanguageManager::GetInstance().SetLanguage(TLanguage::English);
    std::unique_ptr<TDevice> loaded = c.make();
    loaded->LoadDevice(file);
    ASSERT_EQ(loaded->Channels().size(), 1u) << c.model;
    EXPECT_EQ(loaded->Channels()[0]->Name(), "Канал 1") << c.model;
  }
}

}  // namespace
}  // namespace km
