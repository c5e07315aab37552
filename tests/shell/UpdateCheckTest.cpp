// The update check and the installer download against a real HTTPS site of the test's own (a
// certificate authority made for the test): a newer version offers its change log, the same
// version is current, a version file without its keys and every refused connection (another
// authority, a redirect, plain http) give their messages, and the saved installer is the served
// bytes. The pictures of the change-log window and of the download's progress window.
#include "DialogTestSupport.h"
#include "ShellTestSupport.h"

#include "base/VersionUnit.h"
#include "platform/ApplicationClassHelperUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/HTTPDownloaderThreadUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/ProgressFormUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "shell/ShellRegistrationUnit.h"
#include "shell/UpdateCheckUnit.h"
#include "shell/WebPageFormUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/HTTPSServerSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives the three keys in one section with CRLF line ends: VersionFile(2, 0, 5) holds
// MajorVersion=2, MinorVersion=0 and MicroVersion=5. Cases that need a missing or unreadable key
// write their text by hand instead.
std::string VersionFile(int aMajor, int aMinor, int aMicro) {
  return "[VersionInfo]\r\nMajorVersion=" + std::to_string(aMajor) + "\r\nMinorVersion=" + std::to_string(aMinor) +
         "\r\nMicroVersion=" + std::to_string(aMicro) + "\r\n";
}

// The words of the list item are searched for in the page window's text, both to prove that the
// page arrived and to prove that it did not. Change them here and those searches must change too.
const char* const kChangeLog = "<html><body><h1>Новая версия</h1><ul><li>Исправлено всё</li></ul></body></html>";

