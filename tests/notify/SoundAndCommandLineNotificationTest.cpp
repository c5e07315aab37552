// The notification kinds that act on this computer: the sound (WAV checks, aplay on ALSA's null
// device) and the command line (one argument, started without a shell, children reaped).
#include "base/IniFilesClassHelperUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "model/JournalUnit.h"
#include "notify/CommandLineNotificationUnit.h"
#include "notify/SoundClientUnit.h"
#include "notify/SoundNotificationUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Process.h"

#include "NotifyTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TEventType = TNotification::TEventType;
using TNotificationType = TNotification::TNotificationType;

// Returns an empty string when the file cannot be opened, without an error. The polling loops and
// Zombies() below lean on that: a file that is not there yet, or a process that ended meanwhile,
// reads as empty.
std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are on file before the
// caller goes on. That matters for the scripts: starting a file that is still open for writing can
// be refused with ETXTBSY. A new file gets no execute bit, hence the chmod calls after it.
void WriteFile(const std::string& aPath, const std::string& aBytes) {
  std::ofstream(aPath, std::ios::binary) << aBytes;
}

// Lowest byte first, as WAV headers want their numbers: LE(8000, 4) takes 0x1F40 and gives the
// bytes 40 1F 00 00. aBytes must not exceed 4, since shifting a 32-bit value by 32 or more is
// undefined.
std::string LE(uint32_t aValue, int aBytes) {
  std::string out;
  for (int i = 0; i < aBytes; ++i) out += static_cast<char>((aValue >> (8 * i)) & 0xFF);
  return out;
}

// A tenth of a second of 8 kHz 16-bit mono silence as a WAV file.
std::string MakeWAV() {
  // 8000 samples a second for a tenth of a second are 800 samples of 2 bytes, so 1600 bytes.
  const std::string samples(1600, '\0');
  // The RIFF size counts what follows its own first 8 bytes: 36 bytes of header and 1600 of
  // samples make 1636, for a file of 1644 bytes. In the format chunk 16000 is the bytes per second
  // (8000 * 2) and the 2 after it the bytes per sample frame.
  return "RIFF" + LE(36 + samples.size(), 4) + "WAVE" + "fmt " + LE(16, 4) + LE(1, 2) + LE(1, 2) + LE(8000, 4) +
         LE(16000, 4) + LE(2, 2) + LE(16, 2) + "data" + LE(samples.size(), 4) + samples;
}

class LocalNotifications : public test::TRuleDeviceFixture {
 protected:
  LocalNotifications() {
    Journal = std::make_unique<TJournal>();
    Journal->InitializeJournal();
  }
  // The body runs before the members are destroyed, so the journal goes while the configuration
  // scope and the folder still exist. The global client is cleared because it would otherwise
  // outlive the test that set it and point at a removed folder.
  ~LocalNotifications() override {
    SetGlobalSoundClient(nullptr);
    Journal.reset();
  }
  // Fields are joined with a bar. In the rows checked below, a notice starts with "0|" and the
  // opener's failure with "2|".
  std::vector<std::string> JournalRows() { return test::JournalRowsSoFar("|"); }

  test::TConfigurationScope Scope;
  test::TTempFolder Folder;
};

