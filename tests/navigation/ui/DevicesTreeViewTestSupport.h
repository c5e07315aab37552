#pragma once
// What the devices-tree view tests share: the Qt services, a configuration of the test's own,
// devices of the global list in whatever state a test needs, and a bounded wait for a node.
#include "ShellTestSupport.h"

#include "model/ChannelUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "model/ParameterUnit.h"
#include "model/UserUnit.h"
#include "navigation/ui/DevicesTreeFrameViewUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "shell/ShellRegistrationUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace km::test {

// 10.03.2026 12:00 UTC: the time the pictures are presented at.
constexpr int64_t kPictureNow = 1773144000000;

class DevicesTreeView : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage(TLanguageManager::TLanguage::Russian);
    FDispatcher = InstallQtServices();
    SetUserDialogs(FDialogs);
  }
  void TearDown() override {
    FDispatcher->ProcessPending();
    DevicesTreeWizards() = {};
    FreeDevicesTreeFrames();
    for (const TDeviceRef& device : FDevices) SetExchangeUp(*device, false);
    Devices().Clear();
    Users.reset();
    UninstallQtServices();
    SetLanguage(TLanguageManager::TLanguage::Russian);
  }

  // A device of the global list: channels of a temperature and a counter each.
  TDeviceRef AddDevice(const std::string& aName, int aChannels = 2) {
    TDeviceRef device = MakeDeviceRef(MakeTestDevice(aChannels, aName, std::to_string(FDevices.size() + 1)));
    Devices().Add(device);
    FDevices.push_back(device);
    return device;
  }

  // Polling threads are all the view asks of: a token stands for one.
  static void SetExchangeUp(TDevice& aDevice, bool aUp) {
    static char token;
    aDevice.SetDeviceCommunicationThread(aUp ? reinterpret_cast<TDeviceCommunicationThread*>(&token) : nullptr);
  }

  static TParameter* FirstParameter(TDevice& aDevice, size_t aChannel = 0) {
    auto channel = aDevice.Channels().begin();
    std::advance(channel, static_cast<long>(aChannel));
    return channel->get()->Parameters().begin()->get();
  }

  // A device in each state the window shows, attached to aFrame: stopped, inactive, never polled
  // since polling started, good data (a parameter with an active threshold), in error, a channel
  // in error, a poll under way.
  void AddDevicesInEveryState(TDevicesTreeFrame& aFrame) {
    auto polled = [&](const std::string& aName, int64_t aLastPoll) {
      TDeviceRef device = AddDevice(aName, 1);
      SetExchangeUp(*device, true);
      device->SetLastPoll(aLastPoll);
      device->SetCurrentDataTimestamp(aLastPoll);
      device->SetPollPeriod(5000);
      for (const auto& channel : device->Channels())
        for (const auto& parameter : channel->Parameters())
          if (auto* t = dynamic_cast<TTestDoubleParameter*>(parameter.get())) t->SetValue(21.5);
      return device;
    };
    TDeviceRef stopped = AddDevice("Остановлен", 1);
    TDeviceRef inactive = AddDevice("Выключен", 1);
    inactive->SetActive(false);
    TDeviceRef waiting = polled("Ждёт опроса", 0);
    TDeviceRef good = polled("Опрашивается", kPictureNow - 1000);
    // Its first parameter has an active threshold: the badge at the node's right edge.
    TParameter* watched = FirstParameter(*good);
    watched->AddThreshold(watched->CreateThreshold());
    TDeviceRef error = polled("Нет связи", kPictureNow - 1000);
    error->SetErrorFlag(true);
    error->SetErrorString("нет ответа");
    TDeviceRef channelError = polled("Обрыв датчика", kPictureNow - 1000);
    TChannel* channel = channelError->Channels().begin()->get();
    channel->SetErrorFlag(true);
    channel->SetErrorString("обрыв");
    for (const auto& parameter : channel->Parameters()) parameter->SetError("обрыв");
    TDeviceRef inPoll = polled("Идёт опрос", kPictureNow - 1000);
    for (const TDeviceRef& device : {stopped, inactive, waiting, good, error, channelError, inPoll})
      aFrame.Attach(device.get());
    inPoll->SetPollInProcess(true);
  }

  ::testing::AssertionResult WaitForImage(const TDevicesTreeFrameView& aView, const TGUID& aGUID, int aImage) {
    return WaitUntil(
        [&] {
          QApplication::processEvents();
          const TDevicesTreeNodePresentation* shown = aView.PresentationOf(aGUID);
          return shown && shown->ImageIndex == aImage;
        },
        "the node's picture", std::chrono::seconds(10));
  }

  TConfigurationScope FConfiguration;
  std::shared_ptr<TQtMainThreadDispatcher> FDispatcher;
  std::shared_ptr<TRecordingDialogs> FDialogs = std::make_shared<TRecordingDialogs>();
  std::vector<TDeviceRef> FDevices;
};

}  // namespace km::test
