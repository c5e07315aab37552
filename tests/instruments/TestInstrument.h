#pragma once
// An instrument class of the status-block kind, with the registers of kavex-emu's profile
// "generic-status-block", the operator's side played by recording dialogs, and the main thread
// played by the test.
#include "base/DateUtils.h"
#include "instruments/KavexDeviceUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/WaitUntil.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace km::test {

// Records of 8 bytes: time (Unix form, 4 bytes), t x 10 (int16), n (uint16); a time of
// FFFFFFFF is an erased record.
class TTestKavexInstrument : public TKavexDevice {
 public:
  static constexpr int32_t kTAddress = 0x30;
  static constexpr int32_t kNAddress = 0x32;
  static TStatusBlock Block() { return {'R', 0x10, 2, 3, 'R', 0x14, 0x18, 4096}; }

  // Called on the worker with each download percent and each parsed record index.
  std::function<void(int)> OnDownloadProgress;
  std::function<void(size_t)> OnRecord;

  bool InitializeDevice() override {
    if (Channels().empty()) {
      TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
      channel->SetName("Канал 1");
      auto t = std::make_unique<TKavexDoubleParameter>(channel);
      t->InitializeParameter('R', kTAddress, 2, true);
      t->SetDecimal(1);
      channel->AddParameter(std::move(t));
      auto n = std::make_unique<TKavexIntegerParameter>(channel);
      n->InitializeParameter('R', kNAddress, 2, true);
      channel->AddParameter(std::move(n));
    }
    return TKavexDevice::InitializeDevice();
  }
  void CreateDeviceControlPopupMenu() override {
    TKavexDevice::CreateDeviceControlPopupMenu();
    CreateStatisticMenuItems();
  }
  bool ReadSDCardStatistic(const std::string&, TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseSDCardStatistic(const std::string&, const TBytes&, const TProgressProcedure&) override { return false; }
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override {
    return DownloadStatusBlockStatistic(Block(), aData, aTreatAsOverflowed, [&](int aPercent) {
      if (OnDownloadProgress) OnDownloadProgress(aPercent);
      aProgress(aPercent);
    });
  }
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override {
    auto* t = FindKavexParameter<TKavexDoubleParameter>(kTAddress);
    auto* n = FindKavexParameter<TKavexIntegerParameter>(kNAddress);
    const size_t records = aData.size() / 8;
    size_t found = 0;
    for (size_t i = 0; i < records; ++i) {
      const uint8_t* r = aData.data() + i * 8;
      const uint32_t time = r[0] | r[1] << 8 | r[2] << 16 | static_cast<uint32_t>(r[3]) << 24;
      if (time == 0xFFFFFFFF) continue;
      TFieldDataArray row;
      if (t) row.push_back(MeasureFieldData(*t, static_cast<int16_t>(r[4] | r[5] << 8) / 10.0));
      if (n) row.push_back(MeasureFieldData(*n, static_cast<int64_t>(r[6] | r[7] << 8)));
      WriteToDatabaseDownload(KavexUnixTimeToUnixMs(time), row, TDataSource::dsAutomaticStatistic);
      ++found;
      if (OnRecord) OnRecord(i);
      aProgress(static_cast<int>((i + 1) * 100 / records));
    }
    return found > 0;
  }
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override { return ReadStatisticPeriodSeconds('I', 0x1802, aPeriodMs); }
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override { return WriteStatisticPeriodSeconds('I', 0x1802, aPeriodMs); }
  bool SynchronizeDateTime() override { return WriteUnixClock('R', 0x20); }
  bool ResetStatistic() override { return ResetStatusBlockStatistic(Block()); }
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }
  int64_t MinimalStatisticPeriod() const override { return 60000; }

  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TTestKavexInstrument>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override { return {}; }
  TDeviceType DeviceType() const override {
    TDeviceType type;
    type.Identifier = StringToGUID("{6A1F7C1E-0B7A-4C52-9E0F-3D2B8A6C1E24}");
    return type;
  }
};

// One 8-byte record of the test instrument.
inline std::vector<uint8_t> TestRecord(uint32_t aTime, int16_t aTenths, uint16_t aCount) {
  const auto t = static_cast<uint16_t>(aTenths);
  return {static_cast<uint8_t>(aTime),       static_cast<uint8_t>(aTime >> 8), static_cast<uint8_t>(aTime >> 16),
          static_cast<uint8_t>(aTime >> 24), static_cast<uint8_t>(t),          static_cast<uint8_t>(t >> 8),
          static_cast<uint8_t>(aCount),      static_cast<uint8_t>(aCount >> 8)};
}

// Every (label, position) the window was given, and a Cancel button the test presses.
class TRecordingProgressForm : public IProgressForm {
 public:
  void UpdateProgress(const std::string& aLabel, int aCurrentProgress) override {
    std::lock_guard lock(FLock);
    Steps.emplace_back(aLabel, aCurrentProgress);
  }
  void UpdateIndicator(const std::string& aLabel) override {
    std::lock_guard lock(FLock);
    Steps.emplace_back(aLabel, -1);
  }
  void ReinitializeIndicator(const std::string&, int) override {}
  void IncrementProgress(int) override {}
  bool Cancelled() const override {
    if (OnAsked) OnAsked(++FAsked);
    return FCancelled.load();
  }
  void Cancel() { FCancelled = true; }
  // Called on the working thread each time it looks for a Cancel (between blocks), with the
  // count of times so far: a test holds the work there to act at a known point. Set before the
  // work starts.
  std::function<void(int aAsked)> OnAsked;
  std::vector<std::pair<std::string, int>> Snapshot() const {
    std::lock_guard lock(FLock);
    return Steps;
  }