// Runs one client per case over the same file name and checks two things together: the text of the
// error and what the busy callback saw.
TEST_F(LocalNotifications, TheSoundIsCheckedAsAWAVAndPlayedOnTheNullDevice) {
  if (access("/usr/bin/aplay", X_OK) != 0) GTEST_SKIP() << "aplay is not installed (scripts/deps.txt lists alsa-utils)";
  const std::string loaded = "Звуковой файл не был загружен!";
  const std::string notWAV = "Звуковой файл имеет формат отличный от WAV!";
  std::string riffNotWave = MakeWAV();
  // Bytes 8 to 11 of the header hold the form type, "WAVE"; swapping them for another four leaves
  // the sizes right, so the type alone is what gets this file refused.
  riffNotWave.replace(8, 4, "AVI ");
  struct TCase {
    std::string Name;
    std::optional<std::string> Bytes;  // none: no file
    std::string Error;
  };
  // An empty file counts as not loaded, just like a missing one. The 44 bytes are a complete
  // header with no sample after it, and that is refused as not being a WAV.
  const std::vector<TCase> cases = {
      {"missing", std::nullopt, loaded},          {"empty", "", loaded},  {"44 bytes", MakeWAV().substr(0, 44), notWAV},
      {"RIFF without WAVE", riffNotWave, notWAV}, {"WAV", MakeWAV(), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Folder.File("notification.wav");
    // Clears what the case before left, so that a case without bytes really has no file wherever
    // it stands in the list.
    fs::remove(file);
    if (c.Bytes) WriteFile(file, *c.Bytes);
    TSoundClient client(file);
    // ALSA's null device discards the samples, so the test needs no sound card.
    client.SetPlaybackDevice("null");
    std::vector<bool> busy;
    client.SetNotificationInProcessCallback([&](bool aBusy) { busy.push_back(aBusy); });
    try {
      client.PlaySound();
      EXPECT_EQ(c.Error, "");
      // Both calls must have come by the time PlaySound returns: busy at the start, free at the
      // end. A case that should have failed but returned is caught by the line above, where its
      // expected error is not empty.
      EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.Error);
      // A refused file is found out before playback is announced, so the callback must not have
      // been called at all.
      EXPECT_TRUE(busy.empty());
    }
  }
}

TEST_F(LocalNotifications, ASoundNoticeJournalsItsFailureAndATestRaisesIt) {
  // Nothing writes none.wav, so each playback fails on loading. The same failure is then met by an
  // ordinary notice, which must not throw, and by a test, which must.
  SetGlobalSoundClient(std::make_shared<TSoundClient>(Folder.File("none.wav")));
  auto rule = std::make_shared<TSoundNotification>(Device.get());
  Device->AddNotification(rule);
  EXPECT_NO_THROW(rule->Notify(TNotificationType::Disturbance));
  EXPECT_THROW(rule->Notify(TNotificationType::Test), std::runtime_error);
  auto rows = JournalRows();
  ASSERT_EQ(rows.size(), 2u) << ::testing::PrintToString(rows);
  EXPECT_EQ(rows[0].rfind("0|Сработало звуковое оповещение \"", 0), 0u) << rows[0];
  EXPECT_NE(rows[1].find("произошла ошибка: \"Звуковой файл не был загружен!\"!"), std::string::npos) << rows[1];
}

// A program that records its arguments as a JSON array, one file per run.
class CommandLineNotifications : public LocalNotifications {
 protected:
  // The program writes runs/<pid>.json beside itself, so it has to be started by its full path and
  // the runs folder has to exist first. It writes to a .tmp name and renames it, which keeps a
  // reader from parsing half a document. The two sources give the rule an error event of the
  // device and a threshold event.
  CommandLineNotifications() {
    Program = Folder.File("record-argv");
    WriteFile(Program,
              "#!/usr/bin/python3\nimport json, os, sys\n"
              "out = os.path.join(os.path.dirname(sys.argv[0]), 'runs', str(os.getpid()) + '.json')\n"
              "open(out + '.tmp', 'w').write(json.dumps(sys.argv))\nos.rename(out + '.tmp', out)\n");
    chmod(Program.c_str(), 0755);
    fs::create_directory(Folder.File("runs"));
    Rule = std::make_shared<TCommandLineNotification>(Device.get());
    Rule->SetCommandLine(Program);
    Rule->Sources() = {{Device->GUID(), TEventType::Error}, {Up->GUID(), TEventType::Threshold}};
    Device->AddNotification(Rule);
  }
  // The argument lists recorded so far (waits for aCount of them).
  std::vector<nlohmann::json> Runs(size_t aCount) {
    std::vector<nlohmann::json> runs;
    // Waits for at least aCount files, so callers that need an exact number check the size
    // themselves. On a timeout the expectation fails and whatever was found is returned. Files
    // come in directory order, not in the order of the runs, which is why callers compare sets.
    EXPECT_TRUE(test::WaitUntil(
        [&] {
          runs.clear();
          for (const auto& entry : fs::directory_iterator(Folder.File("runs")))
            if (entry.path().extension() == ".json") runs.push_back(nlohmann::json::parse(ReadFile(entry.path())));
          return runs.size() >= aCount;
        },
        std::to_string(aCount) + " runs", 30s));
    return runs;
  }
  // Children of this process that have ended and were not reaped.
  static int Zombies() {
    int zombies = 0;
    // The kernel lists children per thread, under the thread that started them, so every thread of
    // the process has to be asked.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::istringstream children(ReadFile(task.path() / "children"));
      for (pid_t child; children >> child;) {
        const std::string stat = ReadFile("/proc/" + std::to_string(child) + "/stat");
        // The state letter stands two characters after the bracket that closes the program name.
        // The name may itself hold brackets or spaces, hence the search from the end: in "42 (a)
        // b) Z 1" it finds Z. A child reaped since the listing reads as empty and is not counted.
        const size_t end = stat.rfind(')');
        if (end != std::string::npos && stat.size() > end + 2 && stat[end + 2] == 'Z') ++zombies;
      }
    }
    return zombies;
  }

  std::string Program;
  std::shared_ptr<TCommandLineNotification> Rule;
};

