// XMVService loads the grid and journal windows headless, and their autoreports save TXT, CSV
// and PDF files into a folder when their schedule falls due, also while the notifications' mails
// fill the delivery queue.
#include "tests/service/HostileLoadSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/WaitUntil.h"
#include "base/DateUtils.h"
#include "base/StringUtils.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "model/ParameterUnit.h"
#include "notify/EmailNotificationUnit.h"
#include "notify/NotificationTaskRunnerUnit.h"
#include "notify/SMTPClientUnit.h"
#include "platform/Process.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"
#include "tests/support/AlarmingKavexDevice.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/SilentServer.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/FileContents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An autoreport due every minute at aSecond (by default a few seconds from now), saving all three
// formats.
std::string AutoreportSection(const std::string& aFolder, int aSecond = (DecodeDateTime(Now()).Second + 4) % 60) {
  const TDateTime dayTime = EncodeTime(0, 0, aSecond, 0);
  return Format(
      "[Autoreport0]\nActive=1\nScheduleActive0=1\nSchedulePeriodicity0=0\nScheduleWeekDay0=1\n"
      "ScheduleMonthDay0=1\nScheduleDayTime0=%.15f\nSendViaEmail=0\nSaveToFolder=1\nSaveFolder=%s\n"
      "SaveAsTXT=1\nSaveAsCSV=1\nSaveAsPDF=1\n",
      dayTime, aFolder.c_str());
}

TEST(ServiceGridJournalAutoreport, BothWindowsSaveTheirFilesIntoTheFolder) {
  test::TConfigurationScope configuration;
  auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
  terminal->SetHost("127.0.0.1");
  terminal->SetPort(9);
  auto device = test::MakeKavexDevice("Котельная", terminal, {test::KavexDouble(0)});
  device->SetActive(false);
  SaveDevice(*device);
  const std::string parameter = device->Channels()[0]->Parameters()[0]->GUID().ToString();
  const std::string reports = configuration.File("reports");
  configuration.Write("gridstatistics/{A0000000-0000-4000-8000-000000000001}.ini",
                      "[AttachableFrame]\nGUID={A0000000-0000-4000-8000-000000000001}\nCaption=Таблица котельной\n"
                      "[GridStatisticFrame]\nShowDataSource=1\n[Column0]\nGUID=" +
                          parameter + "\n" + AutoreportSection(reports));
  configuration.Write("journals/{B0000000-0000-4000-8000-000000000002}.ini",
                      "[AttachableFrame]\nGUID={B0000000-0000-4000-8000-000000000002}\nCaption=Журнал котельной\n" +
                          AutoreportSection(reports));

  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  const auto count = [&] {
    if (!fs::exists(reports)) return 0;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(reports))
      files += entry.path().filename().string().front() != '.' ? 1 : 0;  // temporary files are hidden
    return files;
  };
  ASSERT_TRUE(test::WaitUntil([&] { return count() >= 6; }, "six report files", std::chrono::seconds(90)))
      << service.StandardError();
  EXPECT_EQ(service.Signal(SIGTERM), 0);

  const std::regex name(R"(\[(Таблица котельной|Журнал котельной)\]_\d{8}-\d{4}_\d{8}-\d{4}\.(txt|csv|pdf))");
  int grids = 0;
  for (const auto& entry : fs::directory_iterator(reports)) {
    const std::string file = entry.path().filename().string();
    EXPECT_TRUE(std::regex_match(file, name)) << file;
    const std::string bytes = test::ReadWholeFile(entry.path());
    const bool grid = file.rfind("[Таблица", 0) == 0;
    grids += grid ? 1 : 0;
    if (entry.path().extension() == ".txt") {
      EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF") << file;
      // The caption, the period's line, two empty lines and the column header line.
      EXPECT_EQ(bytes.substr(3, bytes.find("\r\n") - 3), grid ? "Таблица котельной" : "Журнал котельной");
      EXPECT_NE(bytes.find(grid ? "Дата/время" : "Сообщение"), std::string::npos) << bytes;
    } else if (entry.path().extension() == ".csv") {
      EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << file;
      const TProcessResult rows = RunProcess(
          {"python3", "-c",
           "import csv,sys; r=list(csv.reader(open(sys.argv[1],encoding='utf-16',newline=''),delimiter='\\t')); "
           "print(r[0][0]); print(len(r[4]) > 1)",
           entry.path().string()});
      EXPECT_EQ(rows.Output, std::string(grid ? "Таблица котельной" : "Журнал котельной") + "\nTrue\n");
    } else {
      const TProcessResult info = RunProcess({"pdfinfo", entry.path().string()});
      EXPECT_EQ(info.ExitCode, 0) << file;
      const TProcessResult text = RunProcess({"pdftotext", entry.path().string(), "-"});
      EXPECT_NE(text.Output.find(grid ? "Таблица котельной" : "Журнал котельной"), std::string::npos) << text.Output;
    }
  }
  EXPECT_GE(grids, 3);
}

