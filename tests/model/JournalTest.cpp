/*
 * Writes events through TJournal and reads the database file back over separate connections, so
 * the checks see what was stored. Entries pass from the calling thread into a queue, from there
 * into the Events table, and then to a callback that runs on the main thread. The test thread
 * plays that main thread and has to pump the dispatcher itself, or the callback does not run.
 * Destroying a journal writes what is still queued, so many tests close it in an inner block
 * before they read. The later tests lock, damage or replace the file and check which entries
 * survive.
 */
#include "model/JournalUnit.h"

#include "model/NotificationRuleUnit.h"

#include "model/AttachableFrameInterfaceUnit.h"
#include "base/DateUtils.h"
#include "base/StringUtils.h"
#include "model/UserUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"

#include "ModelTestSupport.h"
#include "tests/support/FileContents.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

namespace km {
namespace {

using namespace std::chrono_literals;
using test::Sqlite3;
using test::Sqlite3Raw;
using test::TConfigurationScope;
using TSeverity = TJournalEntry::TSeverity;

// The text stored in Source or User when an event has none: a null user gives this value, not an
// SQL NULL.
const std::string EmptyGUID = "{00000000-0000-0000-0000-000000000000}";

// A frame reduced to what the journal reads from it. The kind selects the wording of the "added"
// event, the caption goes into the text, and the GUID, new for each object, ends up in the Source
// column, where it tells the frames apart.
class TFakeFrame : public IAttachableFrame {
 public:
  TFakeFrame(std::string aCaption, TAttachableFrameKind aKind) : FCaption(std::move(aCaption)), FKind(aKind) {}
  TGUID GetGUID() const override { return FGUID; }
  std::string Caption() const override { return FCaption; }
  TAttachableFrameKind FrameKind() const override { return FKind; }

 private:
  TGUID FGUID = TGUID::NewGUID();
  std::string FCaption;
  TAttachableFrameKind FKind;
};

// One stored event. DateTime is in milliseconds; Severity is the stored number, 0 for a plain
// event, 1 for a warning and 2 for an error.
struct TRow {
  int64_t DateTime;
  int Severity;
  std::string Source, User, Text;
};

// Reads over its own connection, so it sees only what the journal has committed. The order is that
// of insertion, by rowid; DateTime could not give it, as it holds whole seconds and many entries
// share one.
std::vector<TRow> ReadEvents(const std::string& aFile) {
  TSQLiteConnection connection(aFile);
  connection.Open();
  std::vector<TRow> rows;
  for (const auto& r :
       connection.Query("SELECT [DateTime], [Severity], [Source], [User], [Text] FROM [Events] ORDER BY rowid").Rows)
    rows.push_back(
        {r[0].AsInt64(), static_cast<int>(r[1].AsInt64()), r[2].AsString(), r[3].AsString(), r[4].AsString()});
  return rows;
}

// One journal call and the row it must leave.
struct TEventCase {
  // Takes the journal as an argument because ExpectStoredEvents creates it only when the cases
  // run. Everything else a call needs is captured by the test.
  std::function<void(TJournal&)> call;
  int severity;
  std::string source, user, text;
};

// Runs every call on a fresh journal, closes it and compares the stored rows with the cases.
void ExpectStoredEvents(const std::vector<TEventCase>& aCases) {
  {
    // The inner block ends the journal's life before the file is read. Its destructor writes the
    // queued entries, so no wait is needed here.
    TJournal journal;
    journal.InitializeJournal();
    for (const auto& c : aCases) c.call(journal);
  }
  auto rows = ReadEvents(TJournal::DatabaseFile());
  // Has to be an ASSERT: the loop indexes the rows by the number of cases and would run past the
  // end if some were missing.
  ASSERT_EQ(rows.size(), aCases.size());
  for (size_t i = 0; i < aCases.size(); ++i) {
    SCOPED_TRACE(aCases[i].text);
    EXPECT_EQ(rows[i].Severity, aCases[i].severity);
    EXPECT_EQ(rows[i].Source, aCases[i].source);
    EXPECT_EQ(rows[i].User, aCases[i].user);
    EXPECT_EQ(rows[i].Text, aCases[i].text);
    // Stamps are milliseconds cut to whole seconds. The lower bound on the next line also catches
    // a stamp stored in seconds, which would be about a thousand times smaller.
    EXPECT_EQ(rows[i].DateTime % 1000, 0);
    EXPECT_GT(rows[i].DateTime, 1600000000000);
  }
}

// The test thread acts as the main thread: hand-overs run while it pumps.
class JournalTest : public ::testing::Test {
 protected:
  // The dispatcher must be in place before a test body creates a journal, and it is taken out
  // again in TearDown, while the shared pointer of the fixture still holds it.
  void SetUp() override { SetMainThreadDispatcher(FDispatcher); }
  void TearDown() override { SetMainThreadDispatcher(nullptr); }

  // Waits up to 60 seconds for the predicate and between checks runs the work handed over to the
  // main thread, 10 ms at a time. A plain sleep would never let the journal's callback run, so a
  // condition that depends on it would time out. The result carries the failure text and belongs
  // in an ASSERT_TRUE or EXPECT_TRUE.
  template <class TPredicate>
  ::testing::AssertionResult PumpUntil(TPredicate aPredicate) {
    return test::WaitUntil(aPredicate, "the awaited state while the main thread pumped", 60s,
                           [this] { FDispatcher->ProcessFor(10ms); });
  }