// What devices say reaches the program as data inside its one argument, and runs nowhere.
TEST_F(CommandLineNotifications, TheDocumentIsOneArgumentAndShellTextInItRunsNothing) {
  const std::string scratch = Folder.File("x");
  // Were this name ever put through a shell, its quote would end the argument and touch would
  // create the scratch file, whose absence is checked at the end.
  Device->SetName("\"; touch " + scratch + "; \"");
  Device->SetErrorString("$(id) `id` ; rm -rf /nothing");
  Rule->SetJSONArgument(true);
  Rule->SetUserArgument("--флаг & $(id)");
  Measure(35);
  Rule->Notify(TNotificationType::Disturbance);
  auto runs = Runs(1);
  ASSERT_EQ(runs.size(), 1u);
  // Two entries are the program's own path and a single argument; spaces, quotes or semicolons in
  // the data must not have split it.
  ASSERT_EQ(runs[0].size(), 2u) << runs[0].dump();
  EXPECT_EQ(runs[0][0], Program);
  auto document = nlohmann::ordered_json::parse(runs[0][1].get<std::string>());
  EXPECT_EQ(document["deviceName"], Device->Name());
  EXPECT_EQ(document["techNumber"], "00012345");
  EXPECT_EQ(document["timestamp"], 1780315200);
  EXPECT_EQ(document["userArgument"], "--флаг & $(id)");
  ASSERT_EQ(document["events"].size(), 2u);
  EXPECT_EQ(document["events"][0]["type"], "deviceError");
  EXPECT_EQ(document["events"][0]["errorString"], "$(id) `id` ; rm -rf /nothing");
  EXPECT_EQ(document["events"][1]["type"], "thresholdViolation");
  EXPECT_EQ(document["events"][1]["parameterValue"], First()->ValueString());

  // The operator's own argument alone arrives as it stands too.
  Rule->SetJSONArgument(false);
  Rule->SetUserArgument("\"; touch " + scratch + "; \" $(id)");
  Rule->Notify(TNotificationType::Disturbance);
  runs = Runs(2);
  // The second call of Runs also returns the first run, in either order, so the arguments are
  // gathered in a set and the operator's text is looked up there.
  std::set<std::string> arguments;
  for (const auto& run : runs) {
    ASSERT_EQ(run.size(), 2u) << run.dump();
    arguments.insert(run[1].get<std::string>());
  }
  EXPECT_EQ(arguments.count(Rule->UserArgument()), 1u);
  EXPECT_FALSE(fs::exists(scratch));
}

