// The autoreports of the statistics windows: their "Autoreport0" section, and runs against a
// stand-in window of each kind with the real e-mail client and a real SMTP server.
#include "base/DateUtils.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/AutobackupUnit.h"
#include "model/SchedulerUnit.h"
#include "notify/NotificationTaskRunnerUnit.h"
#include "notify/SMTPClientUnit.h"
#include "platform/StopRequest.h"
#include "platform/TemporaryFile.h"
#include "statistics/StatisticsRegistrationUnit.h"
#include "statistics/WindowAutoreportUnit.h"

#include "tests/statistics/StatisticsTestSupport.h"
#include "tests/notify/SMTPServerSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/JournalCapture.h"
#include "tests/support/SilentServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TemporaryFileWriters.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace km {
namespace {

namespace fs = std::filesystem;

// The upper-case word that opens what TStandInWindow exports, so a test can tell from a file's
// content which format was asked for.
const char* FormatName(TAutoreportFormat aFormat) {
  switch (aFormat) {
    case TAutoreportFormat::JPG: return "JPG";
    case TAutoreportFormat::PNG: return "PNG";
    case TAutoreportFormat::PDF: return "PDF";
    case TAutoreportFormat::TXT: return "TXT";
    case TAutoreportFormat::CSV: return "CSV";
  }
  // Reached only by a value that no case names; without it control would run off the end of a
  // function that must return a value.
  return "?";
}

// A window of any kind that writes "<format> <caption> <rows read>" and counts its re-reads.
class TStandInWindow : public IAttachableFrame, public IAutoreportWindow {
 public:
  TStandInWindow(TAttachableFrameKind aKind, std::string aCaption) : FKind(aKind), FCaption(std::move(aCaption)) {}
  TGUID GetGUID() const override { return FGUID; }
  std::string Caption() const override { return FCaption; }
  TAttachableFrameKind FrameKind() const override { return FKind; }
  // A live window can be left unread before its export; the test of each kind pairs this flag with
  // the number of periods expected in Updates.
  bool AutoUpdate() const override { return LiveData; }
  // Reads nothing, only records the period in Unix milliseconds. The count of records later goes
  // into the exported text, which shows whether the re-read came before the export.
  void UpdateFromAutoreport(int64_t aStartMs, int64_t aEndMs) override { Updates.push_back({aStartMs, aEndMs}); }
  void ExportAutoreport(TAutoreportFormat aFormat, std::ostream& aStream) override {
    // The hook runs ahead of the failure check and of the output, so a test can act in the middle
    // of a run, for instance by requesting a process stop.
    if (OnExport) OnExport();
    // Thrown before a byte is written, so a failing export leaves aStream as it was.
    if (ExportFailure) throw std::runtime_error(ExportFailure);
    // A grid named "Store: 1/2" that was re-read once gives "TXT Store: 1/2 1"; a chart that was
    // not re-read gives "JPG Store: 1/2 0".
    aStream << FormatName(aFormat) << " " << FCaption << " " << Updates.size();
  }

  bool LiveData = false;
  // Null lets the export succeed. Only the pointer is kept, so the text must outlive the window;
  // the tests assign string literals.
  const char* ExportFailure = nullptr;
  std::function<void()> OnExport;
  // One start and end pair for each re-read, in the order of the calls.
  std::vector<std::pair<int64_t, int64_t>> Updates;

