// The picture routines are the service's whole drawing: their registration alone draws every kind
// of window picture and gives their texts the English twins; and the service and the desktop
// program, each through its own web server, answer a window's picture with the same bytes.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/MonitoringWindowFile.h"
#include "tests/support/TempFolder.h"

#include "base/DateUtils.h"
#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "model/StatisticDataUnit.h"
#include "navigation/MonitoringFrameUnit.h"
#include "pictures/ui/OffscreenPicturesUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Process.h"
#include "statistics/ChartStatisticFrameUnit.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

namespace km {
namespace {

using namespace std::chrono_literals;

// The program's offscreen application, made once as the service makes it.
void MakeOffscreenApplication() {
  static int argc = 1;
  static char name[] = "XMVService";
  static char* argv[] = {name, nullptr};
  static TOffscreenPictures pictures(argc, argv);
}

// The distinct colours of a picture, up to two (a picture of one colour shows nothing).
size_t Colours(const QImage& aImage) {
  std::set<QRgb> seen;
  for (int y = 0; y < aImage.height() && seen.size() < 2; ++y)
    for (int x = 0; x < aImage.width() && seen.size() < 2; ++x) seen.insert(aImage.pixel(x, y));
  return seen.size();
}

QImage Decoded(const std::string& aBytes) {
  return QImage::fromData(reinterpret_cast<const uchar*>(aBytes.data()), static_cast<int>(aBytes.size()));
}

TEST(PicturesRegistration, DrawsEveryKindOfWindowPictureWithoutAnyWindowLibrary) {
  MakeOffscreenApplication();
  SetMainThreadDispatcher(std::make_shared<THeadlessDispatcher>());
  test::TConfigurationScope configuration;

  TChartStatisticFrame chart(false);
  chart.SetCaption("Котельная: график");
  chart.SetExportSize(320, 200);
  const QImage chartPicture = Decoded(chart.SaveChart(".png"));
  EXPECT_EQ(chartPicture.size(), QSize(320, 200));
  EXPECT_EQ(Colours(chartPicture), 2u);

  TMonitoringFrame panel(false);
  TMemoryStream stream;
  panel.SaveMonitoringImage(stream, ".png");
  const QImage panelPicture = Decoded(std::string(stream.begin(), stream.end()));
  EXPECT_EQ(panelPicture.size(), QSize(static_cast<int>(panel.PanelWidth()), static_cast<int>(panel.PanelHeight())));
  SetMainThreadDispatcher(nullptr);
}

TEST(PicturesRegistration, TheChartsDrawingTextHasItsEnglishTwin) {
  bool found = false;
  for (const auto& [text, twin] :
       TLanguageManager::GetInstance().ResourceStringTranslations(TLanguageManager::TLanguage::English))
    if (std::string(text->Text) == "График не нарисован: основной поток программы занят.") {
      found = true;
      EXPECT_EQ(twin, "The chart was not drawn: the program's main thread is busy.");
    }
  EXPECT_TRUE(found);
}

// What a program's web server answers, fetched by curl: the HTTP status and the body.
std::pair<std::string, std::string> Fetch(uint16_t aPort, const std::string& aQuery, const std::string& aFile) {
  const TProcessResult result = RunProcess({"curl", "-s", "-g", "--max-time", "60", "-o", aFile, "-w", "%{http_code}",
                                            "http://127.0.0.1:" + std::to_string(aPort) + "/?" + aQuery});
  std::ifstream in(aFile, std::ios::binary);
  return {result.Output, std::string((std::istreambuf_iterator<char>(in)), {})};
}

TEST(SamePictures, TheServiceAndTheDesktopAnswerAWindowsPictureWithTheSameBytes) {
  MakeOffscreenApplication();
  test::TConfigurationScope configuration;
  const uint16_t port = test::FreePort();
  const std::string monitoring = "{C1000000-0000-4000-8000-000000000001}";
  TGUID chart;
  {
    // A device with a day of stored readings, a chart window over it and a panel.
    auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
    terminal->SetHost("127.0.0.1");
    terminal->SetPort(9);
    TDeviceRef device = MakeDeviceRef(test::MakeKavexDevice("Котельная", terminal, {test::KavexDouble(0)}));
    device->SetActive(false);
    SaveDevice(*device);
    TParameter& parameter = *device->Channels()[0]->Parameters()[0];
    device->InitializeDatabase();
    const int64_t dayStart = 1764547200000;  // 2025-12-01 00:00 UTC
    for (int i = 0; i < 48; ++i)
      WriteToDatabaseDownload(*device, dayStart + i * 1800000,
                              {MeasureFieldData(parameter, 20 + 5 * std::sin(i / 6.0))},
                              TDevice::TDataSource::dsRealTime);
    TChartStatisticFrame frame(true);
    frame.SetCaption("Котельная: график");
    frame.SetExportSize(480, 320);
    TMemIniFile ini(frame.ConfigFile());
    frame.SaveToIni(ini);
    ini.WriteString("Series0", "GUID", parameter.GUID().ToString());
    ini.UpdateFile();
    chart = frame.GUID();
  }
  QImage plan(30, 20, QImage::Format_RGB32);
  plan.fill(QColor(0xC0, 0xD0, 0xE0));
  ASSERT_TRUE(plan.save(QString::fromStdString(configuration.File("plan.png"))));
  configuration.Write("monitorings/" + monitoring + ".ini",
                      test::MonitoringWindowFile(monitoring, "Щит", 640, 400, configuration.File("plan.png")));
  // The picture is the panel as the window stands: on the desktop the window is detached at the
  // size its file gives, which is the size the service draws it at.
  configuration.Write("mainform.ini",
                      "[Window0]\nGUID=" + monitoring + "\nTop=40\nLeft=40\nWidth=640\nHeight=400\nWindowState=0\n");
  configuration.Write("webserver.ini", "[WebServer]\nActive=1\nPort=" + std::to_string(port) + "\n");

  const std::string queries[] = {
      "request=chart&guid=" + chart.ToString() + "&start=2025-11-30T12:00&end=2025-12-02T12:00",
      "request=monitoring&guid=" + monitoring,
  };
  // Each program's answers, in the order of the queries.
  auto fetchAll = [&](const std::string& aProgram) {
    std::vector<std::string> pictures;
    for (size_t i = 0; i < std::size(queries); ++i) {
      const auto [status, body] = Fetch(port, queries[i], configuration.File(aProgram + std::to_string(i) + ".png"));
      EXPECT_EQ(status, "200") << aProgram << ": " << queries[i];
      pictures.push_back(body);
    }
    return pictures;
  };
  auto answers = [&] { return Fetch(port, queries[1], configuration.File("probe")).first == "200"; };

  std::vector<std::string> service;
  {
    test::TServiceRun run(configuration.DataHome());
    ASSERT_TRUE(run.WaitStarted()) << run.StandardError();
    ASSERT_TRUE(test::WaitUntil(answers, "the service's web server", 60s)) << run.StandardError();
    service = fetchAll("service");
    EXPECT_EQ(run.Signal(SIGTERM), 0);
  }

  std::vector<std::string> desktop;
  {
    test::TTempFolder locks;
    const pid_t pid = test::SpawnChildProcess({KM_DESKTOP_PATH, "-nosplash", "-russian"},
                                              test::DesktopProgramEnvironment(locks.Path(), configuration.DataHome()),
                                              test::DesktopProgramDroppedVariables);
    ASSERT_NE(pid, 0);
    const bool started = static_cast<bool>(test::WaitUntil(answers, "the desktop's web server", 60s));
    if (started) desktop = fetchAll("desktop");
    EXPECT_EQ(test::StopChildProcess(pid, SIGTERM), 0);
    ASSERT_TRUE(started);
  }

  // Kept for review, and the desktop's beside when they differ.
  const std::string folder = std::string(KM_BINARY_DIR) + "/pictures/pictures";
  std::filesystem::create_directories(folder);
  const std::pair<const char*, QSize> expected[] = {{"chart", QSize(480, 320)},
                                                    {"monitoring", QSize(640, 400 - MonitoringToolBarHeight)}};
  for (size_t i = 0; i < std::size(queries); ++i) {
    SCOPED_TRACE(queries[i]);
    const std::string name = folder + "/same-" + expected[i].first;
    std::ofstream(name + ".png", std::ios::binary) << service[i];
    const QImage picture = Decoded(service[i]);
    EXPECT_EQ(picture.size(), expected[i].second);
    EXPECT_EQ(Colours(picture), 2u);
    if (service[i] == desktop[i]) continue;
    std::ofstream(name + "-desktop.png", std::ios::binary) << desktop[i];
    ADD_FAILURE() << "the service's picture (" << service[i].size() << " bytes) differs from the desktop's ("
                  << desktop[i].size() << " bytes): " << name << ".png, " << name << "-desktop.png";
  }
}

}  // namespace
}  // namespace km