TEST_F(CommandLineNotifications, TheEventsDocumentAsTabled) {
  // A first GUID field with its top bit set is written as a number above 2147483647.
  TGUID guid = Device->GUID();
  // 0xF0000001 is 4026531841 unsigned; taken as a signed 32-bit number it would come out negative.
  // The sources are set again below because they refer to the device by its GUID, which has just
  // changed.
  guid.D1 = 0xF0000001u;
  Device->SetGUID(guid);
  Rule->Sources() = {{guid, TEventType::Error},
                     {Up->GUID(), TEventType::Threshold},
                     {Device->Channels()[1]->GUID(), TEventType::Warning}};
  Device->SetErrorFlag(true);  // an error without a text
  Device->Channels()[1]->SetWarningString("Батарея");
  Measure(35);
  auto document = nlohmann::ordered_json::parse(Rule->EventsDocument());
  std::vector<std::string> keys;
  for (auto it = document.begin(); it != document.end(); ++it) keys.push_back(it.key());
  // The ordered parser keeps the keys as they were written, so this comparison and the dumps below
  // check the order of keys as well as their values. With no user argument set there is no
  // userArgument key.
  EXPECT_EQ(keys, (std::vector<std::string>{"deviceName", "techNumber", "timestamp", "events"}));
  EXPECT_EQ(document["events"][0].dump(), "{\"objectID\":4026531841,\"type\":\"deviceError\"}");
  EXPECT_EQ(document["events"][1].dump(),
            "{\"type\":\"thresholdViolation\",\"objectID\":" + std::to_string(Up->GUID().D1) +
                ",\"description\":" + nlohmann::json(Up->CommanLineDescription()).dump() +
                ",\"parameterID\":" + std::to_string(First()->GUID().D1) +
                ",\"parameterValue\":" + nlohmann::json(First()->ValueString()).dump() + "}");
  EXPECT_EQ(document["events"][2].dump(),
            "{\"name\":\"Выход\",\"objectID\":" + std::to_string(Device->Channels()[1]->GUID().D1) +
                ",\"type\":\"channelWarning\",\"warningString\":\"Батарея\"}");
  // The test document keeps the three events in the same places but leaves out the measured value
  // and the warning text, although both are present on the device at this moment.
  auto test = nlohmann::ordered_json::parse(Rule->TestEventsDocument());
  EXPECT_EQ(test["events"][1].count("parameterValue"), 0u);
  EXPECT_EQ(test["events"][2].count("warningString"), 0u);
}

// The user argument alone, nothing for a return to normal; many notices leave no zombie.
TEST_F(CommandLineNotifications, ArgumentsByNoticeAndNoZombieAfterManyNotices) {
  Rule->SetUserArgument("alarm");
  Rule->Notify(TNotificationType::Disturbance);
  Rule->Notify(TNotificationType::Reassurance);
  auto runs = Runs(2);
  std::multiset<std::string> seen;
  for (const auto& run : runs) seen.insert(run.dump());
  // The run with "alarm" comes from the disturbance, the one with the bare program from the return
  // to normal. A multiset compares them without relying on the order of the files.
  EXPECT_EQ(seen,
            (std::multiset<std::string>{nlohmann::json({Program}).dump(), nlohmann::json({Program, "alarm"}).dump()}));

  for (int i = 0; i < 40; ++i) Rule->Notify(TNotificationType::Disturbance);
  // The 2 earlier runs and these 40 make 42. Waiting for their files first makes sure that each
  // program has really run before zombies are counted; one may still be about to exit, so the
  // count is polled too.
  Runs(42);
  // The watching thread reaps each program as it ends.
  EXPECT_TRUE(test::WaitUntil([] { return Zombies() == 0; }, "no zombie", 10s)) << Zombies();
  auto rows = JournalRows();
  EXPECT_EQ(rows.size(), 42u);
  for (const std::string& row : rows)
    EXPECT_TRUE(row.starts_with("0|Сработало оповещение посредством выполнения команды"));
}

