#pragma once
// A pool of one polling thread, enough to drive the device list's polling control in tests:
// it attaches and detaches devices as the real pool does, and polls each device when it falls
// due (always once right after it was attached).
#include "model/DevicePollingPoolUnit.h"
#include "model/DeviceUnit.h"
#include "platform/Clock.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace km {

// The polling thread the device sees as its DeviceCommunicationThread.
class TDeviceCommunicationThread {};

namespace test {

class TMinimalPollingPool : public IDevicePollingPool {
 public:
  TMinimalPollingPool() : FThread([this] { Execute(); }) { SetDevicePollingPool(this); }
  ~TMinimalPollingPool() override {
    {
      std::lock_guard lock(FLock);
      FTerminated = true;
    }
    FChanged.notify_all();
    FThread.join();
    SetDevicePollingPool(nullptr);
    for (TDevice* device : Held()) DetachDevice(*device);
  }

  void AttachDevice(TDevice& aDevice) override {
    std::lock_guard lock(FLock);
    FAttachOrder.push_back(aDevice.Name());
    if (std::find(FDevices.begin(), FDevices.end(), &aDevice) != FDevices.end()) return;
    aDevice.OnStartPoll(&FIdentity);
    aDevice.SetDeviceCommunicationThread(&FIdentity);
    FDevices.push_back(&aDevice);
    FChanged.notify_all();
  }

  void DetachDevice(TDevice& aDevice) override {
    std::unique_lock lock(FLock);
    auto it = std::find(FDevices.begin(), FDevices.end(), &aDevice);
    if (it == FDevices.end()) return;
    FDevices.erase(it);
    FDetachOrder.push_back(aDevice.Name());
    // The turn under way finishes first; the polling thread itself never waits for itself.
    if (std::this_thread::get_id() != FThread.get_id()) FChanged.wait(lock, [&] { return FBusy != &aDevice; });
    aDevice.SetDeviceCommunicationThread(nullptr);
    aDevice.OnEndPoll();
    FChanged.notify_all();
  }

  std::vector<TDevice*> Held() const {
    std::lock_guard lock(FLock);
    return FDevices;
  }
  std::vector<std::string> AttachOrder() const {
    std::lock_guard lock(FLock);
    return FAttachOrder;
  }
  std::vector<std::string> DetachOrder() const {
    std::lock_guard lock(FLock);
    return FDetachOrder;
  }

 private:
  void Execute() {
    std::unique_lock lock(FLock);
    while (!FTerminated) {
      int64_t nextDue = -1;
      for (TDevice* device : std::vector<TDevice*>(FDevices)) {
        if (FTerminated) break;
        if (std::find(FDevices.begin(), FDevices.end(), device) == FDevices.end()) continue;
        FBusy = device;
        lock.unlock();
        int64_t due = Turn(*device);
        lock.lock();
        FBusy = nullptr;
        FChanged.notify_all();
        if (due >= 0 && (nextDue < 0 || due < nextDue)) nextDue = due;
      }
      if (FTerminated) break;
      auto wait = std::chrono::milliseconds(nextDue < 0 ? 1000 : std::clamp<int64_t>(nextDue - NowUnixMs(), 5, 1000));
      FChanged.wait_for(lock, wait);
    }
  }

  // One turn under the device monitor; answers when the device falls due next (-1: never).
  static int64_t Turn(TDevice& aDevice) {
    std::lock_guard monitor(aDevice.Monitor());
    int64_t now = NowUnixMs();
    bool due = aDevice.LastPoll() == 0 || (aDevice.Pollable() && now >= aDevice.LastPoll() + aDevice.PollPeriod());
    if (due) {
      aDevice.ReadDevice();
      aDevice.SetLastPoll(now);
      aDevice.FirstPollEvent().SetEvent();
    }
    return aDevice.Pollable() ? aDevice.LastPoll() + aDevice.PollPeriod() : -1;
  }

  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TDevice*> FDevices;
  std::vector<std::string> FAttachOrder;
  std::vector<std::string> FDetachOrder;
  TDevice* FBusy = nullptr;
  bool FTerminated = false;
  TDeviceCommunicationThread FIdentity;
  std::thread FThread;
};

}  // namespace test
}  // namespace km