// Each test gets its own server, site folder, configuration and recorded answers. A test puts
// files on the site with Serve(), makes the window with Start(), runs Check() and then reads what
// was recorded in FDialogs, FPages and FRequests.
class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two unrelated authorities are made. The server presents a certificate from the first; the
    // ca.pem of the second serves as an authority that did not sign it.
    test::MakeTestCertificates(FCertificates.Path());
    test::MakeTestCertificates(FOtherCertificates.Path());
    FServer = std::make_unique<test::TReadyServerProcess>(
        std::vector<std::string>{"/usr/bin/python3", KM_HTTPS_FILES_SCRIPT, "--root", FSite.Path(), "--cert",
                                 FCertificates.File("server.pem"), "--key", FCertificates.File("server.key")});
    // Serve() opens its files with ofstream, which does not create folders, so both language
    // folders must exist before the first call.
    for (const char* language : {"ru", "en"})
      fs::create_directories(FSite.File(std::string("software/xmv/") + language));
    SetSite(FServer->BaseAddress(), FCertificates.File("ca.pem"));
    test::SetLanguage(TLanguageManager::TLanguage::Russian);
    FDispatcher = InstallQtServices();
    SetUserDialogs(FDialogs);
  }
  void TearDown() override {
    // Calls still queued for the main thread are run while the services are installed. The window
    // is local to the test body, so it is already gone by now, and what it left in the queue has
    // to cope with that.
    FDispatcher->ProcessPending();
    UninstallQtServices();
    test::SetLanguage(TLanguageManager::TLanguage::Russian);
  }

  // Writes update.ini with both keys, so a later call replaces the address and the authority
  // together. Tests call it after Start() as well, and rely on the next check using the new
  // values.
  void SetSite(const std::string& aBase, const std::string& aAuthority) {
    FConfiguration.Write(
        "update.ini", "[UpdateSite]\r\nBaseAddress=" + aBase + "\r\nCertificateAuthorityFile=" + aAuthority + "\r\n");
  }
  // Binary mode keeps the CRLF line ends and the installer's bytes as given. An earlier file of
  // the same name is truncated, which lets a loop of cases reuse the name. The stream is a
  // temporary, so the file is closed before the function returns and a request made afterwards
  // finds it complete.
  void Serve(const std::string& aLanguage, const std::string& aName, const std::string& aContents) {
    std::ofstream(FSite.File("software/xmv/" + aLanguage + "/" + aName), std::ios::binary) << aContents;
  }

  // Builds the main window with its file dialog and page window replaced by lambdas that record
  // the call and answer from FChosen and FDownload. They capture the fixture and read those
  // members when called, so a test may set its answers after Start(). The window must not outlive
  // the fixture.
  std::unique_ptr<TMainForm> Start() {
    TMainFormOptions options;
    options.SelectLanguage = false;
    options.FileDialog = [this](TFileDialogRequest& aRequest) {
      // The copy is taken before FileName is overwritten, so FRequests keeps the name the program
      // proposed and not the one the test chose.
      FRequests.push_back(aRequest);
      // An empty FChosen plays the user who cancels the file dialog.
      if (FChosen.empty()) return false;
      aRequest.FileName = FChosen;
      return true;
    };
    options.WebPage = [this](const std::string& aURL, const std::string& aCaption, const std::string& aOK) {
      FPages.push_back({aURL, aCaption, aOK});
      // The answer to the offer: true goes on to the download, false declines it.
      return FDownload;
    };
    return std::make_unique<TMainForm>(std::move(options));
  }

  // Runs the check (and a download it leads to) to its end, playing the main thread.
  void Check(TMainForm& aForm) {
    aForm.ExecuteMenuCommand("CheckForUpdatesMenuItem");
    // The test thread is also the main thread, so the wait has to run the dispatcher's queue
    // itself; otherwise calls handed to the main thread would never be carried out. A failed
    // ASSERT leaves only this helper, and the test goes on to its own expectations.
    ASSERT_TRUE(test::WaitUntil([&] { return !aForm.ProgressRunning(); }, "the update check", 60s,
                                [&] {
                                  FDispatcher->ProcessPending();
                                  std::this_thread::sleep_for(5ms);
                                }));
    // A call may have been queued between the last turn of the wait and the end of the progress,
    // so the queue is emptied once more before the records are read.
    FDispatcher->ProcessPending();
  }

  struct TPage {
    std::string URL, Caption, OK;
  };

  test::TConfigurationScope FConfiguration;
  test::TPrivateLockFolder FLocks;
  // FSite is what the server hands out and FScratch is where the installer is saved. They are kept
  // apart so that FScratch can be checked for leftovers.
  test::TTempFolder FCertificates, FOtherCertificates, FSite, FScratch;
  // Declared after the folders, and members are destroyed in reverse order: the server object goes
  // before the site and certificate folders it was started with.
  std::unique_ptr<test::TReadyServerProcess> FServer;
  std::shared_ptr<TQtMainThreadDispatcher> FDispatcher;
  std::shared_ptr<test::TRecordingDialogs> FDialogs = std::make_shared<test::TRecordingDialogs>();
  std::vector<TFileDialogRequest> FRequests;
  std::vector<TPage> FPages;
  std::string FChosen;
  bool FDownload = false;
};

