// The automatic statistic downloaded from kavex-emu: blocks and progress steps, the background
// flow with its window, rows, messages and clear offer, cancels and failures that leave no
// downloaded row and keep the live ones.
#include "InstrumentTestValues.h"
#include "TestInstrument.h"

#include "base/SQLiteConnectionUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "platform/CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace km::test {
namespace {

// These texts are compared in full with what the dialogs recorded, so a change of wording in the
// program has to be repeated here.
const char kDownloadConfirmation[] = "Загрузить данные автоматической статистики из внутренней памяти прибора?";
const char kClearConfirmation[] =
    "Очистить внутреннюю память автоматической статистики прибора?\r\nЦикл накопления данных в приборе начнётся "
    "заново";
const char kCancelled[] =
    "Процесс загрузки данных автоматической статистики из внутренней памяти прерван пользователем!";

// aCount records one minute apart from 2024-05-01 12:00:00 local wall-clock time.
std::vector<uint8_t> Records(size_t aCount) {
  // Takes the wall-clock time as it stands, without a time zone, because the instrument's records
  // hold local time. The parsed rows are checked against the converted time instead.
  const auto start = static_cast<uint32_t>(DateTimeToUnixMs(EncodeDateTime({2024, 5, 1, 12, 0, 0, 0})) / 1000);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < aCount; ++i) {
    // The values grow with the index: record 0 holds 200 tenths, which is 20.0, and 0; record 5
    // holds 20.5 and 5.
    auto record =
        TestRecord(start + static_cast<uint32_t>(i) * 60, static_cast<int16_t>(200 + i), static_cast<uint16_t>(i));
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Runs a whole download on its background thread against an emulator whose memory the test fills.
// Dialog answers are queued beforehand, and the outcome is read from the recorded dialogs, the
// database and the emulator's log.
class StatisticDownload : public ::testing::Test {
 protected:
  // The profile's instrument holding aRecords records, polled over UDP.
  void Start(size_t aRecords, std::vector<std::string> aOptions = {}) {
    const std::vector<uint8_t> records = Records(aRecords);
    // The records go to the start of the memory F and their length in bytes to register 0x14. At 8
    // bytes a record, 37 records give a length of 296.
    std::vector<std::string> options = {"--profile", "generic-status-block",
                                        "--set",     "F:0=" + HexOf(records),
                                        "--set",     "R:14=" + Hex32(static_cast<uint32_t>(records.size()))};
    // The test's own options come last, so a case can give register 0x14 a second time and
    // override the length computed here.
    options.insert(options.end(), aOptions.begin(), aOptions.end());
    FEmulator = StartEmulator(KavexUDPLink(), options);
    FDevice = std::make_unique<TTestKavexInstrument>();
    FDevice->SetName("Стенд");
    FDevice->SetTechNumber("10000000");
    FDevice->SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *FEmulator));
    ASSERT_TRUE(FDevice->InitializeDevice());
    FDevice->DeviceControlPopupMenu();  // the menu the operator opens
  }
  void TearDown() override {
    // Ends a download still running before the members are destroyed. The device may be gone
    // already, as some tests reset or release it themselves.
    if (FDevice) FDevice->StopStatisticOperation();
  }

  // The condition is put into the query as it is. In the rows counted here DataSource is 1 for
  // downloaded data and 0 for live data.
  int64_t Count(const std::string& aWhere) {
    return FDevice->FDConnection()->QueryValue("SELECT COUNT(*) FROM [STATISTIC] WHERE " + aWhere).AsInt64();
  }
  // A row as the polling thread writes it, from a thread of its own.
  void WriteLiveRow(int64_t aTimestamp) {
    // Joined at once, so capturing by reference is fine and the row is written when the function
    // returns. Called from a parse hook, it writes while the download is still under way.
    std::thread([&] {
      FDevice->SetDatabaseTimestamp(aTimestamp);
      WriteToDatabaseRealTime(*FDevice);
    }).join();
  }
  // The progress form records pairs of label and position. Picking one label separates the
  // download steps from the parsing steps.
  std::vector<int> Positions(const std::string& aLabel) {
    std::vector<int> positions;
    for (const auto& [label, position] : FScope.Dialogs().Form->Snapshot())
      if (label == aLabel) positions.push_back(position);
    return positions;
  }

  TInstrumentScope FScope;
  std::unique_ptr<TEmulatorProcess> FEmulator;
  std::unique_ptr<TTestKavexInstrument> FDevice;
};