  // TJournal::DatabaseFile lies under the folder of this scope, as the first test checks, so the
  // fixture needs it for as long as a test uses the journal.
  TConfigurationScope FConfiguration;
  std::shared_ptr<THeadlessDispatcher> FDispatcher = std::make_shared<THeadlessDispatcher>();
};

TEST_F(JournalTest, NewFileGetsTableAndIndexAndAnExistingOneIsKept) {
  std::string file = TJournal::DatabaseFile();
  EXPECT_EQ(file, FConfiguration.ConfigurationFolder() + "/databases/journal.sqlite3");
  {
    TJournal journal;
    journal.InitializeJournal();
  }
  EXPECT_EQ(Sqlite3(file, ".schema Events"),
            "CREATE TABLE [Events] ([DateTime] INT64, [Severity] INTEGER, [Source] GUID, [User] GUID, [Text] TEXT);\n"
            "CREATE INDEX [idDateTime] ON [Events] ([DateTime] ASC);");
  EXPECT_EQ(Sqlite3(file, "PRAGMA journal_mode; PRAGMA page_size;"), "wal\n32768");

  // A row put in from outside, between two runs. The second start finds the table already there
  // and must neither create it afresh nor empty it, so this row stays first and the new event
  // follows.
  Sqlite3(file, "INSERT INTO Events VALUES (1000, 0, 'a', 'b', 'kept')");
  {
    TJournal journal;
    journal.InitializeJournal();
    journal.JournalServiceStarted();
  }
  auto rows = ReadEvents(file);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Text, "kept");
  EXPECT_EQ(rows[1].Text, "Служба запущена");
}

TEST_F(JournalTest, EveryMethodStoresItsTextSeveritySourceAndUser) {
  TUser user;
  // An apostrophe ends a string in SQL, and the caption below has quotation marks of its own. Both
  // must reach the table exactly as written, neither doubled nor escaped.
  user.SetName("O'Brien");
  TFakeFrame chart("График \"1\"", TAttachableFrameKind::ChartStatistic);
  TFakeFrame tree("Дерево", TAttachableFrameKind::DevicesTree);
  TFakeFrame grid("Таблица", TAttachableFrameKind::GridStatistic);
  TFakeFrame summary("Сводка", TAttachableFrameKind::SummaryStatistic);
  TFakeFrame monitoring("Мониторинг", TAttachableFrameKind::Monitoring);
  const std::string userGUID = user.GUID().ToString();
  const std::string chartGUID = chart.GetGUID().ToString();

  // Methods that take a user are given one or null, which shows both forms of the User column.
  // Where the wording depends on the argument there is a row for each form: a null user drops the
  // name from the logout text, an empty change description drops the brackets, and the Monitoring
  // frame gets the general wording, without a window type.
  ExpectStoredEvents({
      {[&](TJournal& j) { j.JournalApplicationStarted(&user); }, 0, EmptyGUID, userGUID, "Программа запущена"},
      {[&](TJournal& j) { j.JournalApplicationStopped(nullptr); }, 0, EmptyGUID, EmptyGUID, "Выход из программы"},
      {[&](TJournal& j) { j.JournalUserLoggedIn(&user); }, 0, EmptyGUID, userGUID,
       "Пользователь \"O'Brien\" вошёл в систему"},
      {[&](TJournal& j) { j.JournalAttachableFrameAdded(tree, &user); }, 0, tree.GetGUID().ToString(), userGUID,
       "Создано окно списка устройств \"Дерево\""},
      {[&](TJournal& j) { j.JournalAttachableFrameAdded(grid, nullptr); }, 0, grid.GetGUID().ToString(), EmptyGUID,
       "Создано окно просмотра статистики в табличном виде \"Таблица\""},
      {[&](TJournal& j) { j.JournalAttachableFrameAdded(chart, nullptr); }, 0, chartGUID, EmptyGUID,
       "Создано окно просмотра статистики в графическом виде \"График \"1\"\""},
      {[&](TJournal& j) { j.JournalAttachableFrameAdded(summary, nullptr); }, 0, summary.GetGUID().ToString(),
       EmptyGUID, "Создано окно просмотра сводки статистики \"Сводка\""},
      {[&](TJournal& j) { j.JournalAttachableFrameAdded(monitoring, nullptr); }, 0, monitoring.GetGUID().ToString(),
       EmptyGUID, "Создано окно \"Мониторинг\""},
      {[&](TJournal& j) { j.JournalAttachableFrameSettingsChanged(chart, "", &user); }, 0, chartGUID, userGUID,
       "Изменены настройки окна \"График \"1\"\""},
      {[&](TJournal& j) { j.JournalAttachableFrameSettingsChanged(chart, "оси", &user); }, 0, chartGUID, userGUID,
       "Изменены настройки окна \"График \"1\"\" (оси)"},
      {[&](TJournal& j) { j.JournalAttachableFrameError(chart, "Y"); }, 2, chartGUID, EmptyGUID,
       "Ошибка окна \"График \"1\"\": Y"},
      {[&](TJournal& j) { j.JournalWebServerStarted(8077, &user); }, 0, EmptyGUID, userGUID,
       "Веб-сервер запущен на порту 8077"},
      {[&](TJournal& j) { j.JournalTCPServerException("it's gone"); }, 2, EmptyGUID, EmptyGUID,
       "Критическая ошибка TCP-сервера: \"it's gone\"!"},
      {[&](TJournal& j) { j.JournalOPCServerUserLoggedOut(&user); }, 0, EmptyGUID, userGUID,
       "Пользователь \"O'Brien\" вышел из системы на OPC-сервере"},
      {[&](TJournal& j) { j.JournalOPCServerUserLoggedOut(nullptr); }, 0, EmptyGUID, EmptyGUID,
       "Пользователь вышел из системы на OPC-сервере"},
      {[&](TJournal& j) { j.JournalAutoreportRecipientsListNotFound(chart); }, 1, chartGUID, EmptyGUID,
       "Один или несколько списков получателей автоматического отчёта окна \"График \"1\"\" не найдены"},
      {[&](TJournal& j) { j.JournalAutoreportException(chart, "диск полон"); }, 2, chartGUID, EmptyGUID,
       "Во время создания автоматического отчёта для окна \"График \"1\"\" произошла ошибка: \"диск полон\"!"},
      {[&](TJournal& j) { j.JournalBackupAbort(&user); }, 0, EmptyGUID, userGUID,
       "Процесс создания резервной копии был прерван пользователем!"},
      {[&](TJournal& j) { j.JournalBackupSuccess("/tmp/a.xmvzip"); }, 0, EmptyGUID, EmptyGUID,
       "Резервная копия конфигурации и баз данных успешно создана (/tmp/a.xmvzip)"},
      {[&](TJournal& j) {
         // Day, month, hour, minute and second are all below 10, and day and month differ, so
         // missing zeros or a swapped order would show in 09.03.2024 07:05:02.
         j.JournalRestoreSuccess(&user, EncodeDateTime({2024, 3, 9, 7, 5, 2}));
       },
       0, EmptyGUID, userGUID,
       "Конфигурация и базы данных были успешно восстановлены из резервной копии от 09.03.2024 07:05:02"},
      {[&](TJournal& j) { j.JournalSchedulerException("line1\r\nline2"); }, 2, EmptyGUID, EmptyGUID,
       "Во время проверки времени наступления запланированных событий произошла ошибка: \"line1\r\nline2\"!"},
      // In English the entry carries the English text.
      {[&](TJournal& j) {
         // The language is switched back right after the call, so the English text has to be made
         // during the call. Made later, when the entry is written, it would come out in Russian.
         TLanguageManager::GetInstance().SetEnglishLanguage();
         j.JournalAttachableFrameError(chart, "Y");
         TLanguageManager::GetInstance().SetRussianLanguage();
       },
       2, chartGUID, EmptyGUID, "Form \"График \"1\"\" error: Y"},
      {[&](TJournal& j) {
         TLanguageManager::GetInstance().SetEnglishLanguage();
         j.JournalBackupException("no space");
         // The language manager is one shared instance. Without this line the tests that run later
         // would get English texts and fail on their Russian ones.
         TLanguageManager::GetInstance().SetRussianLanguage();
       },
       2, EmptyGUID, EmptyGUID, "An exception occurred while backing up configuration and databases: \"no space\"!"},
  });
}

// A notification rule that does nothing, with a fixed description and an identifier chosen by the
// test. Two rules can so differ in their identifier alone, which is what the wording of the queued
// event depends on.
class TTestRule : public TNotificationRule {
 public:
  TTestRule(TDevice* aOwner, TGUID aIdentifier) : TNotificationRule(aOwner), FIdentifier(aIdentifier) {}
  void Proceed() override {}
  std::string Description() const override { return "t > 30"; }
  void SaveNotification(TMemIniFile&, const std::string&) const override {}
  void LoadNotification(const TMemIniFile&, const std::string&) override {}
  void Assign(const TNotificationRule&) override {}
  std::shared_ptr<TNotificationRule> NewInstance(TDevice* aOwner) const override {
    return std::make_shared<TTestRule>(aOwner, FIdentifier);
  }
  TGUID Identifier() const override { return FIdentifier; }