 private:
  mutable std::mutex FLock;
  std::vector<std::pair<std::string, int>> Steps;
  std::atomic<bool> FCancelled{false};
  mutable std::atomic<int> FAsked{0};
};

// The operator: answers confirmations in turn (No when no answer is left), edits a period to
// the value given, and keeps everything shown.
class TRecordingDialogs : public IUserDialogs {
 public:
  std::deque<bool> Answers;
  int64_t EditedPeriod = -1;  // -1: the editor is cancelled
  std::vector<std::string> Confirmations, Messages, Warnings, Exceptions;
  std::shared_ptr<TRecordingProgressForm> Form;
  int64_t InputTimeShown = -1, InputTimeMinimum = -1;

  bool AskYesNo(const std::string& aText) override {
    Confirmations.push_back(aText);
    if (Answers.empty()) return false;
    bool answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  void ShowMessage(const std::string& aText) override { Messages.push_back(aText); }
  void ShowWarning(const std::string& aText) override { Warnings.push_back(aText); }
  bool InputTime(const std::string&, const std::string&, int64_t& aValue, int64_t aMinimum) override {
    InputTimeShown = aValue;
    InputTimeMinimum = aMinimum;
    if (EditedPeriod < 0) return false;
    aValue = std::max(EditedPeriod, aMinimum);
    return true;
  }
  std::deque<int> Selections;  // rows picked in turn; none left: Cancel
  std::vector<std::vector<std::vector<std::string>>> PickerRows;
  bool SelectStringGridRow(const std::string&, const std::vector<std::string>&,
                           const std::vector<std::vector<std::string>>& aRows, int& aRowIndex) override {
    PickerRows.push_back(aRows);
    if (Selections.empty()) return false;
    aRowIndex = Selections.front();
    Selections.pop_front();
    return true;
  }
  bool CancelAtOnce = false;                      // the operator presses Cancel as soon as the window shows
  std::function<void(int aAsked)> OnCancelAsked;  // given to each new window (TRecordingProgressForm::OnAsked)
  std::shared_ptr<IProgressForm> CreateProgressForm(const std::string&, const std::string&, int, bool,
                                                    std::function<void()>) override {
    // Kept by the test too, to press Cancel and to look at the steps afterwards.
    Form = std::make_shared<TRecordingProgressForm>();
    Form->OnAsked = OnCancelAsked;
    if (CancelAtOnce) Form->Cancel();
    return Form;
  }
  std::vector<std::pair<std::string, std::string>> Memos;  // caption, text
  void ShowMemo(const std::string& aCaption, const std::string& aText) override { Memos.emplace_back(aCaption, aText); }
  void ShowExceptionMessage(const std::string& aMessage) override { Exceptions.push_back(aMessage); }
};

// The test thread as the main thread, the recording dialogs, a configuration folder, private
// link locks and a short UDP time-out (a silent instrument fails fast).
class TInstrumentScope {
 public:
  TInstrumentScope()
      : FDispatcher(std::make_shared<THeadlessDispatcher>()), FDialogs(std::make_shared<TRecordingDialogs>()) {
    SetMainThreadDispatcher(FDispatcher);
    SetUserDialogs(FDialogs);
  }
  ~TInstrumentScope() {
    SetUserDialogs(nullptr);
    SetMainThreadDispatcher(nullptr);
  }
  TRecordingDialogs& Dialogs() { return *FDialogs; }
  const TConfigurationScope& Configuration() const { return FConfiguration; }
  // Pumps the main thread until the download has ended and what it queued has run.
  ::testing::AssertionResult WaitForOperation(TKavexDevice& aDevice) {
    auto result = WaitUntil([&] { return !aDevice.StatisticOperationRunning(); }, "the statistic operation",
                            std::chrono::seconds(60), [&] { FDispatcher->ProcessFor(std::chrono::milliseconds(10)); });
    FDispatcher->ProcessPending();
    return result;
  }

 private:
  static TExchangeTimeouts ShortTimeouts() {
    TExchangeTimeouts timeouts;
    timeouts.UDPReceiveMs = 300;
    return timeouts;
  }
  TConfigurationScope FConfiguration;
  TPrivateLockFolder FLocks;
  TTimeoutsScope FTimeouts{ShortTimeouts()};
  std::shared_ptr<THeadlessDispatcher> FDispatcher;
  std::shared_ptr<TRecordingDialogs> FDialogs;
};

// The stored rows "time|value|value..." of the device's parameters (only those of the maker's
// protocol when aMakerOnly), in time order; the comment stands where the value is NULL, "-"
// where both are.
inline std::vector<std::string> StoredRows(const TDevice& aDevice, bool aMakerOnly = false) {
  std::string columns = "DataDateTime";
  for (TParameter* parameter : aDevice.Parameters())
    if (!aMakerOnly || dynamic_cast<TKavexParameter*>(parameter) != nullptr)
      columns += ", coalesce([" + parameter->MeasureFieldName() + "], [" + parameter->CommentFieldName() + "], '-')";
  std::vector<std::string> rows;
  TSQLiteTable table = aDevice.FDConnection()->Query("SELECT " + columns + " FROM [STATISTIC] ORDER BY DataDateTime");
  for (const auto& row : table.Rows) {
    std::string line;
    for (const TSQLiteValue& value : row) line += (line.empty() ? "" : "|") + value.AsString();
    rows.push_back(line);
  }
  return rows;
}

}  // namespace km::test
