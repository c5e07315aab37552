// A parameter's "График" in a devices-tree window of the running main window opens the chart of
// that parameter as a tab of its own.
#include "model/ChannelUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "model/StatisticDataUnit.h"
#include "navigation/ui/DevicesTreeFrameViewUnit.h"
#include "navigation/ui/DevicesTreeNodePopupMenusUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/MainFormUnit.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/ui/ChartStatisticFrameViewUnit.h"
#include "statistics/ui/GridStatisticFrameViewUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"

#include "ShellTestSupport.h"
#include "tests/statistics/StatisticsTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <gtest/gtest.h>

#include <cmath>

namespace km {
namespace {

using test::JuneNoon;
using test::Minute;

TEST(DevicesTreeChartMenu, AParametersChartItemOpensItsChartInTheMainWindow) {
  RegisterStatisticsUiClasses();
  test::TConfigurationScope configuration;
  // The clock stands 30 minutes past JuneNoon, one minute after the last reading written below, so
  // all the readings lie in the past.
  SetClock(std::make_shared<TFakeClock>(JuneNoon + 30 * Minute));
  auto dialogs = std::make_shared<test::TRecordingDialogs>();
  SetUserDialogs(dialogs);
  TDeviceRef device = MakeDeviceRef(test::MakeTestDevice(2, "Котельная", "77"));
  device->InitializeDatabase();
  Devices().Add(device);
  TParameter* temperature = device->Channels()[1]->Parameters()[0].get();
  // One reading a minute, from minute 0 to minute 29, on a curve between 16 and 24: i = 0 gives
  // 20, i = 8 about 24.
  for (int i = 0; i < 30; ++i)
    WriteToDatabaseDownload(*device, JuneNoon + i * Minute,
                            {MeasureFieldData(*temperature, 20 + 4 * std::sin(i / 5.0))},
                            TDevice::TDataSource::dsRealTime);
  {
    // The form lives in this inner block, so it is destroyed before the cleanup below frees the
    // tree frames and clears the devices.
    TMainFormOptions options;
    options.SelectLanguage = false;
    TMainForm form(std::move(options));
    form.resize(1000, 640);
    form.show();
    TDevicesTreeFrameView* tree = nullptr;
    for (TAttachableFrame* frame : form.AttachableFrames())
      if (auto* view = dynamic_cast<TDevicesTreeFrameView*>(frame)) tree = view;
    ASSERT_TRUE(tree);
    tree->Document()->Attach(device.get());
    tree->RefreshNow();

    QMenu* menu = PrepareNodePopupMenu(*tree, temperature->GUID(), Qt::NoModifier);
    ASSERT_TRUE(menu);
    // The item is found by its object name and not by its caption, so the lookup does not depend
    // on the language.
    menu->findChild<QAction*>("ViewParameterChartStatisticMenuItem")->trigger();
    // front() is evaluated only when the check fails, and then there is a message to show.
    EXPECT_TRUE(dialogs->Messages.empty()) << dialogs->Messages.front();
    TChartStatisticFrameView* chart = FindNonPersistentChartStatisticFrameView(temperature);
    ASSERT_TRUE(chart);
    EXPECT_EQ(form.ActiveFrame(), chart);
    ASSERT_EQ(chart->Document()->Lines().size(), 1u);
    EXPECT_EQ(chart->Document()->Lines()[0]->Parameter, temperature);
    // Opened again: the same window comes forward.
    menu->findChild<QAction*>("ViewParameterChartStatisticMenuItem")->trigger();
    EXPECT_EQ(FindNonPersistentChartStatisticFrameView(temperature), chart);

    // The grid item opens the parameter's grid window the same way.
    menu->findChild<QAction*>("ViewParameterGridStatisticMenuItem")->trigger();
    // The messages were last checked before the chart's second opening, so this check covers that
    // step too.
    EXPECT_TRUE(dialogs->Messages.empty()) << dialogs->Messages.front();
    EXPECT_TRUE(dynamic_cast<TGridStatisticFrameView*>(form.ActiveFrame()));
    // The grid has become the active window, so the chart is brought back for the pictures of the
    // whole form.
    form.ActivateFrame(chart);

    // From one minute before the first reading to one minute after the last, so all 30 fall inside
    // the period.
    chart->Document()->SetPeriod(UnixMsToLocalDateTime(JuneNoon - Minute),
                                 UnixMsToLocalDateTime(JuneNoon + 30 * Minute));
    chart->Document()->Plot();
    test::SavePicturesInBothLanguages("DevicesTreeParameterChart", [&](const std::string& aName) {
      // sendEvent delivers before it returns, so the event can live on the stack.
      QEvent change(QEvent::LanguageChange);
      QCoreApplication::sendEvent(&form, &change);
      chart->Present();
      test::SavePicture(form, aName);
    });
  }
  // Calls still queued for the main thread run here, while the device is still registered.
  MainThread().ProcessPending();
  FreeDevicesTreeFrames();
  SetUserDialogs(nullptr);
  Devices().Clear();
  SetClock(nullptr);
}

}  // namespace
}  // namespace km