 private:
  // Fresh for each window. Its D1 field is what the leftovers test puts at the front of this
  // window's temporary file names.
  TGUID FGUID = TGUID::NewGUID();
  TAttachableFrameKind FKind;
  std::string FCaption;
};

// Decodes into a buffer as long as the text, which is more than enough because four characters
// yield three bytes. Text that is not valid Base64 gives an empty string.
std::string Base64Decoded(const std::string& aText) {
  std::string bytes(aText.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(aText.data()), static_cast<int>(aText.size()));
  // EVP_DecodeBlock counts padding as data: for "QQ==" it returns 3, the last character other than
  // '=' is at index 1, so padding is 4 - 1 - 1 = 2 and one byte, "A", remains.
  const size_t padding = aText.size() - aText.find_last_not_of('=') - 1;  // decoded as zero bytes
  bytes.resize(n < 0 ? 0 : static_cast<size_t>(n) - padding);
  return bytes;
}

using test::ReadWholeFile;
// Names of everything directly in the folder, subfolders and dot files included, so a forgotten
// temporary file shows up. A folder that does not exist gives an empty list through the error code
// instead of an exception.
std::vector<std::string> FolderFiles(const std::string& aFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(aFolder, ec)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting lets the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// 5 March 2024 08:00 local, once a day.
TSchedule DailyAtEight() {
  TSchedule schedule;
  schedule.Active = true;
  schedule.Periodicity = TSchedulePeriodicity::Daily;
  schedule.DayTime = EncodeTime(8, 0, 0, 0);
  // The moment the run is due is also the end of the reported period; a daily schedule starts it
  // one day earlier, on 4 March at 08:00. The date is long past, so a scheduler finds it due at
  // once.
  schedule.Upcoming = EncodeDate(2024, 3, 5) + EncodeTime(8, 0, 0, 0);
  return schedule;
}

// The file name without extension for the caption "Store: 1/2": the colon and the slash become
// underscores, then come the period's start and end as day, month, year and time.
const std::string kStem = "[Store_ 1_2]_04032024-0800_05032024-0800";
// The journal keeps the caption as it is, colon and slash included; only file names have them
// replaced.
const std::string kStart = "Начато формирование автоматического отчёта окна \"Store: 1/2\"";
const std::string kSuccess = "Автоматический отчёт окна \"Store: 1/2\" успешно сформирован";

class Autoreports : public ::testing::Test {
 protected:
  Autoreports() {
    RegisterStatisticsClasses();
    Client->Email = "kavex@example.com";
    Client->Server = "127.0.0.1";
    // The server is a member, so it is already constructed when this body runs and its port can be
    // read.
    Client->Port = Server.Port();
    // Gives Lists[0] two addresses and Lists[1] one; the tests rely on this order.
    for (auto addresses : {std::vector<std::string>{"first@example.com", "second@example.com"},
                           std::vector<std::string>{"third@example.com"}}) {
      auto list = std::make_unique<TEmailRecipients>();
      list->Emails() = addresses;
      // Taken before the move below, after which list is empty.
      Lists.push_back(list->GUID());
      Client->EmailRecipientsLists.push_back(std::move(list));
    }
    // Published once it is filled in. The fixture keeps its own pointer to the same object, so a
    // test can still redirect the port later.
    SetGlobalSMTPClient(Client);
  }
  // Takes the client out of the global slot before the members, the server among them, are
  // destroyed.
  ~Autoreports() override { SetGlobalSMTPClient(nullptr); }

 public:
  // A report of every format of the kind, mailed to both lists and saved into a folder not yet made.
  template <class TKind>
  std::unique_ptr<TWindowAutoreport> Report(TStandInWindow& aWindow) {
    // The report is given the window's address, so the window has to outlive it; the tests declare
    // the window first.
    auto report = std::make_unique<TKind>(&aWindow);
    report->SetActive(true);
    // Asks the report for its own formats, so one helper serves kinds with different sets; a test
    // then switches off what it does not want.
    for (const auto& format : report->Formats()) report->SetSaveAs(format.Format, true);
    report->SetSendViaEmail(true);
    report->EmailRecipients() = Lists;
    report->SetSaveToFolder(true);
    // Two levels, neither of which exists yet, so the run has to create the whole path.
    report->SetSaveFolder(Folder.File("reports/daily"));
    return report;
  }

 protected:
  test::TConfigurationScope Scope;
  test::TJournalCapture Journal;
  // Certificates has to stay ahead of Server, whose initialiser uses its path: members are
  // constructed in the order of declaration.
  test::TTempFolder Certificates, Folder;
  test::TSMTPServerProcess Server{"plain", Certificates.Path()};
  std::shared_ptr<TSMTPClient> Client = std::make_shared<TSMTPClient>();
  std::vector<TGUID> Lists;
};

TEST_F(Autoreports, EachKindMailsAndSavesItsFormatsOfTheScheduledPeriod) {
  struct TCase {
    // Report is public because these lambdas call it through a plain Autoreports reference;
    // protected access from a test's derived class would not allow that.
    TAttachableFrameKind Kind;
    std::function<std::unique_ptr<TWindowAutoreport>(Autoreports&, TStandInWindow&)> Make;
    std::vector<std::string> Extensions;
    bool LiveData;
    size_t Updates;  // a window following live data is exported as it stands, a journal never
  } cases[] = {
      {TAttachableFrameKind::GridStatistic,
       [](Autoreports& f, TStandInWindow& w) { return f.Report<TAutoreportGrid>(w); },
       {".txt", ".csv", ".pdf"},
       false,
       1},
      {TAttachableFrameKind::ChartStatistic,
       [](Autoreports& f, TStandInWindow& w) { return f.Report<TAutoreportChart>(w); },
       {".jpg", ".png", ".pdf"},
       true,
       0},
      {TAttachableFrameKind::SummaryStatistic,
       [](Autoreports& f, TStandInWindow& w) { return f.Report<TAutoreportSummary>(w); },
       {".txt", ".pdf"},
       false,
       1},
      {TAttachableFrameKind::Journal,
       [](Autoreports& f, TStandInWindow& w) { return f.Report<TAutoreportJournal>(w); },
       {".txt", ".csv", ".pdf"},
       true,
       1},
  };
  const TSchedule schedule = DailyAtEight();
  // Counts across the cases, since the server keeps the mails of the whole test.
  size_t mailCount = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Extensions.front() + std::to_string(static_cast<int>(c.Kind)));
    // Clears the previous case's files, which would otherwise appear in the folder listing below,
    // and makes the run create the folder again.
    fs::remove_all(Folder.File("reports"));
    TStandInWindow window(c.Kind, "Store: 1/2");
    window.LiveData = c.LiveData;
    auto report = c.Make(*this, window);
    report->Execute(schedule);

    ASSERT_EQ(window.Updates.size(), c.Updates);
    if (c.Updates) {
      // The period runs from 4 March 08:00 to 5 March 08:00 local time, converted to Unix
      // milliseconds.
      EXPECT_EQ(window.Updates[0],
                std::make_pair(LocalDateTimeToUnixMs(EncodeDate(2024, 3, 4) + EncodeTime(8, 0, 0, 0)),
                               LocalDateTimeToUnixMs(schedule.Upcoming)));
    }
    // Each run sends a single mail, whatever the number of recipients, so once mailCount mails are
    // there the last one belongs to this case.
    auto mails = Server.WaitMails(++mailCount);
    ASSERT_EQ(mails.size(), mailCount);
    const nlohmann::json& mail = mails.back();
    EXPECT_EQ(mail["subject"], "Автоматический отчёт Kavex Merovia");
    // The addresses of both lists are merged into one envelope, in the order the lists were
    // chosen.
    EXPECT_EQ(mail["rcpt_tos"], (nlohmann::json{"first@example.com", "second@example.com", "third@example.com"}));
    std::string body = mail["body"];
    // Drops the line breaks at the end of the body. If nothing else were in it, npos + 1 wraps to
    // 0 and the comparison is made with an empty string.
    EXPECT_EQ(body.substr(0, body.find_last_not_of("\r\n") + 1),
              "Автоматический отчёт из программы Kavex Merovia для окна \"Store: 1/2\".");
    ASSERT_EQ(mail["attachments"].size(), c.Extensions.size());
    std::vector<std::string> expectedFiles;
    // Attachments are expected in the order of Extensions, so a change in the order of a kind's
    // formats fails here.
    for (size_t i = 0; i < c.Extensions.size(); ++i) {
      const nlohmann::json& attachment = mail["attachments"][i];
      const std::string name = kStem + c.Extensions[i];
      EXPECT_EQ(attachment["filename"], name);
      std::string format = c.Extensions[i].substr(1);
      // The cast matters because toupper is undefined for negative char values.
      for (char& ch : format) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      const std::string content = format + " Store: 1/2 " + std::to_string(c.Updates);
      EXPECT_EQ(Base64Decoded(attachment["data"]), content);
      EXPECT_EQ(ReadWholeFile(Folder.File("reports/daily/" + name)), content);
      expectedFiles.push_back(name);
    }
    // FolderFiles returns sorted names, so .txt, .csv, .pdf has to become .csv, .pdf, .txt before
    // the comparison.
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(FolderFiles(Folder.File("reports/daily")), expectedFiles);  // no temporary file is left
  }
  EXPECT_EQ(Journal.Count(kStart), 4u);
  EXPECT_EQ(Journal.Count(kSuccess), 4u);
  // Four starts and four successes make up the whole journal, so a warning from any case would
  // fail here.
  EXPECT_EQ(Journal.Texts().size(), 8u);
}