 private:
  TGUID FIdentifier;
};

const TGUID SMSRuleIdentifier = StringToGUID("{5A5A5A5A-0000-4000-8000-000000000001}");
void RegisterSMSRule() {
  // Registration holds for the whole process, so it is done once, however often the tests that
  // need it are run.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterNotificationClass(
        {SMSRuleIdentifier, "TSMSNotification", [](TDevice* aOwner) -> std::shared_ptr<TNotificationRule> {
           return std::make_shared<TTestRule>(aOwner, SMSRuleIdentifier);
         }});
  });
}

TEST_F(JournalTest, DeviceChannelAndParameterEvents) {
  RegisterSMSRule();
  // The name and the number 42 appear in the texts as "O'Brien" {42}, and in front of channels and
  // parameters as the path O'Brien {42}/Канал 1/t.
  auto device = test::MakeTestDevice(1, "O'Brien", "42");
  TChannel& channel = *device->Channels()[0];
  TParameter& t = *channel.Parameters()[0];
  test::TTestCalculatedParameter calculated(&channel);
  // The event text names a parameter by the second argument, td, and not by the first: the path
  // expected below ends in /td.
  calculated.InitializeParameter("Точка росы", "td", "");
  TDoubleThreshold medium(&t), high(&t);
  // Significance decides the severity of a violation: Medium is stored as 1, a warning, and High
  // as 2, an error. The return to normal is stored as 0 even for the High threshold.
  medium.SetSignificance(TThreshold::TSignificance::Medium);
  high.SetSignificance(TThreshold::TSignificance::High);
  TTestRule sms(device.get(), SMSRuleIdentifier);
  // Its identifier is not registered, so the event uses the general word for a notification where
  // the registered rule above gets the SMS wording.
  TTestRule unknown(device.get(), TGUID::NewGUID());
  TUser user;
  // The expected Source of an event is the GUID of the object it is about: D for the device, C for
  // the channel, P for the parameter. U is the user.
  const std::string D = device->GUID().ToString(), C = channel.GUID().ToString(), P = t.GUID().ToString();
  const std::string U = user.GUID().ToString();

  // The journal is where thresholds report their changes.
  std::vector<TEventCase> cases = {
      {[&](TJournal& j) {
         // A journal makes itself known to the thresholds for as long as it lives. This is checked
         // inside a call because the journal exists only while the cases run; the end of the test
         // checks that it is gone again.
         EXPECT_EQ(ThresholdJournal(), &j);
         j.JournalDevicePollStarted(*device, &user);
       },
       0, D, U, "Опрос прибора \"O'Brien\" {42} запущен"},
      {[&](TJournal& j) {
         // The method takes no new state as an argument; it reads the device and words the event
         // by what it finds. The device therefore has to be inactive at the moment of the call,
         // and is made active again for the rows that follow.
         device->SetActive(false);
         j.JournalDeviceActivityChanged(*device, nullptr);
         device->SetActive(true);
       },
       0, D, EmptyGUID, "Прибор \"O'Brien\" {42} переведён в неактивное состояние"},
      {[&](TJournal& j) { j.JournalDeviceMoved(*device, "Старое", "Новое", &user); }, 0, D, U,
       "Прибор \"O'Brien\" {42} перенесён из окна \"Старое\" в окно \"Новое\""},
      {[&](TJournal& j) { j.JournalDeviceConfigurationChanged(*device, "", nullptr); }, 0, D, EmptyGUID,
       "Изменена конфигурация прибора \"O'Brien\" {42}"},
      {[&](TJournal& j) { j.JournalDeviceConfigurationChanged(*device, "период 10 с", nullptr); }, 0, D, EmptyGUID,
       "Изменена конфигурация прибора \"O'Brien\" {42}: период 10 с"},
      {[&](TJournal& j) { j.JournalDeviceStartPollWarning(*device, "нет связи"); }, 1, D, EmptyGUID,
       "Во время инициализации опроса прибора \"O'Brien\" {42} произошла внештатная ситуация: \"нет связи\"!"},
      {[&](TJournal& j) { j.JournalDeviceDatabaseException(*device, "disk I/O error"); }, 2, D, EmptyGUID,
       "Во время записи в базу данных результатов измерений прибора \"O'Brien\" {42} произошла критическая ошибка: "
       "\"disk I/O error\"!"},
      {[&](TJournal& j) {
         // The error set here is left on the device on purpose, since the next row clears it and
         // calls the same method. One method thus gives two events: severity 2 with the error text
         // while there is an error, and severity 0 once it is gone. These two rows must keep their
         // order.
         device->Panic("Нет ответа");
         j.JournalDeviceErrorChanged(*device);
       },
       2, D, EmptyGUID, "Ошибка прибора \"O'Brien\" {42}: Нет ответа"},
      {[&](TJournal& j) {
         device->DropErrors();
         j.JournalDeviceErrorChanged(*device);
       },
       0, D, EmptyGUID, "Прибор \"O'Brien\" {42} больше не находится в состоянии ошибки"},
      {[&](TJournal& j) {
         device->SetWarningString("Батарея");
         j.JournalDeviceWarningChanged(*device);
         // Cleared after the call, so that the next row finds no warning and gets the "no longer"
         // text with severity 0.
         device->DropWarnings();
       },
       1, D, EmptyGUID, "Предупреждение прибора \"O'Brien\" {42}: Батарея"},
      {[&](TJournal& j) { j.JournalDeviceWarningChanged(*device); }, 0, D, EmptyGUID,
       "Прибор \"O'Brien\" {42} больше не находится в состоянии предупреждения"},
      {[&](TJournal& j) { j.JournalNotificationQueued(*device, sms); }, 0, D, EmptyGUID,
       "Сработало СМС-оповещение \"t > 30\" прибора \"O'Brien\" {42}"},
      {[&](TJournal& j) { j.JournalNotificationQueued(*device, unknown); }, 0, D, EmptyGUID,
       "Сработало оповещение \"t > 30\" прибора \"O'Brien\" {42}"},
      {[&](TJournal& j) { j.JournalNotificationEmptyRecipientsList(*device, sms); }, 1, D, EmptyGUID,
       "Список получателей оповещения \"t > 30\" прибора \"O'Brien\" {42} пуст"},
      {[&](TJournal& j) { j.JournalChannelAdded(channel, &user); }, 0, C, U,
       "Добавлен новый канал \"O'Brien {42}/Канал 1\""},
      {[&](TJournal& j) {
         // The error is set, journalled and dropped within one row, so the later rows about this
         // channel and its parameter start without it.
         channel.Panic("обрыв");
         j.JournalChannelError(channel);
         channel.DropErrors();
       },
       2, C, EmptyGUID, "Ошибка канала \"O'Brien {42}/Канал 1\": обрыв"},
      {[&](TJournal& j) {
         channel.SetWarningString("шум");
         j.JournalChannelWarningChanged(channel);
         channel.DropWarnings();
       },
       1, C, EmptyGUID, "Предупреждение канала \"O'Brien {42}/Канал 1\": шум"},
      {[&](TJournal& j) { j.JournalParameterAdded(t, &user); }, 0, P, U,
       "Добавлен новый измеряемый параметр \"O'Brien {42}/Канал 1/t\""},
      {[&](TJournal& j) { j.JournalParameterAdded(calculated, nullptr); }, 0, calculated.GUID().ToString(), EmptyGUID,
       "Добавлен новый вычисляемый параметр \"O'Brien {42}/Канал 1/td\""},
      {[&](TJournal& j) {
         t.SetWarningString("дрейф");
         j.JournalParameterWarningChanged(t);
         t.DropWarnings();
       },
       1, P, EmptyGUID, "Предупреждение параметра \"O'Brien {42}/Канал 1/t\": дрейф"},
      {[&](TJournal& j) { j.JournalParameterErrorChanged(t); }, 0, P, EmptyGUID,
       "Параметр \"O'Brien {42}/Канал 1/t\" больше не находится в состоянии ошибки"},
      {[&](TJournal& j) { j.JournalParameterThresholdViolated(t, medium); }, 1, P, EmptyGUID,
       "Параметр \"O'Brien {42}/Канал 1/t\" нарушил пороговое значение \"" + medium.SymbolicDescription() + "\""},
      {[&](TJournal& j) { j.JournalParameterThresholdViolated(t, high); }, 2, P, EmptyGUID,
       "Параметр \"O'Brien {42}/Канал 1/t\" нарушил пороговое значение \"" + high.SymbolicDescription() + "\""},
      {[&](TJournal& j) { j.JournalParameterThresholdNormalized(t, high); }, 0, P, EmptyGUID,
       "Параметр \"O'Brien {42}/Канал 1/t\" более не нарушает установленное пороговое значение \"" +
           high.SymbolicDescription() + "\""},
  };
  ExpectStoredEvents(cases);
  // By now the journal has been destroyed inside ExpectStoredEvents. Had it stayed registered, a
  // threshold would report its next change to an object that no longer exists.
  EXPECT_EQ(ThresholdJournal(), nullptr);
}