// What the site's version file leads to, in each interface language.
TEST_F(UpdateCheck, TheSiteVersionDecidesWhatIsShown) {
  // One window runs through the whole table, so the cases also show that a check can be repeated
  // and that a change of language between checks is followed.
  auto form = Start();
  ASSERT_FALSE(form->StartupFailed());
  // The served versions are built from the program's own numbers, so the table stays right when
  // the version is raised.
  const int major = MajorVersion(), minor = MinorVersion(), micro = MicroVersion();
  struct TCase {
    const char* Name;
    TLanguageManager::TLanguage Language;
    std::string VersionInfo;
    std::vector<std::string> Messages;
    bool Offered;
  };
  // With an own minor version of 5, the minor case serves 15, which is greater as a number but
  // smaller as text. The last three cases separate two kinds of bad input: a missing key is an
  // error even when MajorVersion is 99, while a key that is present but not a number takes the
  // program's own value, so x, y and z compare as the same version.
  const std::vector<TCase> cases = {
      {"newer major", TLanguageManager::TLanguage::Russian, VersionFile(major + 1, 0, 0), {}, true},
      {"newer micro", TLanguageManager::TLanguage::Russian, VersionFile(major, minor, micro + 1), {}, true},
      {"newer minor as a number, not as text",
       TLanguageManager::TLanguage::Russian,
       VersionFile(major, minor + 10, 0),
       {},
       true},
      {"the same",
       TLanguageManager::TLanguage::Russian,
       VersionFile(major, minor, micro),
       {"Ваша версия программы актуальная"},
       false},
      {"the same, English",
       TLanguageManager::TLanguage::English,
       VersionFile(major, minor, micro),
       {"Current application version is up to date"},
       false},
      {"newer, English folder", TLanguageManager::TLanguage::English, VersionFile(major + 1, 0, 0), {}, true},
      {"without MicroVersion",
       TLanguageManager::TLanguage::Russian,
       "[VersionInfo]\r\nMajorVersion=99\r\nMinorVersion=0\r\n",
       {"Не удалось получить информацию из файла обновления!"},
       false},
      {"not an INI text",
       TLanguageManager::TLanguage::Russian,
       "<html>404</html>",
       {"Не удалось получить информацию из файла обновления!"},
       false},
      {"no numbers reads as the own version",
       TLanguageManager::TLanguage::Russian,
       "[VersionInfo]\r\nMajorVersion=x\r\nMinorVersion=y\r\nMicroVersion=z\r\n",
       {"Ваша версия программы актуальная"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The records pile up over checks, so they are cleared to let each case count its own messages
    // and pages.
    FDialogs->Messages.clear();
    FPages.clear();
    test::SetLanguage(c.Language);
    const std::string language = c.Language == TLanguageManager::TLanguage::English ? "en" : "ru";
    const std::string other = language == "en" ? "ru" : "en";
    Serve(language, "versioninfo.ini", c.VersionInfo);
    Serve(language, "changelog.html", std::string(kChangeLog) + language);
    // The other language's folder says something else: the right folder must be asked.
    Serve(other, "versioninfo.ini", "[VersionInfo]\r\n");
    Check(*form);
    // An offer goes through the page window and not through a message, so the cases that offer a
    // version expect an empty list.
    EXPECT_EQ(FDialogs->Messages, c.Messages);
    // An ASSERT, because FPages[0] is read below and must exist.
    ASSERT_EQ(FPages.size(), c.Offered ? 1u : 0u);
    if (c.Offered) {
      EXPECT_EQ(FPages[0].URL, FServer->BaseAddress() + "/software/xmv/" + language + "/changelog.html");
      EXPECT_EQ(FPages[0].Caption, c.Language == TLanguageManager::TLanguage::English ? "A new version is available"
                                                                                      : "Обнаружена новая версия");
      EXPECT_EQ(FPages[0].OK,
                c.Language == TLanguageManager::TLanguage::English ? "Download the installer" : "Скачать инсталлятор");
    }
    EXPECT_TRUE(FRequests.empty()) << "the installer was asked for although the offer was declined";
  }
}

// The offer names the change log by its address and the window fetches it: an indicator while
// it comes, then the page read-only; a page that cannot be had says why, in place of the page.
TEST_F(UpdateCheck, TheWebPageWindowFetchesThePageItsAddressNames) {
  Serve("ru", "versioninfo.ini", VersionFile(MajorVersion() + 1, 0, 0));
  Serve("ru", "changelog.html", kChangeLog);
  auto form = Start();
  Check(*form);
  // The check serves only to obtain the address, caption and button text that the program passes
  // on; the same values are then given to the real window below.
  ASSERT_EQ(FPages.size(), 1u);
  const std::string authority = FCertificates.File("ca.pem");
  // Waits with Qt's event loop and not the dispatcher, because the window is driven directly here.
  // It returns the result of the wait instead of asserting, so that each caller can decide how to
  // end.
  auto loaded = [](TWebPageForm& aPage) {
    return test::WaitUntil([&] { return !aPage.Loading(); }, "the page", 30s,
                           [] {
                             QApplication::processEvents();
                             std::this_thread::sleep_for(5ms);
                           });
  };
  std::string shown;
  // Has to be set up before ShowWebPage(), which does not return until the window is accepted or
  // rejected.
  test::WhenShown<TWebPageForm>([&](TWebPageForm& aPage) {
    EXPECT_TRUE(aPage.LoadingIndicator->isVisible());
    EXPECT_FALSE(aPage.WebBrowser->isVisible());
    // A plain ASSERT would leave the lambda with the window still open, and ShowWebPage() would
    // keep waiting. The failure is therefore recorded by hand and the window rejected.
    if (const auto result = loaded(aPage); !result) {
      ADD_FAILURE() << result.message();
      aPage.reject();
      return;
    }
    EXPECT_FALSE(aPage.LoadingIndicator->isVisible());
    EXPECT_TRUE(aPage.WebBrowser->isVisible());
    EXPECT_TRUE(aPage.WebBrowser->isReadOnly());
    EXPECT_EQ(aPage.OKButton->text().toStdString(), "Скачать инсталлятор");
    shown = aPage.WebBrowser->toPlainText().toStdString();
    aPage.accept();
  });
  // True is the answer that follows accept(). The text was copied into shown beforehand, because
  // the window no longer exists here.
  EXPECT_TRUE(ShowWebPage(FPages[0].URL, FPages[0].Caption, FPages[0].OK, {}, authority));
  EXPECT_NE(shown.find("Исправлено всё"), std::string::npos) << shown;

  struct TCase {
    const char* Name;
    std::string URL, Authority;
  };
  // The second case asks for the page that has just loaded and changes nothing but the authority,
  // so a refusal can only come from the certificate.
  const std::vector<TCase> failures = {
      {"a missing page", FServer->BaseAddress() + "/software/xmv/ru/missing.html", authority},
      {"another authority", FPages[0].URL, FOtherCertificates.File("ca.pem")},
  };
  // A slow site: the window waits behind its indicator; closing it ends the fetch.
  test::SavePicturesInBothLanguages("WebPageLoading", [&](const std::string& aName) {
    TWebPageForm page({}, LoadResString(SUpdateNewVersionCaption), LoadResString(SUpdateDownloadButton), {});
    page.Navigate(FServer->BaseAddress() + "/slow/software/xmv/ru/changelog.html", authority);
    test::SavePicture(page, aName);
    // Checked after the picture is saved: the window is still waiting at that point and is
    // destroyed in this state when the lambda ends.
    EXPECT_TRUE(page.Loading());
    EXPECT_TRUE(page.LoadingIndicator->isVisible());
  });
  for (const TCase& c : failures) {
    SCOPED_TRACE(c.Name);
    TWebPageForm page({}, "Обнаружена новая версия", {}, {});
    page.Navigate(c.URL, c.Authority);
    ASSERT_TRUE(loaded(page));
    const std::string text = page.WebBrowser->toPlainText().toStdString();
    // rfind with position 0 matches only at the very start, so this is a "begins with" test. The
    // address must be part of the text; the reason after the colon is left open.
    EXPECT_EQ(text.rfind("Не удалось загрузить страницу " + c.URL + ": ", 0), 0u) << text;
    EXPECT_EQ(text.find("Исправлено всё"), std::string::npos);
  }
}

// Only a verified https site is heard: another authority's certificate, a redirect and plain
// http all end in the message naming the failure.
TEST_F(UpdateCheck, AnUnverifiedOrRedirectedSiteIsRefused) {
  // Version 99 would lead to an offer if the answer were accepted, so an empty FPages below shows
  // that the content was not used.
  Serve("ru", "versioninfo.ini", VersionFile(99, 0, 0));
  auto form = Start();
  struct TCase {
    const char* Name;
    std::string Base, Authority;
  };
  // Each case spoils one thing. The first two keep the right address and change the authority; an
  // empty authority file name stands for the system's own list, which does not know the authority
  // made for this test. The last two keep the right authority and change the address.
  const std::vector<TCase> cases = {
      {"another authority", FServer->BaseAddress(), FOtherCertificates.File("ca.pem")},
      {"the system's authorities", FServer->BaseAddress(), ""},
      {"a redirect", FServer->BaseAddress() + "/moved", FCertificates.File("ca.pem")},
      {"plain http", "http://127.0.0.1:" + std::to_string(FServer->Port()), FCertificates.File("ca.pem")},
  };
  const std::string prefix = "Не удалось получить информацию об актуальной версии программы: ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FDialogs->Messages.clear();
    SetSite(c.Base, c.Authority);
    Check(*form);
    // Exactly one message is required, so a refusal that is reported twice also fails.
    ASSERT_EQ(FDialogs->Messages.size(), 1u);
    EXPECT_EQ(FDialogs->Messages[0].rfind(prefix, 0), 0u) << FDialogs->Messages[0];
    // The prefix already ends with a colon and a space; at least two more bytes must follow it for
    // the reason to count as given.
    EXPECT_GT(FDialogs->Messages[0].size(), prefix.size() + 1) << "the reason is missing";
    EXPECT_TRUE(FPages.empty());
  }
}

// Accepting the offer downloads the installer into the file chosen: the served bytes exactly.
TEST_F(UpdateCheck, TheDownloadedInstallerIsTheServedBytes) {
  const int major = MajorVersion() + 1;
  // 3 * 1048576 + 17 = 3145745 bytes, so the content does not end on a round block size and a lost
  // last piece would show. The fixed seed repeats the same bytes in each run, and among them are
  // zeros and line ends, which text handling would cut or change.
  std::string installer(3 * 1024 * 1024 + 17, '\0');
  std::mt19937 random(45);
  for (char& c : installer) c = static_cast<char>(random());
  Serve("ru", "versioninfo.ini", VersionFile(major, 2, 3));
  Serve("ru", "changelog.html", kChangeLog);
  Serve("ru", "setup32.msi", installer);
  auto form = Start();
  FDownload = true;
  FChosen = FScratch.File("installer.msi");
  Check(*form);
  ASSERT_EQ(FRequests.size(), 1u);
  EXPECT_TRUE(FRequests[0].Save);
  EXPECT_EQ(FRequests[0].Title, "Файл инсталлятора новой версии");
  EXPECT_EQ(FRequests[0].Filter, "Файлы инсталляторов (*.msi)");
  // The proposed name is built from the version on the site: a program of major version 1 is
  // served 2.2.3 and must propose xmv_2.2.3_x86.msi.
  EXPECT_EQ(fs::path(FRequests[0].FileName).filename().string(), "xmv_" + std::to_string(major) + ".2.3_x86.msi");
  EXPECT_EQ(FDialogs->Messages,
            (std::vector<std::string>{"Инсталлятор новой версии программы был успешно скачен и сохранён по указанному "
                                      "пути.\r\nДля установки новой версии закройте программу, запустите инсталлятор и "
                                      "следуйте его инструкциям."}));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary data on a
  // mismatch.
  EXPECT_TRUE(test::ReadWholeFile(FChosen) == installer) << "the saved installer differs from the served one";
  for (const auto& entry : fs::directory_iterator(FScratch.Path()))
    EXPECT_EQ(entry.path().filename().string(), "installer.msi") << "a partial file is left";

  // A failed download writes nothing.
  fs::remove(FChosen);
  // The version file and the change log stay on the site, so the second check still makes its
  // offer and fails only at the installer. The earlier result was removed first, which lets the
  // folder be checked for emptiness.
  fs::remove(FSite.File("software/xmv/ru/setup32.msi"));
  FDialogs->Messages.clear();
  Check(*form);
  ASSERT_EQ(FDialogs->Messages.size(), 1u);
  EXPECT_EQ(FDialogs->Messages[0].rfind("Не удалось загрузить инсталлятор: ", 0), 0u) << FDialogs->Messages[0];
  // Neither the chosen file nor a partial one under another name may remain.
  EXPECT_TRUE(fs::is_empty(FScratch.Path()));
}

// Cancelling the check, or closing the window while it waits, ends it at once and silently.
TEST_F(UpdateCheck, ACancelledOrAbandonedCheckEndsSilently) {
  Serve("ru", "versioninfo.ini", VersionFile(99, 0, 0));
  Serve("ru", "changelog.html", kChangeLog);
  // The files are in place behind the slow address, so a check that was merely left to finish
  // would bring an offer.
  SetSite(FServer->BaseAddress() + "/slow", FCertificates.File("ca.pem"));
  auto form = Start();
  form->ExecuteMenuCommand("CheckForUpdatesMenuItem");
  // The command must return while the check is still running; a command that waited for the site
  // would leave nothing here to cancel.
  ASSERT_TRUE(form->ProgressRunning());
  TProgressForm* progress = nullptr;
  // The window is not reached through the main form but looked up among the application's
  // top-level widgets by its type.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* p = dynamic_cast<TProgressForm*>(window)) progress = p;
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->TextLabel->text().toStdString(),
            "Соединение с сервером обновлений и определение наличия новой версии...");
  progress->Cancel();
  // Well before the site would answer.
  ASSERT_TRUE(test::WaitUntil([&] { return !form->ProgressRunning(); }, "the cancelled check", 20s,
                              [&] {
                                FDispatcher->ProcessPending();
                                std::this_thread::sleep_for(5ms);
                              }));
  // Whatever the cancelled check still had queued is run now, so a late message or offer would be
  // caught by the two expectations below.
  FDispatcher->ProcessPending();
  EXPECT_TRUE(FDialogs->Messages.empty());
  EXPECT_TRUE(FPages.empty());
  // topLevelWidgets() lists hidden windows too, so the progress window must be destroyed and not
  // just hidden.
  for (QWidget* window : QApplication::topLevelWidgets())
    EXPECT_EQ(dynamic_cast<TProgressForm*>(window), nullptr) << "the progress window stayed";

  form->ExecuteMenuCommand("CheckForUpdatesMenuItem");
  ASSERT_TRUE(form->ProgressRunning());
  const auto start = std::chrono::steady_clock::now();
  // Destroys the main window in the middle of the check. The time is measured because a destructor
  // that waited for the slow answer would still end correctly, only late.
  form.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "the window waited for the site";
  // Calls queued for the destroyed window run here, and must neither touch it nor show a message.
  FDispatcher->ProcessPending();
  EXPECT_TRUE(FDialogs->Messages.empty());
}