TEST_F(Autoreports, ADeletedListLeavesTheOthersAndIsJournalled) {
  TStandInWindow window(TAttachableFrameKind::GridStatistic, "Store: 1/2");
  auto report = Report<TAutoreportGrid>(window);
  report->SetSaveAs(TAutoreportFormat::CSV, false);
  // One list that exists and one fresh GUID that no list has: the mail goes to the first alone,
  // and the run still ends in success after the warning.
  report->EmailRecipients() = {Lists[1], TGUID::NewGUID()};
  report->Execute(DailyAtEight());
  auto mails = Server.WaitMails(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["rcpt_tos"], (nlohmann::json{"third@example.com"}));
  EXPECT_EQ(mails[0]["attachments"].size(), 2u);
  EXPECT_EQ(FolderFiles(Folder.File("reports/daily")), (std::vector<std::string>{kStem + ".pdf", kStem + ".txt"}));
  EXPECT_EQ(Journal.Texts(),
            (std::vector<std::string>{kStart,
                                      "Один или несколько списков получателей автоматического отчёта окна "
                                      "\"Store: 1/2\" не найдены",
                                      kSuccess}));
}

TEST_F(Autoreports, NoChosenListSendsNothingAndIsJournalled) {
  TStandInWindow window(TAttachableFrameKind::SummaryStatistic, "Store: 1/2");
  auto report = Report<TAutoreportSummary>(window);
  report->EmailRecipients().clear();
  // With the folder off as well the run has nowhere to deliver to, yet it is journalled as a
  // success, with the empty list reported in between.
  report->SetSaveToFolder(false);
  report->Execute(DailyAtEight());
  EXPECT_EQ(Journal.Texts(), (std::vector<std::string>{
                                 kStart, "Список получателей автоматического отчёта \"Store: 1/2\" пуст", kSuccess}));
  EXPECT_TRUE(Server.Mails().empty());
}