TEST_F(JournalTest, ThousandsOfEntriesFromSeveralThreadsAllArrive) {
  // PerThread has to be divisible by 3 for the counts below: each thread makes 500 entries of each
  // kind, so four threads store 2000 of each severity and 6000 in all.
  constexpr int Threads = 4, PerThread = 1500;
  {
    TJournal journal;
    journal.InitializeJournal();
    std::vector<std::thread> producers;
    for (int t = 0; t < Threads; ++t)
      producers.emplace_back([&, t] {
        for (int i = 0; i < PerThread; ++i) {
          // The tag names the thread and its running number, for example t2-17. It can be read
          // back out of the stored text whatever wording surrounds it.
          std::string tag = Format("t%d-%d", t, i);
          switch (i % 3) {
            case 0: journal.JournalWebServerException(tag); break;
            case 1: journal.AddEntry(tag, TSeverity::Warning, nullptr); break;
            default: journal.JournalBackupSuccess(tag); break;
          }
        }
      });
    // All producers must have finished before the block ends and the journal is destroyed, as they
    // use it by reference.
    for (auto& p : producers) p.join();
  }
  std::string file = TJournal::DatabaseFile();
  EXPECT_EQ(Sqlite3(file, "SELECT Severity, count(*) FROM Events GROUP BY Severity ORDER BY Severity"),
            Format("0|%d\n1|%d\n2|%d", Threads * PerThread / 3, Threads * PerThread / 3, Threads * PerThread / 3));
  auto rows = ReadEvents(file);
  std::map<std::string, int> seen;
  std::map<int, int> lastOfThread;
  for (const auto& row : rows) {
    // The Latin "t" only occurs in the tag; the rest of the texts is Cyrillic.
    size_t start = row.Text.find('t');
    ASSERT_NE(start, std::string::npos) << row.Text;
    int t = 0, i = 0;
    ASSERT_EQ(std::sscanf(row.Text.c_str() + start, "t%d-%d", &t, &i), 2) << row.Text;
    std::string expected = i % 3 == 0 ? Format("Критическая ошибка веб-сервера: \"t%d-%d\"!", t, i)
                           : i % 3 == 1
                               ? Format("t%d-%d", t, i)
                               : Format("Резервная копия конфигурации и баз данных успешно создана (t%d-%d)", t, i);
    // The kind of an entry follows from i alone, so text and severity can be worked out again from
    // the tag: t1-4 has 4 % 3 = 1 and must be the bare tag with severity 1.
    EXPECT_EQ(row.Text, expected);
    EXPECT_EQ(row.Severity, i % 3 == 0 ? 2 : i % 3 == 1 ? 1 : 0);
    // Each producer's entries keep their order.
    if (lastOfThread.count(t)) {
      // Rows of different threads may mix freely, but within a thread the numbers must rise. Equal
      // numbers fail as well, so an entry stored twice is noticed.
      EXPECT_GT(i, lastOfThread[t]);
    }
    lastOfThread[t] = i;
    ++seen[row.Text];
  }
  // The counts by severity add up to 6000 rows, and here there are 6000 different texts; together
  // this means that each entry is there exactly once.
  EXPECT_EQ(seen.size(), static_cast<size_t>(Threads * PerThread));
}

