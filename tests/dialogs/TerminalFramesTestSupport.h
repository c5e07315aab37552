/*
 * Lets terminal-frame tests run with fixed in-use values, a scripted operator and a headless main
 * thread. A test fills the helper's fields and queues row numbers before the code under test runs;
 * the dialog object then answers through the IUserDialogs interface and records what it was asked
 * to show. The scope object installs dispatcher and dialogs through global setters and clears both
 * when it ends, so it has to outlive the work it serves. While PumpUntil waits for a condition, it
 * lends the calling thread to the dispatcher.
 */
#pragma once
// What the terminal-frame tests share: a helper answering fixed values in use, and the test
// thread as the main thread with an operator who picks rows of the found-devices picker.
#include "comm/CommunicationTerminalSettingsFrameHelperUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "tests/support/WaitUntil.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace km::test {

// The overrides return their fields by value, so a test may change a list between two calls
// without altering one already handed out. A vector left unset answers as an empty list.
struct TFixedTerminalValuesInUse final : ICommunicationTerminalSettingsFrameHelper {
  TRestrictedGroups<std::string, int32_t> KavexCOM, ModbusCOM;
  std::vector<std::string> USB, UDP, WiFi, BLE;
  TRestrictedGroups<std::string, int32_t> ModbusTCP;
  TRestrictedGroups<TGUID, int32_t> XMVInternal;
  TRestrictedGroups<std::string, std::string> XMVEthernet, XMVMQTT;
  std::vector<std::string> PassiveJSON;

  TRestrictedGroups<std::string, int32_t> TCommunicationTerminalKavexCOM_RestrictedAddresses() const override {
    return KavexCOM;
  }
  std::vector<std::string> TCommunicationTerminalKavexUSB_RestrictedTechNumbers() const override { return USB; }
  std::vector<std::string> TCommunicationTerminalKavexUDP_RestrictedHosts() const override { return UDP; }
  std::vector<std::string> TCommunicationTerminalKavexWiFi_RestrictedHosts() const override { return WiFi; }
  std::vector<std::string> TCommunicationTerminalKavexBLE_RestrictedTechNumbers() const override { return BLE; }
  TRestrictedGroups<std::string, int32_t> TCommunicationTerminalModbusCOM_RestrictedIdentifiers() const override {
    return ModbusCOM;
  }
  TRestrictedGroups<std::string, int32_t> TCommunicationTerminalModbusTCP_RestrictedIdentifiers() const override {
    return ModbusTCP;
  }
  TRestrictedGroups<TGUID, int32_t> TCommunicationTerminalXMVInternal_RestrictedAddresses() const override {
    return XMVInternal;
  }
  TRestrictedGroups<std::string, std::string> TCommunicationTerminalXMVEthernet_RestrictedTechNumbers() const override {
    return XMVEthernet;
  }
  TRestrictedGroups<std::string, std::string> TCommunicationTerminalXMVMQTT_RestrictedTechNumbers() const override {
    return XMVMQTT;
  }
  std::vector<std::string> TCommunicationTerminalKavexPassiveJSONWiFi_RestrictedTechNumbers() const override {
    return PassiveJSON;
  }
};

// The operator: picks the rows queued (Cancel when none is left); records the pickers and the
// progress windows; Cancel of the window on demand.
class TPickingDialogs : public IUserDialogs {
 public:
  struct TPicker {
    std::string Caption;
    std::vector<std::string> Headers;
    std::vector<std::vector<std::string>> Rows;
  };
  // Used from the front, one per picker: with 2 and 0 queued, the first picker answers row 2, the
  // second row 0 and a third is cancelled. The number is not compared with the rows offered, so
  // queue one that exists.
  std::deque<int> Picks;
  std::vector<TPicker> Pickers;
  std::vector<std::string> Messages;
  // The search's window while the search holds it.
  std::weak_ptr<THeadlessProgressForm> Progress;
  // Overwritten at each picker, so it describes the latest one.
  bool ProgressAliveAtPicker = false;
  std::string ProgressCaption;
  int ProgressMax = 0;

  // The picker is recorded before the queue is looked at, so a cancelled one is counted too. On
  // cancel aRowIndex keeps the caller's value.
  bool SelectStringGridRow(const std::string& aCaption, const std::vector<std::string>& aHeaders,
                           const std::vector<std::vector<std::string>>& aRows, int& aRowIndex) override {
    Pickers.push_back({aCaption, aHeaders, aRows});
    ProgressAliveAtPicker = !Progress.expired();
    if (Picks.empty()) return false;
    aRowIndex = Picks.front();
    Picks.pop_front();
    return true;
  }
  // The callback parameter is unnamed and dropped here. Caption and maximum are those of the
  // latest window.
  std::shared_ptr<IProgressForm> CreateProgressForm(const std::string& aCaption, const std::string& aLabel,
                                                    int aMaxProgress, bool aCancellable,
                                                    std::function<void()>) override {
    ProgressCaption = aCaption;
    ProgressMax = aMaxProgress;
    auto progress = std::make_shared<THeadlessProgressForm>(aLabel, aMaxProgress, aCancellable);
    // Held weakly on purpose: a shared pointer here would keep the window alive and make
    // ProgressAliveAtPicker true even after the search had let go of it.
    Progress = progress;
    return progress;
  }
  void ShowMessage(const std::string& aText) override { Messages.push_back(aText); }
  // The text windows shown: caption and text.
  std::vector<std::pair<std::string, std::string>> Memos;
  void ShowMemo(const std::string& aCaption, const std::string& aText) override { Memos.emplace_back(aCaption, aText); }
};

class TMainThreadScope {
 public:
  TMainThreadScope()
      : Dispatcher(std::make_shared<THeadlessDispatcher>()), Dialogs(std::make_shared<TPickingDialogs>()) {
    SetMainThreadDispatcher(Dispatcher);
    SetUserDialogs(Dialogs);
  }
  // Takes the services out in reverse order of installation. They become null, not whatever was
  // set before, so two scopes must not overlap.
  ~TMainThreadScope() {
    SetUserDialogs(nullptr);
    SetMainThreadDispatcher(nullptr);
  }
  TMainThreadScope(const TMainThreadScope&) = delete;
  TMainThreadScope& operator=(const TMainThreadScope&) = delete;

  // Plays the main thread until aDone holds.
  template <class TCondition>
  ::testing::AssertionResult PumpUntil(TCondition&& aDone, const std::string& aWhat) {
    // The wait is limited to 60 seconds, and the dispatcher is run in slices of 10 ms so that the
    // condition can be looked at again between them.
    return WaitUntil(std::forward<TCondition>(aDone), aWhat, std::chrono::seconds(60),
                     [this] { Dispatcher->ProcessFor(std::chrono::milliseconds(10)); });
  }

  std::shared_ptr<THeadlessDispatcher> Dispatcher;
  std::shared_ptr<TPickingDialogs> Dialogs;
};

}  // namespace km::test