TEST_F(Autoreports, FailuresEndTheRunAndAreJournalled) {
  struct TCase {
    const char* Name;
    std::function<void(TStandInWindow&, TWindowAutoreport&)> Break;
    std::string Message;  // the start of the journalled failure's message part
  } cases[] = {
      {"smtp",
       [&](TStandInWindow&, TWindowAutoreport&) {
         // The client is shared with the code that sends, so its fields are changed under its
         // monitor. The port stays at 1 for the later cases, neither of which gets as far as a
         // mail.
         std::lock_guard lock(Client->Monitor());
         Client->Port = 1;  // nobody listens there
       },
       ""},  // the mail layer's own words follow
      {"folder",
       [&](TStandInWindow&, TWindowAutoreport& r) {
         // A plain file stands where the path needs a folder, so the folder cannot be created. The
         // unnamed stream is closed at the end of this statement.
         std::ofstream(Folder.File("plain-file")) << "x";
         r.SetSendViaEmail(false);
         r.SetSaveFolder(Folder.File("plain-file/reports"));
       },
       "Не удалось создать папку для сохранения автоматического отчёта окна \"Store: 1/2\"!"},
      {"export", [](TStandInWindow& w, TWindowAutoreport&) { w.ExportFailure = "Шрифт не найден"; }, "Шрифт не найден"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Folder.File("reports"));
    // The journal grows from case to case; the lines of this run start at this index.
    const size_t before = Journal.Texts().size();
    TStandInWindow window(TAttachableFrameKind::GridStatistic, "Store: 1/2");
    auto report = Report<TAutoreportGrid>(window);
    c.Break(window, *report);
    // Execute has to turn the failure into a journal line and not let the exception out to its
    // caller.
    EXPECT_NO_THROW(report->Execute(DailyAtEight()));
    const auto texts = Journal.Texts();
    // Exactly a start and a failure; the assertion also guards the two indexes below.
    ASSERT_EQ(texts.size(), before + 2);
    EXPECT_EQ(texts[before], kStart);
    EXPECT_TRUE(texts[before + 1].starts_with(
        "Во время создания автоматического отчёта для окна \"Store: 1/2\" произошла ошибка: \"" + c.Message))
        << texts[before + 1];
    EXPECT_EQ(Journal.Count(kSuccess), 0u);
    // The folder copy goes before the mail: a mail that fails finds it written and names it.
    if (std::string(c.Name) == "smtp") {
      EXPECT_EQ(FolderFiles(Folder.File("reports/daily")),
                (std::vector<std::string>{kStem + ".csv", kStem + ".pdf", kStem + ".txt"}));
      // The journal lists the files in the order of the formats, while the folder listing above is
      // sorted by name.
      EXPECT_NE(texts[before + 1].find("; сохранены в папку \"" + Folder.File("reports/daily") + "\": " + kStem +
                                       ".txt, " + kStem + ".csv, " + kStem + ".pdf\"!"),
                std::string::npos)
          << texts[before + 1];
    } else {
      // The export case shows the order of steps: a failed export ends the run before the folder
      // is even created.
      EXPECT_FALSE(fs::exists(Folder.File("reports/daily")));
    }
  }
  EXPECT_TRUE(Server.Mails().empty());
}

