#include "notify/CommandLineNotificationUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/JournalUnit.h"
#include "model/ParameterUnit.h"
#include "model/ThresholdUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Process.h"
#include "platform/StopRequest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <nlohmann/json.hpp>

namespace km {

namespace {

KM_RESOURCESTRING(SOpenerFailed, "Программа открытия документов xdg-open не открыла \"%s\": %s");
KM_RESOURCESTRING(SOpenerSyntax, "ошибка в командной строке");
KM_RESOURCESTRING(SOpenerNoFile, "файл не найден");
KM_RESOURCESTRING(SOpenerNoTool, "не найдена программа для его открытия");
KM_RESOURCESTRING(SOpenerActionFailed, "открыть не удалось");
KM_RESOURCESTRING(SOpenerExitCode, "код завершения %d");

// The desktop's opener of documents: it takes the document and nothing else, and its exit status
// says whether a program took the document.
constexpr const char* Opener = "xdg-open";
// How long a test from the settings dialog waits for the opener's answer; an opener still busy
// after it (it runs the viewer itself) has opened the document.
constexpr auto TestOpenerWait = std::chrono::seconds(15);

// The opener's failure in words, by its exit status; empty when it opened the document.
std::string OpenerFailure(const std::string& aDocument, int aExitCode) {
  if (aExitCode == 0) return {};
  std::string reason;
  switch (aExitCode) {
    case 1: reason = LoadResString(SOpenerSyntax); break;
    case 2: reason = LoadResString(SOpenerNoFile); break;
    case 3: reason = LoadResString(SOpenerNoTool); break;
    case 4: reason = LoadResString(SOpenerActionFailed); break;
    default: reason = LoadResStringFormat(SOpenerExitCode, {aExitCode});
  }
  return LoadResStringFormat(SOpenerFailed, {aDocument, reason});
}

// A program is a file we may run that is either a binary or a script naming its interpreter.
// Whatever else exists (a page, a sound, a picture, a folder, a file on a drive that marks every
// file executable) is a document.
bool IsProgram(const std::string& aFile) {
  struct stat st {};
  if (stat(aFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(aFile.c_str(), X_OK) != 0) return false;
  const int fd = open(aFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // Executable but not readable: only a binary runs so.
  if (fd < 0) return true;
  char head[4] = {};
  ssize_t n = 0;
  do {
    n = read(fd, head, sizeof head);
  } while (n < 0 && errno == EINTR);
  close(fd);
  return (n >= 4 && std::memcmp(head,
                                "\x7f"
                                "ELF",
                                4) == 0) ||
         (n >= 2 && head[0] == '#' && head[1] == '!');
}

// A document: something that exists and is no program.
bool IsDocument(const std::string& aPath) {
  struct stat st {};
  return !aPath.empty() && stat(aPath.c_str(), &st) == 0 && !IsProgram(aPath);
}

using TEventType = TNotification::TEventType;
using TJSON = nlohmann::ordered_json;

// The first 32 bits of a GUID, unsigned: an id is never negative.
uint32_t ObjectID(const TGUID& aGUID) { return aGUID.D1; }

// "type", then the live text while the object has one (never in the test document).
void AddStatus(TJSON& aEvent, const TStatusTexts& aStatus, TEventType aEventType, const char* aPrefix, bool aTest) {
  if (aEventType == TEventType::Error) {
    aEvent["type"] = std::string(aPrefix) + "Error";
    const std::string text = aStatus.ErrorString();
    if (!aTest && !text.empty()) aEvent["errorString"] = text;
  } else if (aEventType == TEventType::Warning) {
    aEvent["type"] = std::string(aPrefix) + "Warning";
    const std::string text = aStatus.WarningString();
    if (!aTest && !text.empty()) aEvent["warningString"] = text;
  }
}

TJSON EventObject(const TNotification::TResolvedSource& aSource, bool aTest) {
  TJSON event = TJSON::object();
  if (auto* device = dynamic_cast<TDevice*>(aSource.Object)) {
    event["objectID"] = ObjectID(device->GUID());
    AddStatus(event, *device, aSource.EventType, "device", aTest);
  } else if (auto* channel = dynamic_cast<TChannel*>(aSource.Object)) {
    event["name"] = channel->Name();
    event["objectID"] = ObjectID(channel->GUID());
    AddStatus(event, *channel, aSource.EventType, "channel", aTest);
  } else if (auto* parameter = dynamic_cast<TParameter*>(aSource.Object)) {
    event["name"] = parameter->ShortName();
    event["objectID"] = ObjectID(parameter->GUID());
    event["channelID"] = parameter->Owner() ? ObjectID(parameter->Owner()->GUID()) : 0u;
    AddStatus(event, *parameter, aSource.EventType, "parameter", aTest);
  } else if (auto* threshold = dynamic_cast<TThreshold*>(aSource.Object)) {
    event["type"] = "thresholdViolation";
    event["objectID"] = ObjectID(threshold->GUID());
    event["description"] = threshold->CommanLineDescription();
    TParameter* parameter = threshold->Owner();
    event["parameterID"] = parameter ? ObjectID(parameter->GUID()) : 0u;
    if (!aTest) event["parameterValue"] = parameter ? parameter->ValueString() : std::string();
  }
  return event;
}

}  // namespace

TGUID TCommandLineNotification::ClassIdentifier() { return StringToGUID("{9034B6DC-DEAB-4634-8BFE-2F8919841070}"); }

std::string TCommandLineNotification::Document(bool aTest) const {
  TJSON document = TJSON::object();
  // A rule edited for a group of devices has no device to describe: its test document says so
  // with empty names and no events.
  TDevice* device = Owner();
  document["deviceName"] = device ? device->Name() : std::string();
  document["techNumber"] = device ? device->TechNumber() : std::string();
  document["timestamp"] = NowUnixMs() / 1000;
  TJSON events = TJSON::array();
  if (device)
    for (const TResolvedSource& source : ResolveSources()) events.push_back(EventObject(source, aTest));
  document["events"] = std::move(events);
  if (!FUserArgument.empty()) document["userArgument"] = FUserArgument;
  // Text from devices is not always valid UTF-8: a broken sequence becomes U+FFFD rather than
  // failing the notice.
  return document.dump(-1, ' ', false, TJSON::error_handler_t::replace);
}

std::string TCommandLineNotification::EventsDocument() const { return Document(false); }

std::string TCommandLineNotification::TestEventsDocument() const { return Document(true); }

void TCommandLineNotification::RunCommand(const std::string& aArgument, bool aTest) const {
  const std::string path = ResolveProgram(FCommandLine);
  if (IsDocument(path)) {
    OpenDocument(path, aTest);
    return;
  }
  std::vector<std::string> args{FCommandLine};
  if (!aArgument.empty()) args.push_back(aArgument);
  StartDetachedProcess(args, FHideWindow);
}

// The opener takes the document alone: no argument reaches it. The poll goes on at once; the
// opener's failure is journalled when it ends (the main thread journals it, so it never outlives
// the journal). A test waits a while for the opener's answer and raises its failure.
void TCommandLineNotification::OpenDocument(const std::string& aDocument, bool aTest) const {
  if (aTest) {
    auto ended = std::make_shared<std::promise<int>>();
    std::future<int> exitCode = ended->get_future();
    StartDetachedProcess({Opener, aDocument}, FHideWindow, [ended](int aExitCode) { ended->set_value(aExitCode); });
    const auto deadline = std::chrono::steady_clock::now() + TestOpenerWait;
    while (exitCode.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      if (ProcessStopRequested() || std::chrono::steady_clock::now() >= deadline) return;
    }
    const std::string failure = OpenerFailure(aDocument, exitCode.get());
    if (!failure.empty()) throw std::runtime_error(failure);
    return;
  }
  TProcessEnded ended;
  if (TDevice* device = Owner())
    ended = [source = TJournalNotificationSource(*device, *this), aDocument](int aExitCode) {
      std::string failure = OpenerFailure(aDocument, aExitCode);
      if (failure.empty()) return;
      MainThread().Queue([source, failure = std::move(failure)] {
        if (Journal) Journal->JournalNotificationException(source, failure);
      });
    };
  StartDetachedProcess({Opener, aDocument}, FHideWindow, std::move(ended));
}

void TCommandLineNotification::Notify(TNotificationType aNotificationType) {
  const bool test = aNotificationType == TNotificationType::Test;
  try {
    std::string argument;
    if (aNotificationType == TNotificationType::Disturbance)
      argument = FJSONArgument ? EventsDocument() : FUserArgument;
    else if (test)
      argument = FJSONArgument ? TestEventsDocument() : FUserArgument;
    if (!test && Journal && Owner()) Journal->JournalNotificationQueued(*Owner(), *this);
    RunCommand(argument, test);
  } catch (const std::exception& e) {
    if (test) throw;
    if (Journal && Owner()) Journal->JournalNotificationException(*Owner(), *this, e.what());
  }
}

void TCommandLineNotification::SaveNotification(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  TNotification::SaveNotification(aMemIniFile, aSection);
  aMemIniFile.WriteString(aSection, "CommandLine", FCommandLine);
  aMemIniFile.WriteBool(aSection, "JSONArgument", FJSONArgument);
  aMemIniFile.WriteString(aSection, "UserArgument", FUserArgument);
  aMemIniFile.WriteBool(aSection, "HideWindow", FHideWindow);
}

void TCommandLineNotification::LoadNotification(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  TNotification::LoadNotification(aMemIniFile, aSection);
  FCommandLine = aMemIniFile.ReadString(aSection, "CommandLine", FCommandLine);
  FJSONArgument = aMemIniFile.ReadBool(aSection, "JSONArgument", FJSONArgument);
  FUserArgument = aMemIniFile.ReadString(aSection, "UserArgument", FUserArgument);
  FHideWindow = aMemIniFile.ReadBool(aSection, "HideWindow", FHideWindow);
}

void TCommandLineNotification::Assign(const TNotificationRule& aSource) {
  TNotification::Assign(aSource);
  if (auto* source = dynamic_cast<const TCommandLineNotification*>(&aSource)) {
    FCommandLine = source->FCommandLine;
    FJSONArgument = source->FJSONArgument;
    FUserArgument = source->FUserArgument;
    FHideWindow = source->FHideWindow;
  }
}

// The English twins of this module's texts.
void RegisterCommandLineNotificationTexts() {
  AddEnglishResourceStrings({
      {&SOpenerFailed, "The document opener xdg-open did not open \"%s\": %s"},
      {&SOpenerSyntax, "error in the command line"},
      {&SOpenerNoFile, "the file was not found"},
      {&SOpenerNoTool, "no program to open it was found"},
      {&SOpenerActionFailed, "opening failed"},
      {&SOpenerExitCode, "exit status %d"},
  });
}

}  // namespace km