// A grid window of one parameter whose autoreport, due every minute at aSecond, saves a TXT file
// into aFolder and, with a list, mails it there too.
std::string GridWindow(const std::string& aGUID, const std::string& aCaption, const std::string& aParameter,
                       int aSecond, const std::string& aFolder, const std::string& aList) {
  return Format(
      "[AttachableFrame]\nGUID=%s\nCaption=%s\n[GridStatisticFrame]\nShowDataSource=1\n[Column0]\nGUID=%s\n"
      "[Autoreport0]\nActive=1\nScheduleActive0=1\nSchedulePeriodicity0=0\nScheduleWeekDay0=1\nScheduleMonthDay0=1\n"
      "ScheduleDayTime0=%.15f\nSendViaEmail=%d\nEmailRecipients0=%s\nSaveToFolder=1\nSaveFolder=%s\n"
      "SaveAsTXT=1\nSaveAsCSV=0\nSaveAsPDF=0\n",
      aGUID.c_str(), aCaption.c_str(), aParameter.c_str(), EncodeTime(0, 0, aSecond % 60, 0), aList.empty() ? 0 : 1,
      aList.c_str(), aFolder.c_str());
}

// More e-mail rules than the delivery queue holds fire at the first poll: four mails hold every
// worker at a mail server that never answers, a thousand wait, the rest are refused. A report
// that saves into a folder writes its file at its due time all the same, and one that mails as
// well writes its file and journals that only its mail was refused.
TEST(ServiceGridJournalAutoreport, AFolderCopyIsWrittenWhileMailsFillTheDeliveryQueue) {
  test::TConfigurationScope configuration;
  test::TSilentServer silent;
  test::TEmulatorProcess emulator({"--link", "udp", "--port", "0", "--set", "R:0000=00009A41"});
  TSMTPClient client;
  client.Server = "127.0.0.1";
  client.Port = silent.Port();
  client.Email = "xmv@example.com";
  client.EmailRecipientsLists.push_back(std::make_unique<TEmailRecipients>());
  client.EmailRecipientsLists[0]->Emails() = {"duty@example.com"};
  const TGUID list = client.EmailRecipientsLists[0]->GUID();
  client.SaveSMTPClient();
  auto [device, limit] = test::MakeAlarmingKavexDevice(emulator);
  constexpr size_t Rules = TNotificationTaskRunner::DefaultWorkers + TNotificationTaskRunner::DefaultQueueLimit + 10;
  for (size_t i = 0; i < Rules; ++i) {
    auto rule = std::make_shared<TEmailNotification>(device.get());
    rule->Sources() = {{limit->GUID(), TNotification::TEventType::Threshold}};
    rule->NotificationRecipientsLists() = {list};
    device->AddNotification(rule);
  }
  SaveDevice(*device);
  const std::string parameter = device->Channels()[0]->Parameters()[0]->GUID().ToString();
  const std::string reports = configuration.File("reports");
  const TDateTime due = Now() + 15.0 / 86400;
  const int second = DecodeDateTime(due).Second;
  configuration.Write("gridstatistics/{A0000000-0000-4000-8000-0000000000B1}.ini",
                      GridWindow("{A0000000-0000-4000-8000-0000000000B1}", "Склад в папку", parameter, second,
                                 reports + "/folder", ""));
  configuration.Write("gridstatistics/{A0000000-0000-4000-8000-0000000000B2}.ini",
                      GridWindow("{A0000000-0000-4000-8000-0000000000B2}", "Склад в папку и письмом", parameter, second,
                                 reports + "/mailed", list.ToString()));
  const auto journal = [&] {
    return test::Sqlite3(configuration.ConfigurationFolder() + "/databases/journal.sqlite3",
                         "SELECT Severity, Text FROM Events ORDER BY rowid");
  };

  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        return silent.Accepted() == 4 &&
               journal().find("слишком много оповещений ожидают отправки") != std::string::npos;
      },
      "mails to hold every worker and fill the queue", 30s))
      << silent.Accepted();
  ASSERT_LT(Now(), due) << "the queue filled only after the reports were due";
  // Temporary files are hidden.
  const auto files = [&](const std::string& aFolder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(reports + "/" + aFolder, error))
      if (entry.path().filename().string().front() != '.') names.push_back(entry.path().filename().string());
    return names;
  };
  ASSERT_TRUE(test::WaitUntil([&] { return files("folder").size() == 1 && files("mailed").size() == 1; },
                              "both reports' files", 30s))
      << journal();
  // The scheduler looks once a second: the files are there by the tick after the due time.
  EXPECT_LT((Now() - due) * 86400, 2.5) << "the files came late";
  const std::string texts = journal();
  EXPECT_NE(texts.find("0|Автоматический отчёт окна \"Склад в папку\" успешно сформирован"), std::string::npos)
      << texts;
  EXPECT_NE(texts.find("2|Во время создания автоматического отчёта для окна \"Склад в папку и письмом\" произошла "
                       "ошибка: \"Автоматический отчёт не передан на отправку: очередь отправки заполнена; сохранены "
                       "в папку \"" +
                       reports + "/mailed\": " + files("mailed")[0] + "\"!"),
            std::string::npos)
      << texts;
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

