// What every statistics window kind shares, read from outside: the size in its settings file as
// the window's own save routine writes it, spans and view sections as a file may hold them, the
// file that opens among copies naming one window, and the captions of the windows opened for one
// object.
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/JournalFrameUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "model/DevicesUnit.h"
#include "statistics/InputDialogRulesUnit.h"

#include "tests/statistics/StatisticsTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/JournalCapture.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace km {
namespace {

using test::ReadWholeFile;
struct TWindowFileKind {
  const char* Name;
  std::function<std::shared_ptr<TStatisticFrame>()> Create;
};
void PrintTo(const TWindowFileKind& aKind, std::ostream* aStream) { *aStream << aKind.Name; }

const TWindowFileKind kKinds[] = {
    {"Chart", [] { return std::make_shared<TChartStatisticFrame>(true); }},
    {"Grid", [] { return std::make_shared<TGridStatisticFrame>(true); }},
    {"Summary", [] { return std::make_shared<TSummaryStatisticFrame>(true); }},
    {"Journal", [] { return std::make_shared<TJournalFrame>(true); }},
};

class StatisticWindowFiles : public ::testing::TestWithParam<TWindowFileKind> {
 protected:
  test::TConfigurationScope FConfig;
};

// "Width" and "Height" of "AttachableFrame" are floating-point texts: a fractional size is kept to
// the digit, and a file written where the decimal separator is a comma is read as well.
TEST_P(StatisticWindowFiles, KeepTheSizeAsFloatingPointTextInAttachableFrame) {
  std::shared_ptr<TStatisticFrame> frame = GetParam().Create();
  frame->SetSize(812.5, 433.25);
  frame->SaveStatisticFrame();
  const std::string text = ReadWholeFile(frame->ConfigFile());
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
                         [](const ::testing::TestParamInfo<TWindowFileKind>& aInfo) {
                           return std::string(aInfo.param.Name);
                         });

// A span read from a window file is one the time-span dialog could have set: a value outside
// (negative, or past the dialog's 2147483647 weeks up to the largest 64-bit number) is taken as
// the nearest allowed one, named once in the journal with the file, and the window loads; a value
// inside is taken silently.
TEST(StatisticWindowSpans, OutsideWhatTheDialogSetsAreTakenAsTheNearestAndJournalledOnce) {
  test::TConfigurationScope config;
  test::TJournalCapture journal;
  auto chart = [](TStatisticFrame& aFrame) {
    auto& c = static_cast<TChartStatisticFrame&>(aFrame);
    return std::vector<int64_t>{c.AutoupdateSlidingFrame(), c.DataFrame()};
  };
  auto grid = [](TStatisticFrame& aFrame) {
    return std::vector<int64_t>{static_cast<TGridStatisticFrame&>(aFrame).AutoupdateSlidingFrame};
  };
  auto summary = [](TStatisticFrame& aFrame) {
    auto& s = static_cast<TSummaryStatisticFrame&>(aFrame);
    return std::vector<int64_t>{s.TimeChunk(), s.AutoupdateSlidingFrame};
  };
  const struct {
    const char* Kind;
    const char* Section;
    std::vector<const char*> Keys;  // in the order the window reads them
    std::function<std::shared_ptr<TStatisticFrame>()> Create;
    std::function<std::vector<int64_t>(TStatisticFrame&)> Read;
  } kinds[] = {
      {"Chart",
       "ChartStatisticFrame",
       {"AutoupdateSlidingFrame", "DataFrame"},
       [] { return std::make_shared<TChartStatisticFrame>(true); },
       chart},
      {"Grid",
       "GridStatisticFrame",
       {"AutoupdateSlidingFrame"},
       [] { return std::make_shared<TGridStatisticFrame>(true); },
       grid},
      {"Summary",
       "SummaryStatisticFrame",
       {"TimeChunk", "AutoupdateSlidingFrame"},
       [] { return std::make_shared<TSummaryStatisticFrame>(true); },
       summary},
  };
  const struct {
    const char* Text;
    int64_t Taken;
    bool Journalled;
  } values[] = {
      {"-9223372036854775808", 0, true},
      {"-1", 0, true},
      {"0", 0, false},
      {"3600000", 3600000, false},
      {"1298798109705600000", MaxTimeSpanMs, false},
      {"1298798109705600001", MaxTimeSpanMs, true},
      {"9223372036854775807", MaxTimeSpanMs, true},
  };
  for (const auto& kind : kinds) {
    for (const auto& value : values) {
      SCOPED_TRACE(std::string(kind.Kind) + " " + value.Text);
      std::shared_ptr<TStatisticFrame> saved = kind.Create();
      saved->SaveStatisticFrame();
      TMemIniFile file(saved->ConfigFile());
      for (const char* key : kind.Keys) file.WriteString(kind.Section, key, value.Text);
      file.UpdateFile();
      const size_t before = journal.Texts().size();
      std::shared_ptr<TStatisticFrame> loaded = kind.Create();
      loaded->LoadStatisticFrame(saved->ConfigFile());
      EXPECT_EQ(kind.Read(*loaded), std::vector<int64_t>(kind.Keys.size(), value.Taken));
      const std::vector<std::string> texts = journal.Texts();
      std::vector<std::string> added(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end());
      ASSERT_EQ(added.size(), value.Journalled ? kind.Keys.size() : 0u) << ::testing::PrintToString(added);
      for (size_t i = 0; i < added.size(); ++i) {
        EXPECT_NE(added[i].find(saved->ConfigFile()), std::string::npos) << added[i];
        EXPECT_NE(added[i].find(std::string(kind.Keys[i]) + "=\"" + value.Text + "\""), std::string::npos) << added[i];
      }
    }
  }
}

// A view section the window cannot read whole (a raised failure, or a GUID or number that is none)
// is damaged. A grid or a summary passes it over alone and journals it once, saying that its file
// keeps it: the window, its other views and its autoreport load. The chart keeps it as read and
// says so.
TEST(StatisticWindowViews, ADamagedViewSectionIsJournalledAndTheWindowLoads) {
  test::TConfigurationScope config;
  test::TJournalCapture journal;
  const struct {
    const char* Kind;
    const char* ViewClass;
    std::function<std::shared_ptr<TStatisticFrame>()> Create;
    std::function<std::vector<std::string>(TStatisticFrame&)> Views;
    bool KeepsDamaged;
  } kinds[] = {
      {"Grid", "{0D2FE77B-A89D-4EC3-8C1B-40D84458037F}", [] { return std::make_shared<TGridStatisticFrame>(true); },
       [](TStatisticFrame& aFrame) {
         std::vector<std::string> captions;
         for (const auto& view : static_cast<TGridStatisticFrame&>(aFrame).StatisticViews())
           captions.push_back(view->Caption());
         return captions;
       },
       false},
      {"Summary", "{127518AF-F460-457A-910C-CC5BF0A4843C}",
       [] { return std::make_shared<TSummaryStatisticFrame>(true); },
       [](TStatisticFrame& aFrame) {
         std::vector<std::string> captions;
         for (const auto& view : static_cast<TSummaryStatisticFrame&>(aFrame).StatisticViews())
           captions.push_back(view->Caption());
         return captions;
       },
       false},
      {"Chart", "{A73EF8BB-09A4-4FF5-B362-B4424D7435AC}", [] { return std::make_shared<TChartStatisticFrame>(true); },
       [](TStatisticFrame& aFrame) {
         std::vector<std::string> captions;
         for (const auto& view : static_cast<TChartStatisticFrame&>(aFrame).StatisticViews())
           captions.push_back(view->Caption());
         return captions;
       },
       true},
  };
  const struct {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Lines;
    const char* Reason;
  } damages[] = {
      {"variable GUID", {{"VariableName0", "a"}, {"VariableGUID0", "не GUID"}}, "VariableGUID0=\"не GUID\""},
      {"view GUID", {{"GUID", "{1234"}}, "GUID=\"{1234\""},
      {"decimals", {{"Decimal", "два"}}, "Decimal=\"два\""},
  };
  for (const auto& kind : kinds) {
    for (const auto& damage : damages) {
      SCOPED_TRACE(std::string(kind.Kind) + ", " + damage.Name);
      std::shared_ptr<TStatisticFrame> saved = kind.Create();
      saved->SetCaption("Котельная");
      saved->SaveStatisticFrame();
      TMemIniFile file(saved->ConfigFile());
      for (const char* section : {"StatisticView0", "StatisticView1"}) {
        file.WriteString(section, "Identifier", kind.ViewClass);
        file.WriteString(section, "Formula", "1");
      }
      file.WriteString("StatisticView0", "GUID", "{C0000000-0000-4000-8000-000000000001}");
      file.WriteString("StatisticView0", "Caption", "Плохое");
      for (const auto& [key, value] : damage.Lines) file.WriteString("StatisticView0", key, value);
      file.WriteString("StatisticView1", "GUID", "{C0000000-0000-4000-8000-000000000002}");
      file.WriteString("StatisticView1", "Caption", "Хорошее");
      file.WriteString("Autoreport0", "Active", "1");
      file.UpdateFile();
      const size_t before = journal.Texts().size();
      std::shared_ptr<TStatisticFrame> loaded = kind.Create();
      ASSERT_NO_THROW(loaded->LoadStatisticFrame(saved->ConfigFile()));
      const std::vector<std::string> views =
          kind.KeepsDamaged ? std::vector<std::string>{"Плохое", "Хорошее"} : std::vector<std::string>{"Хорошее"};
      EXPECT_EQ(kind.Views(*loaded), views);
      EXPECT_TRUE(loaded->Autoreport().Active());
      const std::vector<std::string> texts = journal.Texts();
      EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end()),
                std::vector<std::string>{std::string("Ошибка окна \"Котельная\": представление [StatisticView0] "
                                                     "повреждено (") +
                                         damage.Reason +
                                         (kind.KeepsDamaged ? "), оставлено как прочитано"
                                                            : ") и пропущено, в файле оно сохраняется как прочитано")});
    }
  }
}