TEST_F(JournalTest, CallbackGetsWrittenEntriesInOrderOnTheMainThread) {
  std::vector<std::string> delivered;
  std::vector<bool> storedWhenDelivered;
  const auto mainThread = std::this_thread::get_id();
  bool onMainThread = true;
  // Declared after the variables the callback captures by reference, so the journal is destroyed
  // before them.
  TJournal journal;
  journal.SetJournalEventCallback([&](const TJournalEntry& aEntry) {
    onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
    delivered.push_back(aEntry.Text);
    // Opens a second connection from inside the callback. It can see the row only if the journal
    // committed it before handing it over, which is the order this test asks for.
    TSQLiteConnection reader(TJournal::DatabaseFile());
    reader.Open();
    storedWhenDelivered.push_back(
        !reader.QueryValue("SELECT 1 FROM [Events] WHERE [Text] = ?", {aEntry.Text}).IsNull());
  });
  // Entries queued before the journal is initialised wait for it.
  journal.AddEntry("first", TSeverity::Info, nullptr);
  journal.InitializeJournal();
  for (int i = 0; i < 50; ++i) journal.AddEntry(Format("e%d", i), TSeverity::Info, nullptr);
  // The entry queued before the start and the 50 after it make 51. That first one has index 0, so
  // e0 is found at index 1.
  ASSERT_TRUE(PumpUntil([&] { return delivered.size() == 51; }));
  EXPECT_EQ(delivered.front(), "first");
  for (int i = 0; i < 50; ++i) EXPECT_EQ(delivered[static_cast<size_t>(i) + 1], Format("e%d", i));
  EXPECT_TRUE(onMainThread);
  EXPECT_EQ(storedWhenDelivered, std::vector<bool>(51, true));
}

