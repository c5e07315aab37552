// The node menus in the running desktop program, with instruments answering from kavex-emu:
// polling started and stopped through the device menu and journalled, and a maker's instrument's
// own commands (statistics download behind the progress window, record period) reached through
// "Управление прибором".
#include "DevicesTreeProgramTestSupport.h"

#include "base/SQLiteConnectionUnit.h"
#include "instruments/DeviceDOLM3M3EUnit.h"
#include "model/JournalUnit.h"
#include "navigation/ui/DevicesTreeNodePopupMenusUnit.h"
#include "shell/MainFormUnit.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/KavexDevice.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <deque>

namespace km {
namespace {

using namespace std::chrono_literals;

// Questions answered in turn (then No), the time editor's answer, everything else recorded.
class TScriptedDialogs : public test::TRecordingDialogs {
 public:
  // The question is recorded before the answer is looked up, so a test can wait on the size of
  // Questions to learn that a dialog was reached. Each call takes one answer from the front of the
  // queue.
  bool AskYesNo(const std::string& aQuestion) override {
    Questions.push_back(aQuestion);
    if (Answers.empty()) return false;
    const bool answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  // aValue comes in holding the value the editor would show, which is kept in TimeShown, and goes
  // out holding the edited one. A cancelled editor returns false and leaves aValue as it was. An
  // accepted time below aMinimum is raised to it.
  bool InputTime(const std::string&, const std::string&, int64_t& aValue, int64_t aMinimum) override {
    TimeShown = aValue;
    if (EditedTime < 0) return false;
    aValue = std::max(EditedTime, aMinimum);
    return true;
  }
  // Warnings go into the same list as the other messages, so a check on Messages covers both.
  void ShowWarning(const std::string& aText) override { Messages.push_back(aText); }
  std::deque<bool> Answers;
  // Any negative value makes the time editor answer as cancelled, which is the state a test starts
  // in.
  int64_t EditedTime = -1;
  int64_t TimeShown = -1;
};

class DevicesTreeNodeMenusProgram : public test::DevicesTreeProgram {
 protected:
  void SetUp() override {
    DevicesTreeProgram::SetUp();
    // Installed after the base SetUp, so that these are the dialogs in force when the test body
    // runs.
    SetUserDialogs(FScripted);
  }
  // Opens its own connection on each call and reads the texts in the order of insertion, so it can
  // be called again and again while the journal is still being written.
  static std::vector<std::string> JournalTexts() {
    TSQLiteConnection connection(TJournal::DatabaseFile());
    connection.Open();
    std::vector<std::string> texts;
    for (const auto& row : connection.Query("SELECT [Text] FROM [Events] ORDER BY rowid").Rows)
      texts.push_back(row[0].AsString());
    return texts;
  }