// The service's grid and summary windows make their reports piece by piece from the stored rows and
// keep no rows: the files have the bytes of the same windows' export after a read of the report's
// period, as the desktop program makes them, the grid newest first with notes of changing length
// that widen its column by the order it meets them.
TEST(ServiceGridJournalAutoreport, ReportsMadeInPiecesHaveTheBytesOfTheWindowsOwnExport) {
  test::TConfigurationScope configuration;
  const int64_t now = LocalDateTimeToUnixMs(Now());
  auto device = test::SavedDeviceOfStoredRows(now - 10 * 60000, 20 * 60);
  TParameter& value = *device->Parameters()[0];
  test::Sqlite3(DatabaseFile(*device),
                Format("UPDATE STATISTIC SET [%s] = substr('%s', 1, 20 + (DataDateTime / 1000) %% 23)",
                       value.CommentFieldName().c_str(), std::string(50, 'n').c_str()));
  const std::string reports = configuration.File("reports");
  const int second = (DecodeDateTime(Now()).Second + 4) % 60;
  const std::string autoreport = AutoreportSection(reports, second);
  const std::string grid = "{A0000000-0000-4000-8000-0000000000C1}";
  const std::string summary = "{A0000000-0000-4000-8000-0000000000C2}";
  configuration.Write("gridstatistics/" + grid + ".ini",
                      "[AttachableFrame]\nGUID=" + grid +
                          "\nCaption=Таблица склада\n[GridStatisticFrame]\nShowErrorWarningString=1\nShowDataSource=1\n"
                          "[Column0]\nGUID=" +
                          value.GUID().ToString() + "\n" + autoreport);
  configuration.Write("summarystatistics/" + summary + ".ini",
                      "[AttachableFrame]\nGUID=" + summary +
                          "\nCaption=Сводка склада\n[SummaryStatisticFrame]\nTimeChunk=15000\n[ListBoxItem0]\nGUID=" +
                          value.GUID().ToString() + "\n" + autoreport);

  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  const auto made = [&] {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(reports, error))
      if (entry.path().filename().string().front() != '.') names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  ASSERT_TRUE(test::WaitUntil([&] { return made().size() >= 5; }, "five report files", 90s)) << service.StandardError();
  EXPECT_EQ(service.Signal(SIGTERM), 0);

  // The same windows read here as the desktop program reads them, for the period each file names.
  Devices().Add(MakeDeviceRef(std::move(device)));
  struct TDevicesGone {
    ~TDevicesGone() { Devices().Clear(); }
  } devicesGone;
  TGridStatisticFrame gridWindow(true);
  gridWindow.LoadGridStatistic(configuration.File("gridstatistics/" + grid + ".ini"));
  TSummaryStatisticFrame summaryWindow(true);
  summaryWindow.LoadSummaryStatistic(configuration.File("summarystatistics/" + summary + ".ini"));
  const std::regex name(R"(\[(.+)\]_\d{8}-\d{4}_(\d\d)(\d\d)(\d{4})-(\d\d)(\d\d)\.(txt|csv|pdf))");
  const std::map<std::string, TAutoreportFormat> formats{
      {"txt", TAutoreportFormat::TXT}, {"csv", TAutoreportFormat::CSV}, {"pdf", TAutoreportFormat::PDF}};
  int compared = 0;
  for (const std::string& file : made()) {
    SCOPED_TRACE(file);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(file, parts, name));
    const TDateTime end = EncodeDate(std::stoi(parts[4]), std::stoi(parts[3]), std::stoi(parts[2])) +
                          EncodeTime(std::stoi(parts[5]), std::stoi(parts[6]), second, 0);
    IAutoreportWindow& window = parts[1] == "Таблица склада" ? static_cast<IAutoreportWindow&>(gridWindow)
                                                             : static_cast<IAutoreportWindow&>(summaryWindow);
    window.UpdateFromAutoreport(LocalDateTimeToUnixMs(end - 60.0 / 86400), LocalDateTimeToUnixMs(end));
    std::ostringstream expected;
    window.ExportAutoreport(formats.at(parts[7]), expected);
    EXPECT_EQ(test::ReadWholeFile(fs::path(reports) / file), expected.str());
    ++compared;
  }
  EXPECT_EQ(compared, static_cast<int>(made().size()));
  EXPECT_GT(gridWindow.RowCount(), 50u) << "the report's minute holds a row a second";
}