TEST_F(StatisticDownload, BlocksOfTheProfileMemoryWithTheirProgressSteps) {
  FEmulator = StartEmulator(KavexUDPLink(), {"--profile", "generic-status-block"});
  TTestKavexInstrument device;
  device.SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *FEmulator));
  std::vector<int> steps;
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device.DownloadStatistic(data, false, [&](int aPercent) { steps.push_back(aPercent); }));
  EXPECT_EQ(data, Pattern(300));
  // The steps are the rounded share of 300 bytes after each block: 128 gives 43, 256 gives 85, and
  // the last 44 bytes complete it.
  EXPECT_EQ(steps, (std::vector<int>{0, 43, 85, 100}));
  const auto log = FEmulator->LogLines();
  // Status and length are read before the memory, and the last block is cut to what is left: 300 -
  // 256 = 44.
  EXPECT_EQ(log, (std::vector<std::string>{"read R 0x0010 2", "read R 0x0014 4", "read F 0x0000 128",
                                           "read F 0x0080 128", "read F 0x0100 44"}));

  // Restore reads the whole ring memory, as an overflowed status does.
  steps.clear();
  ASSERT_TRUE(device.DownloadStatistic(data, true, [&](int aPercent) { steps.push_back(aPercent); }));
  EXPECT_EQ(data.size(), 4096u);
  // 4096 bytes are 32 blocks of 128, and the initial 0 makes 33 steps.
  EXPECT_EQ(steps.size(), 33u);
  EXPECT_EQ(steps.back(), 100);
  EXPECT_EQ(FEmulator->LogLines()[6], "read R 0x0018 4");
}

TEST_F(StatisticDownload, OverflowBitZeroLengthAndDamagedLength) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Set;
    size_t Bytes;
    bool Raises;
  };
  // The registers are little-endian. 0800 sets bit 3, the overflow bit, and F7FF sets all the
  // others, which must not change the length. 01100000 is 0x1001 = 4097, one byte more than the
  // memory holds.
  const TCase cases[] = {
      {"overflowed", {"R:10=0800"}, 4096, false},
      {"other status bits", {"R:10=F7FF"}, 300, false},
      {"empty", {"R:14=00000000"}, 0, false},
      {"beyond capacity", {"R:14=01100000"}, 0, true},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> options = {"--profile", "generic-status-block"};
    for (const std::string& set : c.Set) options.insert(options.end(), {"--set", set});
    auto emulator = StartEmulator(KavexUDPLink(), options);
    TTestKavexInstrument device;
    device.SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *emulator));
    // Starts with three bytes in it, so the empty case shows that the old contents are dropped and
    // not kept or appended to.
    TKavexDevice::TBytes data{1, 2, 3};
    if (c.Raises) {
      // A length beyond the memory raises an exception, unlike a failed read, which makes the
      // function return false.
      EXPECT_THROW(device.DownloadStatistic(data, false, [](int) {}), std::runtime_error) << c.Name;
      continue;
    }
    ASSERT_TRUE(device.DownloadStatistic(data, false, [](int) {})) << c.Name;
    EXPECT_EQ(data.size(), c.Bytes) << c.Name;
  }
}