  std::shared_ptr<TScriptedDialogs> FScripted = std::make_shared<TScriptedDialogs>();
};

TEST_F(DevicesTreeNodeMenusProgram, PollingStartsAndStopsThroughTheDeviceMenuWithItsJournalEntries) {
  auto emulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=0000AC41"});
  // The emulator has to be running first, since the terminal is made from it.
  TDeviceRef device = MakeDeviceRef(test::MakeKavexDevice(
      "Котельная", test::TerminalFor(test::KavexUDPLink(), *emulator), {test::KavexDouble(0, 4, 1)}));
  device->SetTechNumber("00000001");
  device->SetPollPeriod(1000);
  TDevicesTreeFrameView& view = Start(device);

  Run(view, device->GUID(), "DeviceStartPollMenuItem");
  // Exchange being up does not yet mean that an answer came, so the time of the last poll is
  // waited for as well.
  ASSERT_TRUE(Wait([&] { return device->IsExchangeUp() && device->LastPoll() > 0; }, "the first poll"));
  ASSERT_TRUE(WaitForImage(view, device->GUID(), devices_tree_image::GreenLight));
  // The polled device's menu now offers Stop only.
  QMenu* menu = PrepareNodePopupMenu(view, device->GUID(), Qt::NoModifier);
  // The two checks differ on purpose: Start is taken out of the menu while polling runs, but
  // adding a channel stays in it and is only greyed.
  EXPECT_FALSE(menu->findChild<QAction*>("DeviceStartPollMenuItem")->isVisible());
  EXPECT_FALSE(menu->findChild<QAction*>("AddChannelMenuItem")->isEnabled());

  Run(view, device->GUID(), "DeviceStopPollMenuItem");
  ASSERT_TRUE(Wait([&] { return !device->IsExchangeUp(); }, "the poll to stop"));
  std::vector<std::string> journal;
  // Counts in the vector captured by reference, so each call sees the latest reading of the
  // journal.
  auto has = [&](const std::string& aText) { return std::count(journal.begin(), journal.end(), aText); };
  // The journal writes in the background.
  EXPECT_TRUE(Wait(
      [&] {
        // The stop entry is caused last, so it is the one to wait for. The exact counts afterwards
        // then catch an entry that is absent or written twice.
        journal = JournalTexts();
        return has("Опрос прибора \"Котельная\" {00000001} остановлен") > 0;
      },
      "the journal entries"));
  EXPECT_EQ(has("Опрос прибора \"Котельная\" {00000001} запущен"), 1) << testing::PrintToString(journal);
  EXPECT_EQ(has("Опрос прибора \"Котельная\" {00000001} остановлен"), 1) << testing::PrintToString(journal);
  // The text after << is evaluated only when the check fails, and then the list has a front
  // element.
  EXPECT_TRUE(FScripted->Messages.empty()) << FScripted->Messages.front();
}

TEST_F(DevicesTreeNodeMenusProgram, AnInstrumentsControlMenuDownloadsItsStatisticsAndSetsItsRecordPeriod) {
  auto emulator = test::StartEmulator(test::KavexUDPLink(), {"--profile", "dolm3-m3e"});
  auto made = std::make_unique<TDeviceDOLM3M3E>();
  made->SetName("Склад");
  made->SetTechNumber("00000002");
  made->SetPollPeriod(1000);
  made->SetCommunicationTerminal(test::TerminalFor(test::KavexUDPLink(), *emulator));
  TDeviceRef device = MakeDeviceRef(std::move(made));
  // The cast holds because the device was made as this very type just above. The pointer owns
  // nothing and is valid as long as device is.
  auto* instrument = static_cast<TDeviceDOLM3M3E*>(device.get());
  TDevicesTreeFrameView& view = Start(device);

  // The first poll identifies the instrument; its statistics can be seen from then on.
  Run(view, device->GUID(), "DeviceStartPollMenuItem");
  ASSERT_TRUE(Wait([&] { return instrument->Initialized(); }, "the instrument to be identified"));
  Run(view, device->GUID(), "DeviceStopPollMenuItem");
  ASSERT_TRUE(Wait([&] { return !device->IsExchangeUp(); }, "the poll to stop"));

  // Download: Yes to the question, No to clearing the instrument's memory afterwards.
  FScripted->Answers = {true, false};
  Run(view, device->GUID(), "DeviceControlMenuItem");
  QAction* download = CommandItem(view, "Загрузить данные автоматической статистики из внутренней памяти прибора");
  ASSERT_TRUE(download);
  download->trigger();
  // The second question comes after the download, so two recorded questions mean it has ended.
  // Waiting on the trigger alone would not do, because the download runs on in the background.
  ASSERT_TRUE(Wait([&] { return FScripted->Questions.size() == 2; }, "the download to end"))
      << testing::PrintToString(FScripted->Questions) << testing::PrintToString(FScripted->Messages);
  EXPECT_TRUE(FScripted->Messages.size() == 1) << testing::PrintToString(FScripted->Messages);
  // With the minimum and the maximum both 1, each of the two rows is shown to have DataSource 1
  // without reading them one by one.
  const TSQLiteTable rows =
      device->FDConnection()->Query("SELECT count(*), min(DataSource), max(DataSource) FROM [STATISTIC]");
  EXPECT_EQ(rows.Rows[0][0].AsInt64(), 2);
  EXPECT_EQ(rows.Rows[0][1].AsInt64(), 1);
  EXPECT_EQ(rows.Rows[0][2].AsInt64(), 1);

  // The record period through the time editor: five minutes.
  uint32_t before = 0;
  // Read before the menu command, to compare with what the editor is given as its starting value.
  ASSERT_TRUE(instrument->ReadStatisticPeriod(before));
  // 5 * 60 * 1000 = 300000 milliseconds. The scripted editor would return a larger number if the
  // minimum were above this, so the final check also shows that it is not.
  FScripted->EditedTime = 300000;
  Run(view, device->GUID(), "DeviceControlMenuItem");
  QAction* period = CommandItem(view, "Установить период записи во внутреннюю память прибора");
  ASSERT_TRUE(period);
  period->trigger();
  EXPECT_EQ(FScripted->TimeShown, static_cast<int64_t>(before));
  uint32_t after = 0;
  // The period is asked for again through the instrument, so the check does not rest on what the
  // dialog returned.
  ASSERT_TRUE(instrument->ReadStatisticPeriod(after));
  EXPECT_EQ(after, 300000u);

  // A download that fails in the background shows its message once.
  emulator.reset();
  // Without clearing, the message left by the successful download would satisfy the wait below and
  // spoil the count.
  FScripted->Messages.clear();
  FScripted->Answers = {true};
  Run(view, device->GUID(), "DeviceControlMenuItem");
  CommandItem(view, "Загрузить данные автоматической статистики из внутренней памяти прибора")->trigger();
  // Both conditions are needed: the operation can be over before its message is shown, or the
  // message can come while it is still marked as running.
  ASSERT_TRUE(Wait([&] { return !instrument->StatisticOperationRunning() && !FScripted->Messages.empty(); },
                   "the failed download to be shown"));
  // The rounds of event handling give a second, queued message the time to arrive. Counting right
  // after the wait could miss a duplicate.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_EQ(FScripted->Messages.size(), 1u) << testing::PrintToString(FScripted->Messages);
}

}  // namespace
}  // namespace km