// A grid or summary saving a file whose view section it could not read writes that section back as
// it was read (every line in its order, one without "=" too) at its place among the views, and the
// column or list item naming it at its place among the items, so the caption, formula and
// variables stay in the file for whoever mends it. A view deleted before it and one added after it
// renumber around it and neither takes its number; loading and saving again writes the same file.
TEST(StatisticWindowViews, ADamagedViewSectionIsSavedAsItWasReadAtItsPlace) {
  test::TConfigurationScope config;
  test::TJournalCapture journal;
  const std::string window = "{B0000000-0000-4000-8000-000000000001}";
  const std::string first = "{C0000000-0000-4000-8000-000000000001}";
  const std::string damaged = "{C0000000-0000-4000-8000-000000000002}";
  const std::string third = "{C0000000-0000-4000-8000-000000000003}";
  const struct {
    const char* Kind;
    const char* Folder;
    const char* ViewClass;
    const char* ItemPrefix;
    const char* DamagedItemKeys;  // as an operator's earlier saves left them
    std::function<std::shared_ptr<TStatisticTableFrame>()> Create;
    std::function<std::unique_ptr<TStatisticDatasetView>()> NewView;
  } kinds[] = {
      {"Grid", "gridstatistics", "{0D2FE77B-A89D-4EC3-8C1B-40D84458037F}", "Column", "Width=77\r\nVisible=0\r\n",
       [] { return std::make_shared<TGridStatisticFrame>(true); },
       [] { return std::make_unique<TStatisticDoubleViewGrid>(); }},
      {"Summary", "summarystatistics", "{127518AF-F460-457A-910C-CC5BF0A4843C}", "ListBoxItem", "Checked=0\r\n",
       [] { return std::make_shared<TSummaryStatisticFrame>(true); },
       [] { return std::make_unique<TStatisticDoubleViewSummary>(); }},
  };
  const struct {
    const char* Name;
    std::string ViewGUID;  // what the damaged section names itself
    std::string Lines;
  } damages[] = {
      {"variable GUID", damaged, "VariableName0=t\r\nVariableGUID0=не GUID\r\n"},
      {"decimals", damaged, "Decimal=два\r\n"},
      {"its own GUID", "{1234", "Decimal=3\r\n"},
  };
  const auto sectionLines = [](const std::string& aText, const std::string& aSection) {
    TMemIniFile ini;
    ini.SetStrings(aText);
    return ini.ReadSectionValues(aSection);
  };
  const auto numbered = [](const TMemIniFile& aIni, const std::string& aPrefix, const char* aKey) {
    std::vector<std::string> values;
    for (int i = 0; aIni.SectionExists(aPrefix + std::to_string(i)); ++i)
      values.push_back(aIni.ReadString(aPrefix + std::to_string(i), aKey, ""));
    return values;
  };
  for (const auto& kind : kinds) {
    for (const auto& damage : damages) {
      SCOPED_TRACE(std::string(kind.Kind) + ", " + damage.Name);
      const std::string view = std::string("Identifier=") + kind.ViewClass + "\r\n";
      const std::string damagedSection = view + "GUID=" + damage.ViewGUID + "\r\nCaption=Плохое\r\nFormula=2*2\r\n" +
                                         damage.Lines + "строка без знака\r\n";
      const std::string item = std::string(kind.ItemPrefix);
      const std::string text = "[AttachableFrame]\r\nGUID=" + window + "\r\nCaption=Котельная\r\n" +
                               "[StatisticView0]\r\n" + view + "GUID=" + first + "\r\nCaption=Первое\r\nFormula=1\r\n" +
                               "[StatisticView1]\r\n" + damagedSection + "[StatisticView2]\r\n" + view +
                               "GUID=" + third + "\r\nCaption=Третье\r\nFormula=3\r\n" + "[" + item +
                               "0]\r\nGUID=" + third + "\r\n" + "[" + item + "1]\r\nGUID=" + damaged + "\r\n" +
                               kind.DamagedItemKeys + "[" + item + "2]\r\nGUID=" + first + "\r\n";
      const std::string file = std::string(kind.Folder) + "/" + window + ".ini";
      config.Write(file, text);

      std::shared_ptr<TStatisticTableFrame> frame = kind.Create();
      frame->LoadStatisticFrame(config.File(file));
      ASSERT_EQ(frame->StatisticViews().size(), 2u);
      frame->DeattachStatisticView(frame->StatisticViews()[0].get());
      std::unique_ptr<TStatisticDatasetView> added = kind.NewView();
      added->SetCaption("Новое");
      added->SetFormula("4");
      const std::string addedGUID = added->GUID().ToString();
      frame->AddStatisticView(std::move(added));
      frame->SaveStatisticFrame();
      ASSERT_EQ(frame->ConfigFile(), config.File(file));

      const std::string saved = test::ReadWholeFile(config.File(file));
      const TMemIniFile back(config.File(file));
      EXPECT_EQ(numbered(back, "StatisticView", "Caption"), (std::vector<std::string>{"Плохое", "Третье", "Новое"}));
      EXPECT_EQ(back.ReadSectionValues("StatisticView0"), sectionLines(text, "StatisticView1"));
      // The item of a damaged view whose own GUID cannot be read names nothing the window knows.
      const bool itemKept = damage.ViewGUID == damaged;
      const std::vector<std::string> items =
          itemKept ? std::vector<std::string>{third, damaged, addedGUID} : std::vector<std::string>{third, addedGUID};
      EXPECT_EQ(numbered(back, item, "GUID"), items);
      if (itemKept) {
        EXPECT_EQ(back.ReadSectionValues(item + "1"), sectionLines(text, item + "1"));
      }

      const size_t journalled = journal.Texts().size();
      std::shared_ptr<TStatisticTableFrame> again = kind.Create();
      again->LoadStatisticFrame(config.File(file));
      EXPECT_EQ(again->StatisticViews().size(), 2u);
      EXPECT_EQ(journal.Texts().size(), journalled + 1);
      again->SaveStatisticFrame();
      EXPECT_EQ(test::ReadWholeFile(config.File(file)), saved);
    }
  }
}