// The downloader tells the size and the bytes as they come, and (0, 0) at the end.
TEST_F(UpdateCheck, TheDownloaderReportsItsProgress) {
  const std::string content(2 * 1024 * 1024, 'k');
  Serve("ru", "big.bin", content);
  std::vector<std::pair<int64_t, int64_t>> reports;
  // The download starts with the construction; there is no separate start call. The last argument
  // is the largest size accepted, here exactly the size of the content, so the limit itself still
  // passes. The callback fills reports, which is read only after Finished() turns true.
  THTTPDownloaderThread downloader(
      FServer->BaseAddress() + "/software/xmv/ru/big.bin",
      [&](int64_t aTotal, int64_t aReceived) { reports.emplace_back(aTotal, aReceived); }, FCertificates.File("ca.pem"),
      content.size());
  ASSERT_TRUE(test::WaitUntil([&] { return downloader.Finished(); }, "the download"));
  ASSERT_FALSE(downloader.FatalException()) << downloader.FatalExceptionMessage();
  EXPECT_EQ(downloader.ContentStream(), content);
  // At least the report of the full size and the closing (0, 0) must be there, which also makes
  // the index size() - 2 below valid.
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.back(), (std::pair<int64_t, int64_t>(0, 0)));
  // The last report before the closing one must be complete: (2097152, 2097152).
  EXPECT_EQ(reports[reports.size() - 2], (std::pair<int64_t, int64_t>(content.size(), content.size())));
  // The received count may stand still but not fall. The closing (0, 0) would break that rule, so
  // the loop stops before it: with four reports, i takes the values 1 and 2.
  for (size_t i = 1; i + 1 < reports.size(); ++i) EXPECT_GE(reports[i].second, reports[i - 1].second);

  // One byte more than allowed is a failure, not a truncated content.
  THTTPDownloaderThread bounded(FServer->BaseAddress() + "/software/xmv/ru/big.bin", {}, FCertificates.File("ca.pem"),
                                content.size() - 1);
  ASSERT_TRUE(test::WaitUntil([&] { return bounded.Finished(); }, "the bounded download"));
  // The limit is 2097151 bytes against a content of 2097152.
  EXPECT_TRUE(bounded.FatalException());
}

