// What every statistics window kind shares, read from outside: the size in its settings file as
// the window's own save routine writes it, and the captions of the windows opened for one object.
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/JournalFrameUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "model/DevicesUnit.h"

#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace km {
namespace {

std::string FileText(const std::string& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TKind {
  const char* Name;
  std::function<std::shared_ptr<TStatisticFrame>()> Create;
};
void PrintTo(const TKind& aKind, std::ostream* aStream) { *aStream << aKind.Name; }

const TKind kKinds[] = {
    {"Chart", [] { return std::make_shared<TChartStatisticFrame>(true); }},
    {"Grid", [] { return std::make_shared<TGridStatisticFrame>(true); }},
    {"Summary", [] { return std::make_shared<TSummaryStatisticFrame>(true); }},
    {"Journal", [] { return std::make_shared<TJournalFrame>(true); }},
};

class StatisticWindowFiles : public ::testing::TestWithParam<TKind> {
 protected:
  test::TConfigurationScope FConfig;
};

// "Width" and "Height" of "AttachableFrame" are floating-point texts: a fractional size is kept to
// the digit, and a file written where the decimal separator is a comma is read as well.
TEST_P(StatisticWindowFiles, KeepTheSizeAsFloatingPointTextInAttachableFrame) {
  std::shared_ptr<TStatisticFrame> frame = GetParam().Create();
  frame->SetSize(812.5, 433.25);
  frame->SaveStatisticFrame();
  const std::string text = FileText(frame->ConfigFile());
  EXPECT_NE(text.find("[AttachableFrame]\r\nGUID=" + GUIDToString(frame->GUID()) + "\r\nCaption=" + frame->Caption() +
                      "\r\nWidth=812.5\r\nHeight=433.25\r\n"),
            std::string::npos)
      << text;

  std::shared_ptr<TStatisticFrame> loaded = GetParam().Create();
  loaded->LoadStatisticFrame(frame->ConfigFile());
  EXPECT_EQ(loaded->Width(), 812.5);
  EXPECT_EQ(loaded->Height(), 433.25);

  TMemIniFile comma(frame->ConfigFile());
  comma.WriteString("AttachableFrame", "Width", "640,75");
  comma.WriteString("AttachableFrame", "Height", "480");
  comma.UpdateFile();
  loaded->LoadStatisticFrame(frame->ConfigFile());
  EXPECT_EQ(loaded->Width(), 640.75);
  EXPECT_EQ(loaded->Height(), 480);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StatisticWindowFiles, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<TKind>& aInfo) { return std::string(aInfo.param.Name); });

// The windows the devices tree opens for one object: "kind: device", "kind: device/channel" and
// "kind: device/channel/short name", the same for the three kinds.
TEST(StatisticObjectWindows, AreCaptionedByKindWordAndObjectPath) {
  test::TConfigurationScope config;
  auto made = test::MakeTestDevice(2, "Котельная", "12");
  TDevice* device = made.get();
  Devices().Add(MakeDeviceRef(std::move(made)));
  TChannel* channel = device->Channels()[1].get();
  TParameter* parameter = channel->Parameters()[0].get();
  const struct {
    TVisualObject* Object;
    const char* Path;
  } objects[] = {{device, "Котельная"}, {channel, "Котельная/Канал 2"}, {parameter, "Котельная/Канал 2/t"}};
  for (const auto& object : objects) {
    EXPECT_EQ(CreateObjectWindow<TChartStatisticFrame>(*object.Object, nullptr)->Caption(),
              std::string("График: ") + object.Path);
    EXPECT_EQ(CreateObjectWindow<TGridStatisticFrame>(*object.Object, nullptr)->Caption(),
              std::string("Таблица: ") + object.Path);
    EXPECT_EQ(CreateObjectWindow<TSummaryStatisticFrame>(*object.Object, nullptr)->Caption(),
              std::string("Сводка: ") + object.Path);
  }
  Devices().Clear();
}

}  // namespace
}  // namespace km