TEST_F(JournalTest, TerminationWritesQueuedEntriesWithoutHandingThemOver) {
  int delivered = 0;
  {
    TJournal journal;
    journal.SetJournalEventCallback([&](const TJournalEntry&) { ++delivered; });
    // All 200 entries are queued before the start, so the writer finds a full queue, and the
    // destructor runs right after InitializeJournal on the very thread that would have to pump. It
    // must finish without waiting for a hand-over that cannot happen.
    for (int i = 0; i < 200; ++i) journal.AddEntry(Format("e%d", i), TSeverity::Info, nullptr);
    journal.InitializeJournal();
    // The main thread does not pump: the writer is stuck handing over when termination comes.
  }
  // Runs whatever was left in the dispatcher. The journal is gone by now, so a hand-over still
  // waiting there must not reach the callback.
  FDispatcher->ProcessPending();
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(ReadEvents(TJournal::DatabaseFile()).size(), 200u);
}

TEST_F(JournalTest, AnUnwritableDatabaseLosesNothingOnceWritableAgain) {
  std::vector<TJournalEntry> notices;
  TJournal journal;
  // Short limits keep the test quick: an insert gives up after 20 ms when the database is locked,
  // and the retries follow after 5 to 40 ms. They are set before the start, so they hold from the
  // first write.
  journal.FDConnection().SetBusyTimeoutMs(20);
  journal.SetRetryDelays(5ms, 40ms);
  journal.SetJournalEventCallback([&](const TJournalEntry& aEntry) {
    // The callback also receives the ordinary entries once they are written. Only those of
    // severity Error are collected, which here are the notices about the outage.
    if (aEntry.Severity == TSeverity::Error) notices.push_back(aEntry);
  });
  journal.InitializeJournal();

  // Another connection holds the write lock: every insert of the journal times out.
  TSQLiteConnection blocker(TJournal::DatabaseFile());
  blocker.Open();
  // Held by pointer so that the test can end the transaction, and with it the lock, at a chosen
  // moment and later begin another.
  auto block = std::make_unique<TSQLiteTransaction>(blocker);

  constexpr int Threads = 4, PerThread = 500;
  std::vector<std::thread> producers;
  for (int t = 0; t < Threads; ++t)
    producers.emplace_back([&, t] {
      for (int i = 0; i < PerThread; ++i) journal.AddEntry(Format("t%d-%d", t, i), TSeverity::Info, nullptr);
    });
  for (auto& p : producers) p.join();
  // The notice comes through the callback while the lock is still held, so it cannot depend on a
  // successful write.
  ASSERT_TRUE(PumpUntil([&] { return !notices.empty(); })) << "the outage was not reported";
  // Several failed attempts make one notice; nothing about the outage goes into the table.
  ASSERT_TRUE(PumpUntil([&] { return journal.PendingCount() > 0; }));
  block->Commit();
  block.reset();
  ASSERT_TRUE(PumpUntil([&] { return journal.PendingCount() == 0; }));

  EXPECT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].Text.find("Не удалось записать события в журнал"), std::string::npos) << notices[0].Text;
  // Exactly 2000 rows, and 2000 different texts on the next line: nothing was lost, the repeated
  // attempts stored nothing twice, and the notice itself is not in the table.
  EXPECT_EQ(blocker.QueryValue("SELECT count(*) FROM [Events]"), TSQLiteValue(Threads * PerThread));
  EXPECT_EQ(blocker.QueryValue("SELECT count(DISTINCT [Text]) FROM [Events]"), TSQLiteValue(Threads * PerThread));

  // A later outage is reported again.
  block = std::make_unique<TSQLiteTransaction>(blocker);
  journal.AddEntry("after", TSeverity::Info, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return notices.size() == 2; }));
  // Ended by its destructor this time, without Commit. The blocker has written nothing; all the
  // journal needs is that the lock is released.
  block.reset();
  ASSERT_TRUE(PumpUntil([&] { return journal.PendingCount() == 0; }));
  EXPECT_EQ(blocker.QueryValue("SELECT count(*) FROM [Events] WHERE [Text] = 'after'"), TSQLiteValue(1));
}