TEST_F(CommandLineNotifications, AProgramThatCannotStartIsJournalledOrRaisedForATest) {
  Rule->SetCommandLine(Folder.File("no-such-program"));
  Rule->Notify(TNotificationType::Disturbance);
  EXPECT_THROW(Rule->Notify(TNotificationType::Test), std::runtime_error);
  // A binary of another system (or a broken one) is a program that cannot run.
  WriteFile(Folder.File("broken-binary"),
            "\x7f"
            "ELF broken");
  // The execute bit makes the start fail on the file's format and not on its permissions. The
  // literal above is split after \x7f because the E of ELF is a hex digit and would be taken into
  // the escape.
  chmod(Folder.File("broken-binary").c_str(), 0755);
  Rule->SetCommandLine(Folder.File("broken-binary"));
  Rule->Notify(TNotificationType::Disturbance);
  auto rows = JournalRows();
  // Each of the two disturbances gives a notice row followed by its error row, so the errors are
  // rows 1 and 3. The test between them raised its failure and added no row.
  ASSERT_EQ(rows.size(), 4u) << ::testing::PrintToString(rows);
  EXPECT_NE(rows[1].find("No such file or directory"), std::string::npos) << rows[1];
  EXPECT_NE(rows[3].find("Exec format error"), std::string::npos) << rows[3];
}

// PATH with aFolder first, for the scope.
class TPathScope {
 public:
  // Keeps a copy of the old value, because setenv may invalidate the pointer getenv returned. An
  // unset PATH is remembered as an empty string. Scopes have to end in reverse order of their
  // start, as each puts back what it found.
  explicit TPathScope(const std::string& aFolder) : FOld(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", (aFolder + ":" + FOld).c_str(), 1);
  }
  ~TPathScope() { setenv("PATH", FOld.c_str(), 1); }
  TPathScope(const TPathScope&) = delete;
  TPathScope& operator=(const TPathScope&) = delete;

 private:
  std::string FOld;
};

// The desktop's opener stands in as a program on PATH that records its arguments like the rule's
// program; a document whose name holds "no-viewer" makes it fail after a second, as an opener
// that finds no viewer does (exit status 3).
class DocumentNotifications : public CommandLineNotifications {
 protected:
  // The opener lies in bin, so it steps up one folder to record into the same runs folder that
  // Runs() reads. It records before it sleeps and fails, so even a failing open leaves its
  // arguments behind.
  DocumentNotifications() {
    fs::create_directory(Folder.File("bin"));
    Opener = Folder.File("bin/xdg-open");
    WriteFile(Opener,
              "#!/usr/bin/python3\nimport json, os, sys, time\n"
              "out = os.path.join(os.path.dirname(sys.argv[0]), '..', 'runs', str(os.getpid()) + '.json')\n"
              "open(out + '.tmp', 'w').write(json.dumps(sys.argv))\nos.rename(out + '.tmp', out)\n"
              "if 'no-viewer' in sys.argv[-1]:\n    time.sleep(1)\n    sys.exit(3)\n");
    chmod(Opener.c_str(), 0755);
  }
  // The journal's rows once aCount are there, the main thread pumped meanwhile (where the
  // opener's end is journalled).
  std::vector<std::string> JournalRowsWhen(size_t aCount) {
    std::vector<std::string> rows;
    // The result of the wait is dropped on purpose of the callers' own checks: after a timeout
    // they get the rows so far and compare the size. Must be called on the main thread, since it
    // runs that thread's pending work itself.
    test::WaitUntil(
        [&] {
          MainThread().ProcessPending();
          rows = JournalRows();
          return rows.size() >= aCount;
        },
        std::to_string(aCount) + " journal rows", 30s);
    return rows;
  }

  std::string Opener;
  // Set before the constructor's body creates bin, which does no harm: PATH is searched when a
  // program is started, and by then the folder and the opener are there.
  TPathScope Path{Folder.File("bin")};
};