// The manual and the change log beside the program are handed to the desktop's opener (a stand-in
// on PATH here), which runs beside the window; when it reports failure (no viewer for the file) or
// cannot be started at all, the operator is told, and the message names the file. The build puts
// the files beside the desktop program.
TEST_F(UpdateCheck, HelpHandsTheFilesBesideTheProgramToTheOpenerAndTellsItsFailure) {
  auto form = Start();
  // The expected paths are built from the folder of the running program, which here is the test
  // program itself.
  const std::string folder = fs::path(ExeFileName()).parent_path().string();
  test::TTempFolder bin;
  // Its exit code is read before it tells what it was given: the next case may then change it.
  std::ofstream(bin.File("xdg-open")) << "#!/bin/sh\ncode=$(cat " << bin.File("code.txt") << ")\necho \"$1\" >>"
                                      << bin.File("opened.txt") << "\nexit $code\n";
  // A file made by ofstream is not executable, and the opener could not be started without this.
  fs::permissions(bin.File("xdg-open"), fs::perms::owner_all);
  // Copied into a string, because the pointer from getenv may become invalid once setenv changes
  // the variable.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  struct TCase {
    const char* Name;
    TLanguageManager::TLanguage Language;
    const char* Command;
    // Left empty in the case without an opener: nothing runs, so there is no record to wait for.
    std::string File;
    std::string ExitCode;  // empty: no opener on PATH at all
    std::string Message;
  };
  // The exit codes 3 and 4 lead to the same kind of message, so the exact number of a failure does
  // not matter. A missing opener gives the same text as an opener that reports failure.
  const std::vector<TCase> cases = {
      {"manual", TLanguageManager::TLanguage::Russian, "ManualMenuItem", folder + "/manual.pdf", "0", ""},
      {"change log", TLanguageManager::TLanguage::Russian, "ChangeLogMenuItem", folder + "/changelog_ru.html", "0", ""},
      {"change log, English", TLanguageManager::TLanguage::English, "ChangeLogMenuItem", folder + "/changelog_en.html",
       "0", ""},
      {"no viewer", TLanguageManager::TLanguage::Russian, "ManualMenuItem", folder + "/manual.pdf", "3",
       "Не удалось открыть файл \"" + folder + "/manual.pdf\": в системе нет программы для его просмотра"},
      {"no viewer, English", TLanguageManager::TLanguage::English, "ChangeLogMenuItem", folder + "/changelog_en.html",
       "4", "Could not open the file \"" + folder + "/changelog_en.html\": the system has no program to view it"},
      {"no opener", TLanguageManager::TLanguage::Russian, "ManualMenuItem", "", "",
       "Не удалось открыть файл \"" + folder + "/manual.pdf\": в системе нет программы для его просмотра"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FDialogs->Messages.clear();
    // A line left by the previous case could satisfy the wait below before the opener has run. The
    // script appends, so an opener started twice would give two lines and not match either.
    fs::remove(bin.File("opened.txt"));
    std::ofstream(bin.File("code.txt")) << c.ExitCode;
    // The bin folder comes first so that its xdg-open is found before the system's, and the old
    // PATH stays behind it because the script needs cat. For the case without an opener, PATH is
    // the empty scratch folder alone.
    setenv("PATH", c.ExitCode.empty() ? FScratch.Path().c_str() : (bin.Path() + ":" + oldPath).c_str(), 1);
    test::SetLanguage(c.Language);
    form->ExecuteMenuCommand(c.Command);
    // Restored as soon as the command returns, so the command has to find the opener before that;
    // the process it starts keeps its own copy of the environment.
    setenv("PATH", oldPath.c_str(), 1);
    if (!c.File.empty()) {
      ASSERT_TRUE(test::WaitUntil([&] { return test::ReadWholeFile(bin.File("opened.txt")) == c.File + "\n"; },
                                  "the opener", 60s, [] { QApplication::processEvents(QEventLoop::AllEvents, 20); }));
    }
    // The opener's end reaches the window through its event loop.
    if (!c.Message.empty()) {
      EXPECT_TRUE(test::WaitUntil([&] { return !FDialogs->Messages.empty(); }, "the message", 60s,
                                  [] { QApplication::processEvents(QEventLoop::AllEvents, 20); }));
    }
    // Some more rounds of events give a message that should not be there, or a second one, a
    // chance to appear before the lists are compared.
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(FDialogs->Messages, c.Message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Message});
  }
  // From here on the files beside the built desktop program are checked, not those beside the test
  // program.
  const std::string desktopFolder = fs::path(KM_DESKTOP_PATH).parent_path().string();
  // A PDF file begins with these five characters, so an empty or wrongly copied file is noticed
  // without reading the manual.
  EXPECT_EQ(test::ReadWholeFile(desktopFolder + "/manual.pdf").substr(0, 5), "%PDF-");
  // Each change log must have a heading for the current version, so raising the version without
  // describing it in both languages fails here.
  EXPECT_NE(test::ReadWholeFile(desktopFolder + "/changelog_ru.html").find("<h2>" + VersionString() + "</h2>"),
            std::string::npos);
  EXPECT_NE(test::ReadWholeFile(desktopFolder + "/changelog_en.html").find("<h2>" + VersionString() + "</h2>"),
            std::string::npos);
}