TEST_F(JournalTest, TheQueueIsBoundedDuringAnOutageAndTheLossJournalled) {
  TJournal journal;
  journal.FDConnection().SetBusyTimeoutMs(10);
  journal.SetRetryDelays(5ms, 20ms);
  journal.SetQueueLimit(100);
  journal.InitializeJournal();
  TSQLiteConnection blocker(TJournal::DatabaseFile());
  blocker.Open();
  {
    TSQLiteTransaction block(blocker);
    // The number is padded to three digits so that the order of the texts equals the order of the
    // numbers. Unpadded, e10 would sort before e9 and the order check below would fail.
    for (int i = 0; i < 250; ++i) journal.AddEntry(Format("e%03d", i), TSeverity::Info, nullptr);
    // At most 100 waiting, the batch being retried (taken from them), and the note to come.
    EXPECT_LE(journal.PendingCount(), 201u);
  }
  ASSERT_TRUE(PumpUntil([&] { return journal.PendingCount() == 0; }));
  TSQLiteTable rows = blocker.Query("SELECT [Severity], [Text] FROM [Events] ORDER BY rowid");
  // One row is the note about the loss, the others are entries that were kept.
  const size_t kept = rows.RowCount() - 1;
  // The limit of 100 covers the waiting entries. A batch that the writer had already taken out for
  // a retry is kept on top of that, so how many survive depends on timing: between 100 and 200.
  ASSERT_GE(kept, 100u);
  ASSERT_LE(kept, 200u);
  // What was kept keeps its order and ends with the newest entry; the note of the loss comes
  // after it with the exact number lost.
  for (size_t i = 1; i < kept; ++i) EXPECT_LT(rows.Value(i - 1, 1).AsString(), rows.Value(i, 1).AsString());
  // The last entry added is among those kept, so a full queue gives up earlier entries and not the
  // newest.
  EXPECT_EQ(rows.Value(kept - 1, 1), TSQLiteValue("e249"));
  // The note is a warning. Its number has to match the rows found: with 150 kept, for example, it
  // must say 100.
  EXPECT_EQ(rows.Value(kept, 0), TSQLiteValue(1));
  EXPECT_EQ(
      rows.Value(kept, 1).AsString(),
      Format("Журнал событий потерял %zu записей: очередь переполнилась, пока база данных журнала была недоступна",
             250 - kept));
}

TEST_F(JournalTest, InitializationFailureRaisesAndEntriesWait) {
  TJournal journal;
  // A folder where the database file should be: SQLite cannot open it.
  std::filesystem::create_directories(TJournal::DatabaseFile());
  journal.AddEntry("waiting", TSeverity::Info, nullptr);
  EXPECT_THROW(journal.InitializeJournal(), ESQLiteError);
  // The failed start has neither dropped the entry nor counted it as written; it is still in the
  // queue.
  EXPECT_EQ(journal.PendingCount(), 1u);
}

// The journal files set aside beside aFile (without their logs).
std::vector<std::string> AsideJournals(const std::string& aFile) {
  std::vector<std::string> aside;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(aFile).parent_path())) {
    const std::string name = entry.path().string();
    // With position 0, rfind tests whether the path begins with the given text. The two endings
    // leave out the log files that were renamed along with the database, so one journal set aside
    // counts once.
    if (name.rfind(aFile + ".damaged-", 0) == 0 && !name.ends_with("-wal") && !name.ends_with("-shm"))
      aside.push_back(name);
  }
  return aside;
}

// Overwrites the pages of a table with junk; the file's first page (its header and schema) stays,
// so the file opens and the table is found, and the first write into it finds the damage.
void DamageTablePages(const std::string& aFile, const std::string& aTable) {
  // The root page of a table is where SQLite starts reading it. Its number is looked up in the
  // file because it depends on how the tables and indexes were created.
  const int root = std::stoi(Sqlite3(aFile, "SELECT rootpage FROM sqlite_master WHERE name = '" + aTable + "'"));
  // Opened for reading and writing together; opened for writing alone, the stream would cut the
  // file to nothing.
  std::fstream file(aFile, std::ios::binary | std::ios::in | std::ios::out);
  // SQLite numbers pages from 1, so root - 1 pages come before this one: a root page of 2 starts
  // at PageSize. The constant must agree with the page size the file was created with.
  file.seekp(static_cast<std::streamoff>(root - 1) * TSQLiteConnection::PageSize);
  file << std::string(TSQLiteConnection::PageSize, 'j');
}

// A damaged journal (a file that is no database, or one whose table pages are junk although it
// opens) is set aside with its logs as a damaged device database is: renamed to
// "<file>.damaged-<time>" and kept byte for byte. The new journal says so first and keeps every
// entry of the run, those queued before the start included (before, the second kind failed every
// write and lost the whole run at the stop).
TEST_F(JournalTest, ADamagedJournalIsSetAsideAndANewOneSaysSoFirstAndKeepsTheRun) {
  // Both kinds of damage go through the same steps. Only the way the file is broken and the SQLite
  // message that the new journal must quote differ.
  const std::string file = TJournal::DatabaseFile();
  const struct {
    const char* what;
    std::function<void()> damage;
    std::string message;
  } cases[] = {
      {"junk file", [&] { std::ofstream(file, std::ios::binary) << std::string(20000, 'j'); },
       "file is not a database: " + file},
      {"table pages damaged",
       [&] {
         {
           // A complete earlier run fills the table. Its block closes the journal first, so the
           // pages are overwritten in a file that no connection of this test still holds open.
           TJournal earlier;
           earlier.InitializeJournal();
           for (int i = 0; i < 2000; ++i) earlier.AddEntry(Format("earlier run %d", i), TSeverity::Info, nullptr);
         }
         DamageTablePages(file, "Events");
         // Makes sure that the overwriting did damage the database; otherwise the rest would be
         // checking a healthy file. An ASSERT inside the lambda leaves the lambda only, not the
         // test.
         ASSERT_NE(Sqlite3Raw(file, "PRAGMA integrity_check").Output, "ok\n");
       },
       "database disk image is malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In the first case no journal has run yet, so the folder may not exist, and the stream that
    // writes the junk file would not create it.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    c.damage();
    // Read before the journal touches the file, to be compared later with the renamed copy.
    const std::string damaged = test::ReadWholeFile(file);
    {
      TJournal journal;
      journal.AddEntry("before the start", TSeverity::Info, nullptr);
      journal.InitializeJournal();
      journal.JournalServiceStarted();
      for (int i = 0; i < 10; ++i) journal.AddEntry(Format("run %d", i), TSeverity::Warning, nullptr);
      journal.JournalServiceStopped();
    }
    const std::vector<std::string> aside = AsideJournals(file);
    ASSERT_EQ(aside.size(), 1u);
    // Compared inside EXPECT_TRUE so that a failure does not print two whole database files.
    EXPECT_TRUE(test::ReadWholeFile(aside[0]) == damaged);
    const auto rows = ReadEvents(file);
    // The damage notice, the entry from before the start, the start, ten run entries and the stop:
    // 1 + 1 + 1 + 10 + 1 = 14. The run entries therefore begin at index 3 and the stop is at 13.
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[0].Severity, 2);
    EXPECT_EQ(rows[0].Text, Format("База данных журнала событий повреждена (\"%s\"): файл \"%s\" сохранён как \"%s\", "
                                   "события записываются в новую базу данных",
                                   c.message.c_str(), file.c_str(), aside[0].c_str()));
    EXPECT_EQ(rows[1].Text, "before the start");
    EXPECT_EQ(rows[2].Text, "Служба запущена");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(rows[static_cast<size_t>(i) + 3].Text, Format("run %d", i));
    EXPECT_EQ(rows[13].Text, "Служба остановлена");
    // Empties the folder for the next case. The file set aside in this one would otherwise be
    // counted again, and the next case expects exactly one.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
      std::filesystem::remove(entry.path());
  }
}