// Whatever is no program is a document (a page, a sound, a picture, a folder, a file of a drive
// that marks everything executable, a script that may not run): the opener gets it alone, with
// neither the JSON nor the operator's argument; a program still gets its argument.
TEST_F(DocumentNotifications, ADocumentGoesToTheOpenerWithoutTheArgument) {
  Rule->SetJSONArgument(true);
  Rule->SetUserArgument("--сирена");
  // The cases separate the two conditions for a program. notes.txt may be executed but is plain
  // text, alarm.sh has an interpreter line but no execute bit, and both are documents. The last
  // case takes the path of the recording program instead of creating a file.
  struct TCase {
    std::string Name;
    std::string Bytes;  // empty: a folder
    mode_t Mode;
    bool Document;
  } cases[] = {
      {"report.html", "<html><body>Авария</body></html>", 0644, true},
      {"alarm.wav", MakeWAV(), 0644, true},
      {"plan.png", "\x89PNG\r\n\x1a\n", 0644, true},
      {"folder", "", 0755, true},
      {"notes.txt", "Котельная: проверить насос", 0755, true},
      {"alarm.sh", "#!/bin/sh\necho alarm\n", 0644, true},
      {"alarm-program", "", 0755, false},  // the rule's recording program
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starts each case with no records, so Runs(1) cannot return an earlier one. The program of
    // the case before has already renamed its file, because Runs waited for it.
    fs::remove_all(Folder.File("runs"));
    fs::create_directory(Folder.File("runs"));
    std::string path = Folder.File(c.Name);
    if (!c.Document) {
      path = Program;
    } else if (c.Bytes.empty()) {
      fs::create_directory(path);
    } else {
      WriteFile(path, c.Bytes);
      chmod(path.c_str(), c.Mode);
    }
    Rule->SetCommandLine(path);
    Rule->Notify(TNotificationType::Disturbance);
    auto runs = Runs(1);
    ASSERT_EQ(runs.size(), 1u);
    if (c.Document) {
      // The whole argument list is compared, so a JSON document or the operator's text passed
      // along to the opener would show up as an extra entry.
      EXPECT_EQ(runs[0], nlohmann::json({Opener, path}));
    } else {
      ASSERT_EQ(runs[0].size(), 2u);
      EXPECT_EQ(runs[0][0], Program);
      EXPECT_EQ(nlohmann::json::parse(runs[0][1].get<std::string>())["userArgument"], "--сирена");
    }
  }
  EXPECT_EQ(JournalRowsWhen(7).size(), 7u) << "each notice queued, none failed";
}

// The poll does not wait for the opener; its failure is journalled as the notice's error once it
// ends. A test from the settings dialog waits for the opener's answer and raises its failure.
TEST_F(DocumentNotifications, AnOpenerThatFailsIsJournalledWhenItEnds) {
  // The "no-viewer" in the name makes the opener sleep for a second and exit with 3.
  const std::string document = Folder.File("no-viewer.html");
  WriteFile(document, "<html></html>");
  Rule->SetCommandLine(document);
  const auto start = std::chrono::steady_clock::now();
  Rule->Notify(TNotificationType::Disturbance);
  // Half the opener's second: a notice that waited for it would take at least 1000 ms and miss
  // this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << "the poll waited for the opener";
  // Read without pumping the main thread, so just the notice itself is there; the failure follows
  // in JournalRowsWhen, which pumps.
  EXPECT_EQ(JournalRows().size(), 1u) << "a failure before the opener ended";
  const auto rows = JournalRowsWhen(2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].starts_with("0|Сработало оповещение посредством выполнения команды")) << rows[0];
  EXPECT_TRUE(rows[1].starts_with("2|")) << rows[1];
  EXPECT_NE(rows[1].find("произошла ошибка: \"Программа открытия документов xdg-open не открыла \"" + document +
                         "\": не найдена программа для его открытия\"!"),
            std::string::npos)
      << rows[1];

  try {
    Rule->Notify(TNotificationType::Test);
    ADD_FAILURE() << "the test did not raise the opener's failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Программа открытия документов xdg-open не открыла \"" + document +
                                         "\": не найдена программа для его открытия");
  }
  WriteFile(Folder.File("ok.html"), "<html></html>");
  Rule->SetCommandLine(Folder.File("ok.html"));
  EXPECT_NO_THROW(Rule->Notify(TNotificationType::Test));
  // Runs anything the two tests may have left for the main thread, so that a late journal entry
  // would be counted here. The two rows are those of the ordinary notice above.
  MainThread().ProcessPending();
  EXPECT_EQ(JournalRows().size(), 2u) << "a test wrote to the journal";
}