// A grid file copied by hand under another name keeps the window's identifier, and the window has
// a view section damaged by an editor. The service opens the first file in name order with its
// good view, runs its autoreport, and journals the damaged view and the copy it passed over.
TEST(ServiceGridJournalAutoreport, ADamagedViewAndACopiedWindowFileLeaveTheFirstWindowWhole) {
  test::TConfigurationScope configuration;
  const std::string reports = configuration.File("reports");
  const std::string window = "{A0000000-0000-4000-8000-000000000001}";
  const std::string view = "Identifier={0D2FE77B-A89D-4EC3-8C1B-40D84458037F}\nFormula=2*2\nDecimal=1\n";
  const std::string autoreport = AutoreportSection(reports);
  const std::string txtOnly = autoreport.substr(0, autoreport.find("SaveAsCSV")) + "SaveAsCSV=0\nSaveAsPDF=0\n";
  configuration.Write("gridstatistics/" + window + ".ini",
                      "[AttachableFrame]\nGUID=" + window + "\nCaption=Таблица котельной\n" + "[StatisticView0]\n" +
                          view + "GUID={C0000000-0000-4000-8000-000000000001}\n" +
                          "Caption=Плохое\nVariableName0=t\nVariableGUID0={C000\n" + "[StatisticView1]\n" + view +
                          "GUID={C0000000-0000-4000-8000-000000000002}\nCaption=Хорошее\n" +
                          "[Column0]\nGUID={C0000000-0000-4000-8000-000000000002}\n" + txtOnly);
  const std::string copy = configuration.File("gridstatistics/{F0000000-0000-4000-8000-000000000009}.ini");
  configuration.Write("gridstatistics/{F0000000-0000-4000-8000-000000000009}.ini",
                      "[AttachableFrame]\nGUID=" + window + "\nCaption=Копия\n" + txtOnly);

  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  // A report file is written into a hidden temporary file first, renamed into place once whole.
  const auto files = [&] {
    std::vector<std::string> names;
    if (fs::exists(reports))
      for (const auto& entry : fs::directory_iterator(reports))
        if (entry.path().filename().string().front() != '.') names.push_back(entry.path().filename().string());
    return names;
  };
  ASSERT_TRUE(test::WaitUntil([&] { return !files().empty(); }, "the report", std::chrono::seconds(90)))
      << service.StandardError();
  EXPECT_EQ(service.Signal(SIGTERM), 0);

  const std::vector<std::string> made = files();
  ASSERT_EQ(made.size(), 1u) << testing::PrintToString(made);
  EXPECT_EQ(made[0].rfind("[Таблица котельной]_", 0), 0u) << made[0];
  const std::string text = test::ReadWholeFile(fs::path(reports) / made[0]);
  EXPECT_NE(text.find("Хорошее"), std::string::npos) << text;
  EXPECT_EQ(text.find("Плохое"), std::string::npos) << text;
  const std::string journal = test::JournalTexts(configuration.DataHome() + "/kavexmerovia");
  EXPECT_NE(journal.find("Ошибка окна \"Таблица котельной\": представление [StatisticView0] повреждено "
                         "(VariableGUID0=\"{C000\") и пропущено"),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("Файл окна \"" + copy + "\" пропущен: окно с идентификатором " + window +
                         " уже открыто из файла \""),
            std::string::npos)
      << journal;
}

}  // namespace
}  // namespace km