// Damage that appears while the journal runs (another program breaks the file under it): what was
// written before stays in the file set aside, everything after goes into the new journal.
TEST_F(JournalTest, DamageFoundWhileRunningMovesTheJournalAsideAndLosesNoEntry) {
  const std::string file = TJournal::DatabaseFile();
  TJournal journal;
  journal.InitializeJournal();
  journal.AddEntry("before the damage", TSeverity::Info, nullptr);
  // The entry has to be in the file before the damage is done. Still queued, it would go into the
  // new journal and make the row count below wrong.
  ASSERT_TRUE(journal.WaitUntilWritten(60s));
  // Points the table at page 9999, far beyond the end of this small file. Changing schema_version
  // makes connections that are already open read the schema again, so the running journal meets
  // the wrong page at its next write.
  Sqlite3(file,
          "PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = 9999 WHERE name = 'Events'; "
          "PRAGMA schema_version = 1000;");
  for (int i = 0; i < 5; ++i) journal.AddEntry(Format("after the damage %d", i), TSeverity::Info, nullptr);
  ASSERT_TRUE(journal.WaitUntilWritten(60s));
  const std::vector<std::string> aside = AsideJournals(file);
  ASSERT_EQ(aside.size(), 1u);
  const auto rows = ReadEvents(file);
  // The notice and the five later entries. The one written earlier is not copied over; it stays in
  // the file set aside.
  ASSERT_EQ(rows.size(), 6u);
  // Only the beginning is compared, since the rest quotes the SQLite message and the name of the
  // file set aside.
  EXPECT_EQ(rows[0].Text.rfind("База данных журнала событий повреждена (\"", 0), 0u) << rows[0].Text;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[static_cast<size_t>(i) + 1].Text, Format("after the damage %d", i));
}

// The other program set the journal aside first and made a new one: the entries go into that,
// after the other program's, not into the file set aside, which no program reads.
TEST_F(JournalTest, EntriesGoIntoTheJournalTheOtherProgramMadeInPlaceOfTheOneSetAside) {
  const std::string file = TJournal::DatabaseFile();
  TJournal journal;
  journal.InitializeJournal();
  journal.AddEntry("before", TSeverity::Info, nullptr);
  ASSERT_TRUE(journal.WaitUntilWritten(60s));
  {
    TSQLiteConnection other(file);
    other.Open();
    // Renames the database while the first journal still has it open. A non-empty result is the
    // new name and shows that the file was moved.
    ASSERT_FALSE(SetDatabaseFileAside(other, NowUnixMs()).empty());
    // A second journal in this process plays the other program. It creates a new file under the
    // old name and is closed again before the first journal writes.
    TJournal made;
    made.InitializeJournal();
    made.AddEntry("the other program's", TSeverity::Info, nullptr);
  }
  // The first journal still has the renamed file open, where a write could succeed unnoticed. It
  // has to find out that its path now names another file and go on there.
  journal.AddEntry("after", TSeverity::Info, nullptr);
  ASSERT_TRUE(journal.WaitUntilWritten(60s));
  const auto rows = ReadEvents(file);
  // "before" went into the file that was set aside, so the new one holds just these two, in the
  // order they were written.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Text, "the other program's");
  EXPECT_EQ(rows[1].Text, "after");
  // Still a single file: moving over to the new journal must not set that one aside as well.
  EXPECT_EQ(AsideJournals(file).size(), 1u);
}

TEST(JournalEntry, CreateStampsWholeSecondsWithoutSourceOrUser) {
  TJournalEntry entry = TJournalEntry::Create(TSeverity::Warning, "x");
  // The stamp is in milliseconds with the part below a second removed, so the remainder is 0.
  EXPECT_EQ(entry.Timestamp % 1000, 0);
  EXPECT_TRUE(entry.Source.IsEmpty());
  EXPECT_TRUE(entry.User.IsEmpty());
  EXPECT_EQ(static_cast<int>(entry.Severity), 1);
  EXPECT_EQ(JournalCriticalErrorText("boom"),
            "Критическая ошибка в системе журналирования событий программы: \"boom\"!\r\n"
            "Перезапустите программу для возобновления работы системы журналирования!");
}

}  // namespace
}  // namespace km