// The programs block their stop signals (and SIGCHLD) on every thread and pass over SIGPIPE; no
// child inherits that, whichever way it is started.
TEST_F(CommandLineNotifications, EveryWayAChildStartsHasNoSignalBlockedOrIgnored) {
  const std::string bin = Folder.File("probes");
  fs::create_directories(bin + "/status");
  // The shell reads its own masks with builtins before it starts anything: while it waits for a
  // child of its own it blocks every signal itself.
  const std::string probe =
      "#!/bin/sh\nout=\"${0%/*}/status/${0##*/}\"\n"
      "while read -r line; do case \"$line\" in SigBlk*|SigIgn*) echo \"$line\";; esac; done "
      "< /proc/$$/status > \"$out.tmp$$\"\n"
      "mv \"$out.tmp$$\" \"$out.$$\"\n"
      "[ \"${0##*/}\" = aplay ] && cat > /dev/null\nexit 0\n";
  // One script serves under three names and picks its status file by the name it was started as,
  // so a case can tell which program ran. As aplay it also reads its standard input to the end, so
  // that a writer on the other side does not meet a closed pipe.
  for (const char* name : {"probe", "aplay", "xdg-open"}) {
    WriteFile(bin + "/" + name, probe);
    chmod((bin + "/" + name).c_str(), 0755);
  }
  WriteFile(Folder.File("notification.wav"), MakeWAV());
  WriteFile(Folder.File("page.html"), "<html></html>");
  TPathScope path(bin);
  const std::string program = bin + "/probe";
  struct TCase {
    const char* Name;
    const char* Started;  // the probe's name the child runs under
    std::function<void()> Start;
  } cases[] = {
      {"RunProcess", "probe", [&] { RunProcess({program}); }},
      {"StartProcess", "probe",
       [&] {
         const int pid = StartProcess({program});
         // StartProcess hands back the pid, and reaping the child is left to the caller.
         waitpid(pid, nullptr, 0);
       }},
      {"detached", "probe", [&] { StartDetachedProcess({program}, false); }},
      {"detached and hidden", "probe", [&] { StartDetachedProcess({program}, true); }},
      {"command-line notification", "probe",
       [&] {
         Rule->SetCommandLine(program);
         Rule->Notify(TNotificationType::Disturbance);
       }},
      {"document opener", "xdg-open",
       [&] {
         Rule->SetCommandLine(Folder.File("page.html"));
         Rule->Notify(TNotificationType::Disturbance);
       }},
      {"sound player", "aplay", [&] { TSoundClient(Folder.File("notification.wav")).PlaySound(); }},
  };
  sigset_t blocked, before;
  sigemptyset(&blocked);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR2, SIGCHLD}) sigaddset(&blocked, signal);
  // The mask belongs to this thread and passes to threads and children started from it, while
  // ignoring SIGPIPE holds for the whole process. Both survive exec, unlike a handler, so a child
  // would keep them unless the start code resets them.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Several cases run under the name probe, so a status left by an earlier one would be taken
    // for this one's.
    for (const auto& entry : fs::directory_iterator(bin + "/status")) fs::remove(entry.path());
    c.Start();
    std::string status;
    EXPECT_TRUE(test::WaitUntil(
        [&] {
          for (const auto& entry : fs::directory_iterator(bin + "/status"))
            if (entry.path().filename().string().rfind(std::string(c.Started) + ".", 0) == 0 &&
                entry.path().extension().string().find("tmp") == std::string::npos)
              status = ReadFile(entry.path());
          return !status.empty();
        },
        "the child's signal masks", 30s));
    // Masks as /proc prints them: bit n-1 for signal n.
    const auto mask = [&](const std::string& aName) {
      // Takes the 16 hex digits after the name, a colon and a tab; a blocked SIGTERM, signal 15,
      // would read as 4000. A missing line gives all bits set, so it fails the checks below and
      // does not pass for an empty mask.
      const size_t at = status.find(aName + ":\t");
      return at == std::string::npos ? ~0ull : std::stoull(status.substr(at + aName.size() + 2, 16), nullptr, 16);
    };
    EXPECT_EQ(mask("SigBlk"), 0u) << status;
    EXPECT_EQ(mask("SigIgn"), 0u) << status;
  }
  // The tests share one process, so the old SIGPIPE action and the old mask are put back for those
  // that follow.
  sigaction(SIGPIPE, &previous, nullptr);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Hidden, the program runs in a session of its own without a terminal and writes into