// Needs no site and no services: the windows are built directly with ready texts, so the pictures
// do not depend on a download.
TEST(UpdateDialogs, Pictures) {
  test::SavePicturesInBothLanguages("UpdateChangeLog", [](const std::string& aName) {
    // The update site keeps a change log per language and the program asks for its own.
    TWebPageForm form(
        test::InLanguage(kChangeLog,
                         "<html><body><h1>New version</h1><ul><li>Everything fixed</li></ul></body></html>"),
        LoadResString(SUpdateNewVersionCaption), LoadResString(SUpdateDownloadButton), "");
    test::SavePicture(form, aName);
  });
  test::SavePicturesInBothLanguages("UpdateDownloadProgress", [](const std::string& aName) {
    // 84 of 200 bytes received gives the 42 % seen in the picture.
    TProgressForm form(nullptr, LoadResString(SUpdateCaption), DownloadProgressLabel(200, 84), -1, true);
    EXPECT_EQ(form.windowTitle().toStdString(), LoadResString(SUpdateCaption));
    test::SavePicture(form, aName);
  });
  test::SavePicturesInBothLanguages("UpdateChecking", [](const std::string& aName) {
    TProgressForm form(nullptr, LoadResString(SUpdateCaption), LoadResString(SUpdateChecking), -1, true);
    test::SavePicture(form, aName);
  });
  // The total comes first, then the received bytes: 84 * 100 / 200 = 42. A total of 0 means the
  // size is not known, and the label then leaves the percentage out. The expected texts are
  // Russian, so the picture helper must have put the language back by now.
  EXPECT_EQ(DownloadProgressLabel(200, 84), "Загрузка инсталлятора (42 %)...");
  EXPECT_EQ(DownloadProgressLabel(0, 84), "Загрузка инсталлятора...");
}

}  // namespace
}  // namespace km