// The program's delivery queue in place (four workers, a thousand waiting places, shared with the
// notices): a report's folder copy is there when its run ends, while mails to a silent server hold
// every worker, while the queue is full, and when the queue stops before its mail went; what was
// saved and what was not is journalled.
TEST_F(Autoreports, TheFolderCopyNeverWaitsForTheDeliveryQueue) {
  test::TSilentServer silent;
  {
    std::lock_guard lock(Client->Monitor());
    Client->Port = silent.Port();
  }
  // Clears the global runner on every way out of the test, including the early return of a failed
  // ASSERT.
  struct TRunnerScope {
    ~TRunnerScope() { SetGlobalNotificationTaskRunner(nullptr); }
  } runnerScope;
  auto runner = std::make_shared<TNotificationTaskRunner>();
  SetGlobalNotificationTaskRunner(runner);
  // Declared ahead of reports so that the reports, which hold window addresses, are destroyed
  // first. The unique_ptr elements keep those addresses valid while the vector grows.
  std::vector<std::unique_ptr<TStandInWindow>> windows;
  std::vector<std::unique_ptr<TWindowAutoreport>> reports;
  // A grid report of all its formats into a folder of its caption, mailed or not; the folder.
  const auto run = [&](const std::string& aCaption, bool aMail, std::function<void()> aOnExport = {}) {
    windows.push_back(std::make_unique<TStandInWindow>(TAttachableFrameKind::GridStatistic, aCaption));
    windows.back()->OnExport = std::move(aOnExport);
    reports.push_back(Report<TAutoreportGrid>(*windows.back()));
    reports.back()->SetSendViaEmail(aMail);
    reports.back()->SetSaveFolder(Folder.File(aCaption));
    reports.back()->Execute(DailyAtEight());
    return Folder.File(aCaption);
  };
  // File names in format order, as the journal writes them; saved below compares with the sorted
  // order of a folder listing instead.
  const auto names = [](const std::string& aCaption, const char* aSeparator) {
    const std::string stem = "[" + aCaption + "]_04032024-0800_05032024-0800";
    return stem + ".txt" + aSeparator + stem + ".csv" + aSeparator + stem + ".pdf";
  };
  // True only if the folder holds exactly the three finished files; a missing or a temporary one
  // changes the joined string.
  const auto saved = [&](const std::string& aCaption) {
    std::vector<std::string> files = FolderFiles(Folder.File(aCaption));
    std::string joined;
    for (const std::string& file : files) joined += (joined.empty() ? "" : "|") + file;
    const std::string stem = "[" + aCaption + "]_04032024-0800_05032024-0800";
    return joined == stem + ".csv|" + stem + ".pdf|" + stem + ".txt";
  };
  // The complete journal line, because Count is used below with whole texts; the reason carries
  // the details of what was saved and sent.
  const auto failure = [](const std::string& aCaption, const std::string& aReason) {
    return "Во время создания автоматического отчёта для окна \"" + aCaption + "\" произошла ошибка: \"" + aReason +
           "\"!";
  };
  const auto success = [](const std::string& aCaption) {
    return "Автоматический отчёт окна \"" + aCaption + "\" успешно сформирован";
  };
  const std::string stopped = "Формирование автоматического отчёта прервано: программа завершает работу";

  // Busy: four mails to the silent server hold every worker.
  for (const char* caption : {"Рассылка 1", "Рассылка 2", "Рассылка 3", "Рассылка 4"}) {
    run(caption, true);
    EXPECT_TRUE(saved(caption)) << caption;
  }
  // Waits until the server has accepted all four connections, so that the workers are known to be
  // occupied before the next reports run.
  ASSERT_TRUE(test::WaitUntil([&] { return silent.Accepted() == 4; }, "four mails at the silent server"));
  run("Склад", false);
  EXPECT_TRUE(saved("Склад"));
  EXPECT_EQ(Journal.Count(success("Склад")), 1u);

  // Handed over, then the queue stops before the mail went: the files stay, the mail is named.
  run("Котельная", true);
  EXPECT_TRUE(saved("Котельная"));
  // Mails being sent count as pending too: four held by the workers plus the one still waiting.
  EXPECT_EQ(runner->Pending(), 5u);
  // The journal is checked straight after this call, so the queue has to report the dropped mail
  // before Stop returns.
  runner->Stop();
  EXPECT_EQ(Journal.Count(failure("Котельная", stopped + "; сохранены в папку \"" + Folder.File("Котельная") +
                                                   "\": " + names("Котельная", ", ") + "; письмо не отправлено")),
            1u)
      << ::testing::PrintToString(Journal.Texts());

  // Full: every worker held and every waiting place taken.
  runner = std::make_shared<TNotificationTaskRunner>();
  SetGlobalNotificationTaskRunner(runner);
  auto running = std::make_shared<std::atomic<size_t>>(0);
  // Occupies a worker until the queue is stopped; without polling the token, the Stop at the end
  // of the test would wait for it forever. The counter is captured as a shared pointer, so it
  // lives as long as any task.
  const auto held = [running](std::stop_token aStop) {
    ++*running;
    while (!aStop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  // The bound of 2000 in both loops ends them even if the queue were to accept tasks without
  // limit.
  size_t queued = 0;
  while (queued < 2000 && runner->Start(held)) ++queued;
  // The workers take their first tasks off the queue as they come: once all four hold one, the
  // places they left are taken too.
  ASSERT_TRUE(test::WaitUntil([&] { return *running == TNotificationTaskRunner::DefaultWorkers; }, "four workers"));
  while (queued < 2000 && runner->Start(held)) ++queued;
  // Four running tasks and a thousand waiting ones make 1004, so the next Start has to be refused.
  ASSERT_EQ(queued, TNotificationTaskRunner::DefaultWorkers + TNotificationTaskRunner::DefaultQueueLimit);
  run("Цех", false);
  EXPECT_TRUE(saved("Цех"));
  EXPECT_EQ(Journal.Count(success("Цех")), 1u);
  // A refused mail is known during the run itself, so the failure is journalled at once, together
  // with the files already saved.
  run("Цех с письмом", true);
  EXPECT_TRUE(saved("Цех с письмом"));
  EXPECT_EQ(Journal.Count(failure("Цех с письмом",
                                  "Автоматический отчёт не передан на отправку: очередь отправки заполнена; "
                                  "сохранены в папку \"" +
                                      Folder.File("Цех с письмом") + "\": " + names("Цех с письмом", ", "))),
            1u);

  // Cut by the stop while the window is exported: nothing saved, and it says so.
  run("Лаборатория", true, [] { RequestProcessStop(); });
  // The stop request is process-wide; left set, it would cut short the runs of later tests.
  ResetProcessStop();
  // The request came during the export, ahead of the folder step, so not even the folder is made;
  // the journal still names all three files as not saved.
  EXPECT_FALSE(fs::exists(Folder.File("Лаборатория")));
  EXPECT_EQ(Journal.Count(failure("Лаборатория", stopped + "; не сохранены в папку \"" + Folder.File("Лаборатория") +
                                                     "\": " + names("Лаборатория", ", ") + "; письмо не отправлено")),
            1u);
  // Releases the held tasks and lets the workers finish before the fixture is taken down.
  runner->Stop();
  EXPECT_TRUE(Server.Mails().empty());
}

// A run killed while it wrote leaves its locked temporary file behind; the report's next run takes
// it away once no writer holds it, and touches nothing else in a folder others share.
TEST_F(Autoreports, TheNextRunRemovesItsOwnLeftoversOnly) {
  TStandInWindow window(TAttachableFrameKind::SummaryStatistic, "Store: 1/2");
  auto report = Report<TAutoreportSummary>(window);
  report->SetSendViaEmail(false);
  const std::string folder = Folder.File("reports/daily");
  fs::create_directories(folder);
  // Eight hexadecimal digits and the terminating zero.
  char owner[9];
  std::snprintf(owner, sizeof owner, "%08X", static_cast<unsigned>(window.GetGUID().D1));
  // Temporary names begin with the window's number and then the file name, which is how a run
  // tells its own leftovers from those of other reports in the same folder.
  const std::string kind = std::string(owner) + "." + kStem;
  // Leftovers of this report: of a killed run, of an earlier version's run; what stays: a run of
  // this report under way (held), another report's leftover, and the folder's other files.
  const auto leftover = [&](const std::string& aStem) { return test::LeftoverTemporaryFile(folder, aStem); };
  const std::string dead = leftover(kind + ".txt");
  // This form has no window number; only the full stem, the extension and the ending tie it to the
  // report.
  const std::string earlier = folder + "/." + kStem + ".pdf.Xy12Zq";
  std::ofstream(earlier) << "half";
  // The object stays alive until the end of the test and so counts as a writer at work; its file
  // has to survive although its name matches this report.
  TTemporaryFile underWay(folder, kind + ".pdf", 0644);
  const std::string others = leftover("0000ABCD." + kStem + ".txt");
  const std::string othersEarlier = folder + "/.[Store]_04032024-0800_05032024-0800.pdf.Xy12Zq";
  std::ofstream(othersEarlier) << "half";
  // Has the stem and extension of this report and differs from a leftover only in its ending, so
  // matching by prefix alone would delete it.
  const std::string notes = folder + "/." + kStem + ".txt.notes";
  std::ofstream(notes) << "keep";
  report->Execute(DailyAtEight());
  EXPECT_EQ(Journal.Count(kSuccess), 1u);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(earlier));
  for (const std::string& kept : {underWay.Path(), others, othersEarlier, notes}) EXPECT_TRUE(fs::exists(kept)) << kept;
  // The unfinished file of the other writer does not keep this run from putting its own PDF in
  // place.
  EXPECT_EQ(ReadWholeFile(folder + "/" + kStem + ".pdf"), "PDF Store: 1/2 1");
}

TEST_F(Autoreports, AWindowOfAnotherKindFailsTheRun) {
  TStandInWindow window(TAttachableFrameKind::ChartStatistic, "Store: 1/2");
  // The constructor accepts any window; the mismatch shows only in Execute, and before the window
  // is asked to re-read its data.
  auto report = Report<TAutoreportGrid>(window);
  report->Execute(DailyAtEight());
  EXPECT_EQ(Journal.Count(kSuccess), 0u);
  EXPECT_EQ(Journal.CountContaining("не может формировать этот автоматический отчёт"), 1u);
  EXPECT_TRUE(window.Updates.empty());
}

TEST_F(Autoreports, AFileIsReplacedNeverWrittenThroughALinkAtItsName) {
  TStandInWindow window(TAttachableFrameKind::GridStatistic, "Store: 1/2");
  auto report = Report<TAutoreportGrid>(window);
  report->SetSendViaEmail(false);
  fs::create_directories(Folder.File("reports/daily"));
  std::ofstream(Folder.File("victim")) << "keep";
  // Opening this name for writing would follow the link and overwrite the file behind it. Moving a
  // finished temporary file onto the name replaces the link itself.
  fs::create_symlink(Folder.File("victim"), Folder.File("reports/daily/" + kStem + ".txt"));
  report->Execute(DailyAtEight());
  EXPECT_EQ(Journal.Count(kSuccess), 1u);
  EXPECT_EQ(ReadWholeFile(Folder.File("victim")), "keep");
  EXPECT_FALSE(fs::is_symlink(Folder.File("reports/daily/" + kStem + ".txt")));
  EXPECT_EQ(ReadWholeFile(Folder.File("reports/daily/" + kStem + ".txt")), "TXT Store: 1/2 1");
}

TEST_F(Autoreports, AFileThatCannotTakeItsPlaceFailsTheRunAndLeavesNoTemporaryFile) {
  TStandInWindow window(TAttachableFrameKind::SummaryStatistic, "Store: 1/2");
  auto report = Report<TAutoreportSummary>(window);
  report->SetSendViaEmail(false);
  // A file cannot be renamed over a folder, so the last step of saving the PDF fails after its
  // temporary file was written.
  fs::create_directories(Folder.File("reports/daily/" + kStem + ".pdf"));  // a folder holds the name
  report->Execute(DailyAtEight());
  EXPECT_EQ(Journal.Count(kSuccess), 0u);
  EXPECT_EQ(Journal.CountContaining("Не удалось записать файл автоматического отчёта \"" +
                                    Folder.File("reports/daily/" + kStem + ".pdf") + "\""),
            1u);
  // The text file came first and stays; nothing else is left behind.
  EXPECT_EQ(FolderFiles(Folder.File("reports/daily")), (std::vector<std::string>{kStem + ".pdf", kStem + ".txt"}));
}

TEST_F(Autoreports, TheSchedulerMovesAFailedRunsScheduleOn) {
  TStandInWindow window(TAttachableFrameKind::Journal, "Store: 1/2");
  window.ExportFailure = "База данных занята";
  auto report = Report<TAutoreportJournal>(window);
  // The schedule is copied; its 2024 date makes the first timer call start the run.
  report->Schedules().push_back(std::make_unique<TSchedule>(DailyAtEight()));
  TAutobackup autobackup;
  TScheduler scheduler(autobackup, {}, false);
  scheduler.SchedulerTimer();
  // The next date has to move on even though the run failed; otherwise the report would start
  // again at each timer call.
  EXPECT_GT(report->Schedules()[0]->Upcoming, Now());
  EXPECT_EQ(Journal.CountContaining("База данных занята"), 1u);
  scheduler.SchedulerTimer();  // not due again
  EXPECT_EQ(Journal.Count(kStart), 1u);
}

TEST(AutoreportSettings, AStoredSectionLoadsAndSavesBackUnchanged) {
  // Also fixes the order of the keys, the number format and the line ends, since the saved text is
  // compared as a whole. The day time 0.333333333333333 is 8 of 24 hours.
  const std::string text =
      "[Autoreport0]\r\nActive=1\r\n"
      "ScheduleActive0=1\r\nSchedulePeriodicity0=2\r\nScheduleWeekDay0=1\r\nScheduleMonthDay0=1\r\n"
      "ScheduleDayTime0=0.333333333333333\r\n"
      "ScheduleActive1=0\r\nSchedulePeriodicity1=4\r\nScheduleWeekDay1=3\r\nScheduleMonthDay1=32\r\n"
      "ScheduleDayTime1=0.75\r\n"
      "SendViaEmail=1\r\nEmailRecipients0={0D2FE77B-A89D-4EC3-8C1B-40D84458037F}\r\n"
      "EmailRecipients1={127518AF-F460-457A-910C-CC5BF0A4843C}\r\n"
      "SaveToFolder=1\r\nSaveFolder=/srv/отчёты/котельная\r\n"
      "SaveAsTXT=1\r\nSaveAsCSV=0\r\nSaveAsPDF=1\r\n\r\n";
  TMemIniFile stored;
  stored.SetStrings(text);
  TStandInWindow window(TAttachableFrameKind::GridStatistic, "Store");
  TAutoreportGrid report(&window);
  report.LoadAutoreport(stored, "Autoreport0");
  EXPECT_TRUE(report.Active());
  ASSERT_EQ(report.Schedules().size(), 2u);
  // The stored 32 lies beyond any real day and stands for the last day of whichever month it is.
  EXPECT_EQ(report.Schedules()[1]->MonthDay, LastDayOfMonth);
  EXPECT_EQ(report.EmailRecipients().size(), 2u);
  EXPECT_TRUE(report.SaveAs(TAutoreportFormat::PDF));
  EXPECT_FALSE(report.SaveAs(TAutoreportFormat::CSV));
  EXPECT_FALSE(report.SaveAs(TAutoreportFormat::JPG));  // no format of a grid
  // Saved into an empty file, so the keys compared below can only have come from the report.
  TMemIniFile saved;
  report.SaveAutoreport(saved, "Autoreport0");
  EXPECT_EQ(saved.GetStrings(), text);

  // An unreadable list stays a list nobody has; the other keys keep what they held.
  stored.WriteString("Autoreport0", "EmailRecipients1", "Дежурные");
  stored.DeleteKey("Autoreport0", "SaveFolder");
  // A chart reads a section written for a grid: of the formats stored there it shares only PDF.
  TAutoreportChart chart(&window);
  chart.SetSaveFolder("/tmp/held");
  chart.LoadAutoreport(stored, "Autoreport0");
  // The unreadable entry becomes an empty TGUID and is not dropped, so the number of chosen lists
  // stays two.
  EXPECT_EQ(chart.EmailRecipients(),
            (std::vector<TGUID>{StringToGUID("{0D2FE77B-A89D-4EC3-8C1B-40D84458037F}"), TGUID()}));
  // A missing key leaves the value set before loading, so loading does not reset the report to
  // defaults.
  EXPECT_EQ(chart.SaveFolder(), "/tmp/held");
  EXPECT_TRUE(chart.SaveAs(TAutoreportFormat::PDF));
}

TEST(AutoreportFileNames, ForbiddenCharactersBecomeUnderscores) {
  const TDateTime start = EncodeDate(2024, 3, 4) + EncodeTime(8, 0, 0, 0);
  const TDateTime end = EncodeDate(2024, 3, 5) + EncodeTime(8, 0, 0, 0);
  EXPECT_EQ(AutoreportFileName("Store: 1/2", start, end), kStem);
  // Nine characters, from the quote to \x1f, give nine underscores; the space, the dot and the
  // non-ASCII letter stay. The space also ends the \x1f escape, which would otherwise take in the
  // b as another hexadecimal digit.
  EXPECT_EQ(AutoreportFileName("a\"*<>?\\|\t\x1f b.ü", start, end), "[a_________ b.ü]_04032024-0800_05032024-0800");
  // A month back from the end of March.
  EXPECT_EQ(AutoreportFileName("", EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 0, 0), EncodeDate(2024, 3, 31)),
            "[]_29022024-2359_31032024-0000");
}

}  // namespace
}  // namespace km