// /dev/null; otherwise what it writes reaches our standard output.
TEST_F(CommandLineNotifications, AHiddenProgramHasNoTerminalAndNoStreamsOtherwiseItWritesToOurs) {
  const std::string probe = Folder.File("probe");
  // After the last bracket of its stat line the fields start with the state, so index 3 is the
  // session and index 4 the terminal. The line is printed and flushed before the record is
  // written: once the record exists, the output has gone wherever it was going.
  WriteFile(probe,
            "#!/usr/bin/python3\nimport json, os, sys\n"
            "print('probe-' + sys.argv[1], flush=True)\n"
            "stat = open('/proc/self/stat').read().rsplit(')', 1)[1].split()\n"
            "links = {str(fd): os.readlink('/proc/self/fd/%d' % fd) for fd in (0, 1, 2)}\n"
            "out = os.path.join(os.path.dirname(sys.argv[0]), 'runs', sys.argv[1] + '.json')\n"
            "open(out + '.tmp', 'w').write(json.dumps({'fd': links, 'session': int(stat[3]), 'tty': int(stat[4])}))\n"
            "os.rename(out + '.tmp', out)\n");
  chmod(probe.c_str(), 0755);
  Rule->SetCommandLine(probe);
  const std::string captured = Folder.File("stdout.txt");
  // Text still buffered belongs to the real output and has to leave before descriptor 1 is
  // redirected. The second flush, before the descriptor is put back, likewise sends what was
  // buffered meanwhile into the capture file.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  dup2(file, STDOUT_FILENO);
  close(file);
  Rule->SetHideWindow(true);
  Rule->SetUserArgument("hidden");
  Rule->Notify(TNotificationType::Test);
  Rule->SetHideWindow(false);
  Rule->SetUserArgument("visible");
  Rule->Notify(TNotificationType::Test);
  auto runs = Runs(2);
  const bool written = test::WaitUntil([&] { return ReadFile(captured).find("probe-visible") != std::string::npos; },
                                       "the visible run's line", 30s);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  // Checked after standard output is restored, so that a failure message reaches the test's log
  // and not the capture file.
  EXPECT_TRUE(written);
  // Means something because both records were waited for: the hidden run had printed its line
  // before it wrote its record.
  EXPECT_EQ(ReadFile(captured).find("probe-hidden"), std::string::npos);
  const auto hidden = nlohmann::json::parse(ReadFile(Folder.File("runs/hidden.json")));
  const auto visible = nlohmann::json::parse(ReadFile(Folder.File("runs/visible.json")));
  for (const char* fd : {"0", "1", "2"}) EXPECT_EQ(hidden["fd"][fd], "/dev/null") << fd;
  EXPECT_EQ(hidden["tty"], 0);
  EXPECT_NE(hidden["session"], getsid(0));
  // The link under /proc shows the path with symbolic links resolved, so the expected path is made
  // canonical too.
  EXPECT_EQ(visible["fd"]["1"], fs::canonical(captured).string());
  EXPECT_EQ(visible["session"], getsid(0));
}

TEST_F(CommandLineNotifications, RuleKeysRoundTrip) {
  Rule->SetJSONArgument(true);
  Rule->SetUserArgument("a b");
  Rule->SetHideWindow(true);
  TMemIniFile ini;
  Rule->SaveNotification(ini, "Notification0");
  // Starts from a fresh rule, so each value compared must have come through the ini section, which
  // both calls have to name alike. The second copy checks that Assign carries the user argument
  // over as well.
  TCommandLineNotification loaded(Device.get());
  loaded.LoadNotification(ini, "Notification0");
  EXPECT_EQ(loaded.CommandLine(), Program);
  EXPECT_TRUE(loaded.JSONArgument());
  EXPECT_EQ(loaded.UserArgument(), "a b");
  EXPECT_TRUE(loaded.HideWindow());
  TCommandLineNotification copy(Device.get());
  copy.Assign(loaded);
  EXPECT_EQ(copy.UserArgument(), "a b");
}

}  // namespace
}  // namespace km