// Copies of a window's file made by hand or another tool keep naming the window's identifier,
// one before the identifier's own file in name order and one after it. The identifier's own file
// opens, since the window's save goes there: a save rewrites the file that was loaded and the next
// start opens what was saved. The copies are journalled once each, never written, and left as
// they are.
TEST(StatisticWindowFileCopies, TheFileNamedByTheWindowOpensAndTakesItsSaves) {
  test::TConfigurationScope config;
  test::TJournalCapture journal;
  const auto frames = [](auto aList) {
    return [aList] {
      std::vector<std::shared_ptr<TStatisticFrame>> list;
      for (const auto& frame : aList()) list.push_back(frame);
      return list;
    };
  };
  const struct {
    const char* Folder;
    std::function<void()> Load;
    std::function<std::vector<std::shared_ptr<TStatisticFrame>>()> Frames;
    std::function<void()> Free;
  } kinds[] = {
      {"chartstatistics", LoadChartStatisticFrames, frames(ChartStatisticFrames), FreeChartStatisticFrames},
      {"gridstatistics", LoadGridStatisticFrames, frames(GridStatisticFrames), FreeGridStatisticFrames},
      {"summarystatistics", LoadSummaryStatisticFrames, frames(SummaryStatisticFrames), FreeSummaryStatisticFrames},
      {"journals", LoadJournalFrames, frames(JournalFrames), FreeJournalFrames},
  };
  const std::string window = "{B0000000-0000-4000-8000-000000000002}";
  const std::string before = "{00000000-0000-4000-8000-00000000000A}";
  const std::string after = "{F0000000-0000-4000-8000-00000000000F}";
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.Folder);
    const auto name = [&](const std::string& aGUID) { return std::string(kind.Folder) + "/" + aGUID + ".ini"; };
    const auto windowFile = [&](const std::string& aCaption) {
      return "[AttachableFrame]\r\nGUID=" + window + "\r\nCaption=" + aCaption + "\r\n";
    };
    config.Write(name(before), windowFile("Копия до"));
    config.Write(name(window), windowFile("Окно"));
    config.Write(name(after), windowFile("Копия после"));
    const size_t journalled = journal.Texts().size();

    kind.Load();
    ASSERT_EQ(kind.Frames().size(), 1u);
    std::shared_ptr<TStatisticFrame> frame = kind.Frames()[0];
    EXPECT_EQ(frame->Caption(), "Окно");
    const std::vector<std::string> texts = journal.Texts();
    std::vector<std::string> passedOver;
    for (const std::string& copy : {before, after})
      passedOver.push_back("Файл окна \"" + config.File(name(copy)) + "\" пропущен: окно с идентификатором " + window +
                           " уже открыто из файла \"" + config.File(name(window)) + "\"");
    EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(journalled), texts.end()),
              passedOver);

    frame->SetCaption("Сохранено");
    frame->SaveStatisticFrame();
    EXPECT_EQ(TMemIniFile(config.File(name(window))).ReadString("AttachableFrame", "Caption", ""), "Сохранено");
    EXPECT_EQ(test::ReadWholeFile(config.File(name(before))), windowFile("Копия до"));
    EXPECT_EQ(test::ReadWholeFile(config.File(name(after))), windowFile("Копия после"));

    frame.reset();
    kind.Free();
    kind.Load();
    ASSERT_EQ(kind.Frames().size(), 1u);
    EXPECT_EQ(kind.Frames()[0]->Caption(), "Сохранено");
    kind.Free();
  }
}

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