TEST_F(StatisticDownload, ResetClearsTheLengthAndOnlyTheOverflowBit) {
  // 0900 has bits 0 and 3 set, so the reset must write back 0100: overflow cleared, bit 0 kept.
  FEmulator = StartEmulator(KavexUDPLink(), {"--profile", "generic-status-block", "--set", "R:10=0900"});
  TTestKavexInstrument device;
  device.SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *FEmulator));
  ASSERT_TRUE(device.ResetStatistic());
  const auto log = FEmulator->LogLines();
  // The length is cleared first, and then the status is read, changed and written back. Writing a
  // plain zero would lose the other status bits.
  EXPECT_EQ(log, (std::vector<std::string>{"write R 0x0014 4 00000000", "hook Erase", "read R 0x0010 2",
                                           "write R 0x0010 2 0100"}));
  // The profile's write hook erased the memory; the length reads 0, so nothing is downloaded.
  TKavexDevice::TBytes data;
  ASSERT_TRUE(device.DownloadStatistic(data, false, [](int) {}));
  EXPECT_TRUE(data.empty());
  uint8_t erased[4] = {};
  // These are the last 4 of the profile's 300 bytes, so reading them as 0xFF shows that the
  // erasure reached the end of the data.
  ASSERT_TRUE(device.CommunicationTerminalKavex()->Read('F', 296, 4, erased));
  EXPECT_EQ(std::vector<uint8_t>(erased, erased + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(StatisticDownload, FailedBlockReadIsAFailure) {
  // Status, length and the first block answer; the second block is refused.
  FEmulator = StartEmulator(KavexUDPLink(), {"--profile", "generic-status-block"});
  TTestKavexInstrument device;
  auto terminal = TerminalFor(KavexUDPLink(), *FEmulator);
  device.SetCommunicationTerminal(terminal);
  bool refused = false;
  // The hook runs between blocks; 43 is reported after the first 128 of 300 bytes, so the silence
  // meets the second block. The flag keeps Stop from being called twice.
  device.OnDownloadProgress = [&](int aPercent) {
    if (aPercent == 43 && !refused) {
      refused = true;
      FEmulator->Stop();  // the instrument goes silent
    }
  };
  TKavexDevice::TBytes data;
  EXPECT_FALSE(device.DownloadStatistic(data, false, [](int) {}));
}

TEST_F(StatisticDownload, RowsOfADownloadAreDownloadedDataAndTheClearOfferMayBeRefused) {
  ASSERT_NO_FATAL_FAILURE(Start(37));  // 296 bytes: blocks at 0 and 128, then 40 bytes
  // A live row written before the download, so the counts below can show that it is neither
  // replaced nor relabelled.
  WriteLiveRow(1000);
  FScope.Dialogs().Answers = {true, false};  // download: Yes; clear afterwards: No
  FDevice->DownloadStatisticMenuItem()->OnClick();
  ASSERT_TRUE(FScope.WaitForOperation(*FDevice));

  auto& dialogs = FScope.Dialogs();
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(dialogs.Exceptions.empty()) << dialogs.Exceptions.front();
  EXPECT_EQ(dialogs.Confirmations, (std::vector<std::string>{kDownloadConfirmation, kClearConfirmation}));
  EXPECT_EQ(
      dialogs.Messages,
      (std::vector<std::string>{"Данные автоматической статистики из внутренней памяти прибора успешно загружены"}));
  // For 296 bytes the second step is 256 / 296, which rounds to 86, not the 85 of the 300-byte
  // profile.
  EXPECT_EQ(Positions("Загрузка данных..."), (std::vector<int>{0, 43, 86, 100}));
  const std::vector<int> parse = Positions("Распознавание данных...");
  ASSERT_FALSE(parse.empty());
  // Just the first and last positions are fixed, so the test does not depend on how often the
  // parsing reports.
  EXPECT_EQ(parse.front(), 0);
  EXPECT_EQ(parse.back(), 100);

  EXPECT_EQ(Count("DataSource = 1"), 37);
  EXPECT_EQ(Count("DataSource = 0"), 1);
  // The first record: 20.0 and 0 at 12:00 local time.
  const int64_t first = LocalDateTimeToUnixMs(EncodeDateTime({2024, 5, 1, 12, 0, 0, 0}));
  EXPECT_EQ(Count("DataSource = 1 AND DataDateTime = " + std::to_string(first)), 1);
  auto* t = FDevice->FindKavexParameter<TKavexDoubleParameter>(TTestKavexInstrument::kTAddress);
  EXPECT_DOUBLE_EQ(FDevice->FDConnection()
                       ->QueryValue("SELECT [" + t->MeasureFieldName() + "] FROM [STATISTIC] WHERE DataDateTime = ?",
                                    {static_cast<long long>(first)})
                       .AsFloat(),
                   20.0);

  // No was answered: the instrument's memory is as it was.
  for (const std::string& line : FEmulator->LogLines()) EXPECT_EQ(line.rfind("write", 0), std::string::npos) << line;

  // The same download again adds nothing.
  FScope.Dialogs().Answers = {true, false};
  FDevice->DownloadStatisticMenuItem()->OnClick();
  ASSERT_TRUE(FScope.WaitForOperation(*FDevice));
  // The number stays at 37 and does not become 74: records already downloaded are not stored a
  // second time.
  EXPECT_EQ(Count("DataSource = 1"), 37);
}

TEST_F(StatisticDownload, ClearOfferAcceptedSetsTheClockFirstThenClears) {
  ASSERT_NO_FATAL_FAILURE(Start(3, {"--set", "R:10=0100"}));  // another status bit stays
  FScope.Dialogs().Answers = {true, true};
  FDevice->DownloadAndParseStatistic(false);
  ASSERT_TRUE(FScope.WaitForOperation(*FDevice));
  EXPECT_EQ(Count("DataSource = 1"), 3);
  std::vector<std::string> writes;
  for (const std::string& line : FEmulator->LogLines())
    if (line.rfind("write", 0) == 0) writes.push_back(line);
  // ASSERT, because the lines below index the list and must not run on a shorter one.
  ASSERT_EQ(writes.size(), 3u);
  // The first write sets the clock. Its value depends on the moment of the run, so only the
  // register and the size are compared.
  EXPECT_EQ(writes[0].rfind("write R 0x0020 4 ", 0), 0u) << writes[0];
  EXPECT_EQ(writes[1], "write R 0x0014 4 00000000");
  EXPECT_EQ(writes[2], "write R 0x0010 2 0100");
  EXPECT_EQ(FScope.Dialogs().Messages.back(), "Внутренняя память автоматической статистики прибора успешно очищена");
}

TEST_F(StatisticDownload, CancelDuringTheParseLeavesNoDownloadedRowAndKeepsLiveOnes) {
  ASSERT_NO_FATAL_FAILURE(Start(20));
  // Cancels in the middle of the 20 records, when part of them has already been parsed. The live
  // row is written from another thread at that point, so undoing the download must not take that
  // row with it.
  FDevice->OnRecord = [&](size_t aRecord) {
    if (aRecord != 5) return;
    // The polling thread writes meanwhile; then the operator presses Cancel.
    WriteLiveRow(2000);
    FScope.Dialogs().Form->Cancel();
  };
  FScope.Dialogs().Answers = {true};
  FDevice->DownloadStatisticMenuItem()->OnClick();
  ASSERT_TRUE(FScope.WaitForOperation(*FDevice));
  // A cancel reaches the operator through the same channel as a failure, with its own text, and no
  // success message follows.
  EXPECT_EQ(FScope.Dialogs().Exceptions, (std::vector<std::string>{kCancelled}));
  EXPECT_TRUE(FScope.Dialogs().Messages.empty());
  EXPECT_EQ(FScope.Dialogs().Confirmations.size(), 1u);  // no clear offer
  EXPECT_EQ(Count("DataSource = 1"), 0);
  EXPECT_EQ(Count("DataSource = 0"), 1);
}

TEST_F(StatisticDownload, CancelDuringTheDownloadStopsReading) {
  ASSERT_NO_FATAL_FAILURE(Start(37));
  FDevice->OnDownloadProgress = [&](int aPercent) {
    // 43 is reported after the first of three blocks, so the cancel arrives before the second is
    // requested.
    if (aPercent == 43) FScope.Dialogs().Form->Cancel();
  };
  FScope.Dialogs().Answers = {true};
  FDevice->DownloadAndParseStatistic(false);
  ASSERT_TRUE(FScope.WaitForOperation(*FDevice));
  EXPECT_EQ(FScope.Dialogs().Exceptions, (std::vector<std::string>{kCancelled}));
  EXPECT_EQ(Count("DataSource = 1"), 0);
  size_t blocks = 0;
  // The comparison adds 1 for a matching line and 0 otherwise.
  for (const std::string& line : FEmulator->LogLines()) blocks += line.rfind("read F", 0) == 0;
  EXPECT_EQ(blocks, 1u);
}

TEST_F(StatisticDownload, FailuresAreShownAndLeaveNothing) {
  struct TCase {
    const char* Name;
    size_t Records;
    std::vector<std::string> Options;
    const char* Message;
  };
  const TCase cases[] = {
      {"empty memory",
       0,
       {},
       "Внутренняя память прибора не содержит данных автоматической статистики! Если прибор не был "
       "инициализирован после отгрузки или замены элементов питания, то сначала установите требуемый период "
       "записи и выполните синхронизацию внутренних часов!"},
      {"silent instrument",
       5,
       {"--fault", "silence"},
       "Ошибка загрузки данных автоматической статистики из внутренней памяти прибора!"},
      {"no record with a time",
       0,
       {"--set", "F:0=FFFFFFFF00000000", "--set", "R:14=08000000"},
       "Ошибка распознавания данных автоматической статистики, загруженных из внутренней памяти прибора!"},
  };
  for (const TCase& c : cases) {
    ASSERT_NO_FATAL_FAILURE(Start(c.Records, c.Options));
    // Replaces the whole record of the dialogs, so the messages of the previous case do not count
    // towards this one.
    FScope.Dialogs() = TRecordingDialogs();
    FScope.Dialogs().Answers = {true};
    FDevice->DownloadStatisticMenuItem()->OnClick();
    ASSERT_TRUE(FScope.WaitForOperation(*FDevice)) << c.Name;
    EXPECT_EQ(FScope.Dialogs().Exceptions, (std::vector<std::string>{c.Message})) << c.Name;
    EXPECT_EQ(Count("DataSource = 1"), 0) << c.Name;
    // The device is freed before the next round's Start replaces the emulator it talks to.
    FDevice.reset();
  }
}

TEST_F(StatisticDownload, NoAnswerNoDownloadAndOneOperationAtATime) {
  ASSERT_NO_FATAL_FAILURE(Start(3, {"--fault", "slow:1", "--slow-ms", "150"}));
  // No answer has been queued yet, which counts as a refusal, so neither an operation nor any
  // traffic may follow.
  FDevice->DownloadStatisticMenuItem()->OnClick();  // No
  EXPECT_FALSE(FDevice->StatisticOperationRunning());
  EXPECT_TRUE(FEmulator->LogLines().empty());

  FScope.Dialogs().Answers = {true, true};
  FDevice->DownloadStatisticMenuItem()->OnClick();
  FDevice->DownloadStatisticMenuItem()->OnClick();  // while the first waits for its slow answer
  // The second click is refused at once on this thread, so its message is there before the first
  // download has ended.
  EXPECT_EQ(FScope.Dialogs().Exceptions, (std::vector<std::string>{"Загрузка данных из прибора уже выполняется!"}));
  ASSERT_TRUE(FScope.WaitForOperation(*FDevice));
  // The refused click did not disturb the running download, which still stores its three records.
  EXPECT_EQ(Count("DataSource = 1"), 3);
}

TEST_F(StatisticDownload, FreeingTheDeviceEndsItsDownloadFirst) {
  // The delayed answers keep the download running long enough for the device to be freed in the
  // middle of it.
  ASSERT_NO_FATAL_FAILURE(Start(37, {"--fault", "slow", "--slow-ms", "50"}));
  FScope.Dialogs().Answers = {true};
  FDevice->DownloadStatisticMenuItem()->OnClick();
  ASSERT_TRUE(FDevice->StatisticOperationRunning());
  // Freed as the device list frees it: the download stops at its next step, before any part of
  // the instrument class is gone.
  TDeviceRef device = MakeDeviceRef(std::unique_ptr<TDevice>(FDevice.release()));
  device.reset();
  THeadlessDispatcher& main = static_cast<THeadlessDispatcher&>(MainThread());
  // Runs what the operation left queued for the main thread. The device no longer exists by now,
  // so such a call must not rely on it.
  main.ProcessPending();
  EXPECT_EQ(FScope.Dialogs().Exceptions, (std::vector<std::string>{kCancelled}));
  EXPECT_TRUE(FScope.Dialogs().Messages.empty());
}

TEST_F(StatisticDownload, DumpStatisticSwitchWritesTheRawBytes) {
  TTempFolder home;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied before setenv, which may invalidate the pointer returned by getenv. Afterwards old
  // serves just to tell whether the variable was set at all.
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
  SetCommandLine(std::vector<std::string>{"KavexMerovia", "-DumpStatistic"});
  // Four bytes are less than one 8-byte record, so the download succeeds while the parse finds
  // nothing.
  ASSERT_NO_FATAL_FAILURE(Start(0, {"--set", "F:0=0102FFFF", "--set", "R:14=04000000"}));
  FDevice->SetName("Стенд: 1/2");
  FScope.Dialogs().Answers = {true};
  FDevice->DownloadAndParseStatistic(false);
  ASSERT_TRUE(FScope.WaitForOperation(*FDevice));
  SetCommandLine(std::vector<std::string>{"KavexMerovia"});
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");

  // The parse failed, the bytes were kept all the same.
  EXPECT_EQ(FScope.Dialogs().Exceptions.size(), 1u);
  std::vector<std::filesystem::path> dumps;
  for (const auto& entry : std::filesystem::directory_iterator(home.Path() + "/kavexmerovia/debug"))
    dumps.push_back(entry.path());
  ASSERT_EQ(dumps.size(), 1u);
  const std::string name = dumps[0].filename().string();
  // The colon and the slash of the device's name are replaced by underscores, as a slash would
  // otherwise be taken for a folder. The technical number follows; the rest varies, so only the
  // start is compared.
  EXPECT_EQ(name.rfind("Стенд_ 1_2_10000000_", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".raw");
  std::ifstream file(dumps[0], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, std::string("\x01\x02\xFF\xFF", 4));
}

}  // namespace
}  // namespace km::test
