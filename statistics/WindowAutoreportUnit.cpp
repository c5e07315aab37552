#include "statistics/WindowAutoreportUnit.h"

#include "base/DateUtils.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "model/JournalUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "notify/NotificationTaskRunnerUnit.h"
#include "notify/SMTPClientUnit.h"
#include "platform/FolderSharing.h"
#include "platform/StopRequest.h"
#include "platform/TemporaryFile.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <streambuf>
#include <sstream>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SAutoreportEmailSubject, "Автоматический отчёт Kavex Merovia");
KM_RESOURCESTRING(SAutoreportEmailBody, "Автоматический отчёт из программы Kavex Merovia для окна \"%s\".");
KM_RESOURCESTRING(SAutoreportCreateFolderError,
                  "Не удалось создать папку для сохранения автоматического отчёта окна \"%s\"!");
KM_RESOURCESTRING(SAutoreportWrongWindow, "Окно \"%s\" не может формировать этот автоматический отчёт!");
KM_RESOURCESTRING(SAutoreportWriteFileError, "Не удалось записать файл автоматического отчёта \"%s\": %s");
KM_RESOURCESTRING(SAutoreportStopped, "Формирование автоматического отчёта прервано: программа завершает работу");
KM_RESOURCESTRING(SAutoreportNotHandedOver, "Автоматический отчёт не передан на отправку: очередь отправки заполнена");
KM_RESOURCESTRING(SAutoreportSaved, "сохранены в папку \"%s\": %s");
KM_RESOURCESTRING(SAutoreportNotSaved, "не сохранены в папку \"%s\": %s");
KM_RESOURCESTRING(SAutoreportMailNotSent, "письмо не отправлено");

namespace {

std::string SystemMessage(int aError) { return std::strerror(aError); }

// Whose temporary report files these are: the window's short identifier in hexadecimal.
std::string OwnerTag(const IAttachableFrame& aFrame) {
  char tag[9];
  std::snprintf(tag, sizeof tag, "%08X", static_cast<unsigned>(aFrame.GetGUID().D1));
  return tag;
}

}  // namespace

std::string AutoreportFileName(std::string_view aCaption, TDateTime aStart, TDateTime aEnd) {
  std::string name = "[" + std::string(aCaption) + "]_" + FormatDateTime("ddmmyyyy-hhnn", aStart) + "_" +
                     FormatDateTime("ddmmyyyy-hhnn", aEnd);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 32 || std::strchr("\"*/:<>?\\|", c)) c = '_';
  return name;
}

namespace {

// What an export writes, passed on to a temporary report file a block at a time; the first
// failure to write is kept (with its errno) and nothing more is written.
class TReportFileBuffer final : public std::streambuf {
 public:
  explicit TReportFileBuffer(TTemporaryFile& aFile) : FFile(aFile) { setp(FBlock, FBlock + sizeof FBlock); }
  int Error() const { return FError; }
  int sync() override { return Flush() ? 0 : -1; }

 protected:
  int_type overflow(int_type aChar) override {
    if (!Flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(aChar, traits_type::eof())) sputc(traits_type::to_char_type(aChar));
    return traits_type::not_eof(aChar);
  }

 private:
  bool Flush() {
    const std::string_view data(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(FBlock, FBlock + sizeof FBlock);
    if (FError == 0 && !data.empty() && !FFile.Write(data)) FError = errno ? errno : EIO;
    return FError == 0;
  }
  TTemporaryFile& FFile;
  char FBlock[65536];
  int FError = 0;
};

}  // namespace

void WriteAutoreportFile(const std::string& aFolder, const std::string& aName,
                         const std::function<void(std::ostream& aStream)>& aWrite, const std::string& aOwner) {
  const std::string target = aFolder + "/" + aName;
  auto fail = [&](int aError) {
    throw std::runtime_error(LoadResStringFormat(SAutoreportWriteFileError, {target, SystemMessage(aError)}));
  };
  TTemporaryFile file(aFolder, aOwner + "." + aName, 0644);
  if (!file.Opened()) fail(errno);
  // Reports are read by whoever reads the folder, like files the operator saves by hand; in a
  // group's folder the group's members replace them too, and others do not read them.
  if (!ApplyFileModeIn(file.Descriptor(), aFolder, 0644)) fail(errno);
  auto buffer = std::make_unique<TReportFileBuffer>(file);
  std::ostream stream(buffer.get());
  // A failed write or export leaves the temporary file, which goes with its object.
  aWrite(stream);
  stream.flush();
  if (buffer->Error() != 0) fail(buffer->Error());
  if (!file.Commit(target)) fail(errno);
}

void WriteAutoreportFile(const std::string& aFolder, const std::string& aName, std::string_view aData,
                         const std::string& aOwner) {
  WriteAutoreportFile(
      aFolder, aName,
      [aData](std::ostream& aStream) { aStream.write(aData.data(), static_cast<std::streamsize>(aData.size())); },
      aOwner);
}

namespace {

// Removes what runs of this report killed on the way left in aFolder, and nothing else: the
// folder may be shared.
size_t RemoveAutoreportLeftovers(const std::string& aFolder, const std::string& aOwner, std::string_view aCaption) {
  // Earlier versions named theirs ".<report file>.XXXXXX", without an owner: a report file's name
  // of this caption ("ddmmyyyy-hhnn_ddmmyyyy-hhnn" and an extension of the formats), a dot and six
  // letters or digits.
  const std::string earlier = "." + AutoreportFileName(aCaption, 0, 0).substr(0, aCaption.size() + 3);
  const auto isEarlier = [&](std::string_view aName) {
    constexpr std::string_view Period = "00000000-0000_00000000-0000";
    if (!aName.starts_with(earlier) || aName.size() != earlier.size() + Period.size() + 4 + 7) return false;
    const std::string_view rest = aName.substr(earlier.size());
    for (size_t i = 0; i < Period.size(); ++i)
      if (Period[i] == '0' ? !std::isdigit(static_cast<unsigned char>(rest[i])) : rest[i] != Period[i]) return false;
    const std::string_view extension = rest.substr(Period.size(), 4);
    const bool known =
        std::ranges::any_of(std::initializer_list<std::string_view>{".txt", ".csv", ".pdf", ".jpg", ".png"},
                            [&](std::string_view aKnown) { return extension == aKnown; });
    return known && rest[Period.size() + 4] == '.' && std::ranges::all_of(rest.substr(Period.size() + 5), [](char c) {
             return std::isalnum(static_cast<unsigned char>(c)) != 0;
           });
  };
  return RemoveUnlockedFiles(aFolder, [&](std::string_view aName) {
    if (const auto stem = TemporaryFileStem(aName)) return stem->starts_with(aOwner + ".");
    return isEarlier(aName);
  });
}

}  // namespace

const std::vector<TAutoreportFormatItem>& AutoreportFormats(TAttachableFrameKind aWindowKind) {
  using enum TAutoreportFormat;
  static const std::vector<TAutoreportFormatItem> chart{
      {JPG, "SaveAsJPG", ".jpg", "JPG"}, {PNG, "SaveAsPNG", ".png", "PNG"}, {PDF, "SaveAsPDF", ".pdf", "PDF"}};
  static const std::vector<TAutoreportFormatItem> table{
      {TXT, "SaveAsTXT", ".txt", "TXT"}, {CSV, "SaveAsCSV", ".csv", "CSV"}, {PDF, "SaveAsPDF", ".pdf", "PDF"}};
  static const std::vector<TAutoreportFormatItem> summary{{TXT, "SaveAsTXT", ".txt", "TXT"},
                                                          {PDF, "SaveAsPDF", ".pdf", "PDF"}};
  static const std::vector<TAutoreportFormatItem> none;
  switch (aWindowKind) {
    case TAttachableFrameKind::ChartStatistic: return chart;
    case TAttachableFrameKind::GridStatistic:
    case TAttachableFrameKind::Journal: return table;
    case TAttachableFrameKind::SummaryStatistic: return summary;
    default: return none;
  }
}

TWindowAutoreport::TWindowAutoreport(IAttachableFrame* aAttachableFrame, TAttachableFrameKind aWindowKind,
                                     bool aAlwaysUpdate)
    : TAutoreport(aAttachableFrame),
      FWindowKind(aWindowKind),
      FFormats(AutoreportFormats(aWindowKind)),
      FSaveAs(FFormats.size(), false),
      FAlwaysUpdate(aAlwaysUpdate) {}

bool TWindowAutoreport::SaveAs(TAutoreportFormat aFormat) const {
  auto it = std::ranges::find(FFormats, aFormat, &TAutoreportFormatItem::Format);
  return it != FFormats.end() && FSaveAs[static_cast<size_t>(it - FFormats.begin())];
}

void TWindowAutoreport::SetSaveAs(TAutoreportFormat aFormat, bool aValue) {
  auto it = std::ranges::find(FFormats, aFormat, &TAutoreportFormatItem::Format);
  if (it != FFormats.end()) FSaveAs[static_cast<size_t>(it - FFormats.begin())] = aValue;
}

void TWindowAutoreport::SaveAutoreport(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  TAutoreport::SaveAutoreport(aMemIniFile, aSection);
  for (size_t i = 0; i < FFormats.size(); ++i) aMemIniFile.WriteBool(aSection, FFormats[i].Key, FSaveAs[i]);
}

void TWindowAutoreport::LoadAutoreport(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  TAutoreport::LoadAutoreport(aMemIniFile, aSection);
  for (size_t i = 0; i < FFormats.size(); ++i) FSaveAs[i] = aMemIniFile.ReadBool(aSection, FFormats[i].Key, FSaveAs[i]);
}

std::vector<std::string> TWindowAutoreport::GetEmailAddresses() const {
  std::vector<std::string> addresses;
  bool notFound = false;
  std::shared_ptr<TSMTPClient> client = GlobalSMTPClient();
  for (const TGUID& guid : EmailRecipients()) {
    if (!client) {
      notFound = true;
      continue;
    }
    TMonitorLock lock(client->Monitor());
    if (const TEmailRecipients* list = client->FindEmailRecipients(guid))
      addresses.insert(addresses.end(), list->Emails().begin(), list->Emails().end());
    else
      notFound = true;
  }
  if (Journal && notFound) Journal->JournalAutoreportRecipientsListNotFound(*AttachableFrame());
  if (Journal && EmailRecipients().empty()) Journal->JournalAutoreportEmptyRecipientsList(*AttachableFrame());
  return addresses;
}

std::vector<std::string> TWindowAutoreport::GetEmailBody() const {
  return {LoadResStringFormat(SAutoreportEmailBody, {AttachableFrame()->Caption()})};
}

void TWindowAutoreport::Execute(const TSchedule& aSchedule) {
  try {
    Run(aSchedule);
  } catch (const std::exception& e) {
    if (Journal) Journal->JournalAutoreportException(*AttachableFrame(), e.what());
  }
}

namespace {

// The window as the journal names it, kept for a delivery that may end after the window went.
class TWindowName final : public IAttachableFrame {
 public:
  explicit TWindowName(const IAttachableFrame& aFrame)
      : FGUID(aFrame.GetGUID()), FCaption(aFrame.Caption()), FKind(aFrame.FrameKind()) {}
  TGUID GetGUID() const override { return FGUID; }
  std::string Caption() const override { return FCaption; }
  TAttachableFrameKind FrameKind() const override { return FKind; }

 private:
  TGUID FGUID;
  std::string FCaption;
  TAttachableFrameKind FKind;
};

// What a run has done so far, in the words of the journal's failure entry of a run that did not
// end as asked (cut by the stop, refused by the delivery queue, a mail that failed).
struct TAutoreportOutcome {
  std::string Folder;
  std::vector<std::string> Saved;
  std::vector<std::string> NotSaved;
  bool MailPending = false;

  std::string Describe(const std::string& aReason) const {
    std::string text = aReason;
    const auto list = [](const std::vector<std::string>& aNames) {
      std::string joined;
      for (const std::string& name : aNames) joined += (joined.empty() ? "" : ", ") + name;
      return joined;
    };
    if (!Saved.empty()) text += "; " + LoadResStringFormat(SAutoreportSaved, {Folder, list(Saved)});
    if (!NotSaved.empty()) text += "; " + LoadResStringFormat(SAutoreportNotSaved, {Folder, list(NotSaved)});
    if (MailPending) text += "; " + LoadResString(SAutoreportMailNotSent);
    return text;
  }
  [[noreturn]] void Stopped() const { throw std::runtime_error(Describe(LoadResString(SAutoreportStopped))); }
};

// The mail a run hands over once its files are made and saved.
struct TAutoreportMail {
  TWindowName Window;
  std::shared_ptr<TSMTPClient> Client;
  std::vector<std::string> Addresses;
  std::vector<std::string> Body;
  std::vector<TSMTPClient::TAttachment> Files;
  TAutoreportOutcome Outcome;
};

// The end of a run that mails; never raises: success or the failure goes into the journal. A
// stop of the delivery ends the mail within about a second.
void Deliver(const TAutoreportMail& aMail, const std::stop_token& aStop) {
  try {
    if (aStop.stop_requested()) aMail.Outcome.Stopped();
    try {
      aMail.Client->SendEmail(aMail.Addresses, LoadResString(SAutoreportEmailSubject), aMail.Body, aMail.Files, aStop);
    } catch (const std::exception& e) {
      // The mail layer's words (a stop that cut the mail included) say that the mail did not go.
      TAutoreportOutcome outcome = aMail.Outcome;
      outcome.MailPending = false;
      throw std::runtime_error(outcome.Describe(e.what()));
    }
    if (Journal) Journal->JournalAutoreportSuccess(aMail.Window);
  } catch (const std::exception& e) {
    if (Journal) Journal->JournalAutoreportException(aMail.Window, e.what());
  }
}

// The folder of a run's files, made when the first file is about to be written into it (a run
// that fails before leaves no folder behind), and what runs of this report killed on the way left
// in it removed then; a run under way elsewhere holds its own.
struct TReportFolder {
  const std::string& Folder;
  const IAttachableFrame& Frame;
  // The tag of this report's temporary files; empty until the folder is ready.
  std::string Owner;

  const std::string& Ready() {
    if (!Owner.empty()) return Owner;
    std::error_code error;
    if (!MakeSharedFolders(Folder, error))
      throw std::runtime_error(LoadResStringFormat(SAutoreportCreateFolderError, {Frame.Caption()}));
    RemoveAutoreportLeftovers(Folder, OwnerTag(Frame), Frame.Caption());
    Owner = OwnerTag(Frame);
    return Owner;
  }
};

// One file of a run. Saved only, it goes into the folder as the window makes it, so that a long
// period's file never sits in memory whole; a file to be mailed is made in memory and saved from
// there. A stop while it is made (the export given up or not) ends the run as stopped, the file
// not saved.
void MakeReportFile(IAutoreportWindow& aWindow, TAutoreportFormat aFormat, const std::string& aFileName,
                    TReportFolder* aFolder, bool aMail, TAutoreportOutcome& aOutcome,
                    std::vector<TSMTPClient::TAttachment>& aFiles) {
  const auto exportInto = [&](std::ostream& aStream) {
    try {
      aWindow.ExportAutoreport(aFormat, aStream);
    } catch (const EAbort&) {
      if (ProcessStopRequested()) aOutcome.Stopped();
      throw;
    }
    if (ProcessStopRequested()) aOutcome.Stopped();
  };
  if (aFolder && !aMail) {
    WriteAutoreportFile(aFolder->Folder, aFileName, exportInto, aFolder->Ready());
  } else {
    std::ostringstream stream;
    exportInto(stream);
    std::string data = std::move(stream).str();
    if (aFolder) WriteAutoreportFile(aFolder->Folder, aFileName, data, aFolder->Ready());
    if (aMail) aFiles.emplace_back(std::move(data), aFileName);
  }
  if (!aFolder) return;
  std::erase(aOutcome.NotSaved, aFileName);
  aOutcome.Saved.push_back(aFileName);
}

}  // namespace

void TWindowAutoreport::Run(const TSchedule& aSchedule) {
  IAttachableFrame& frame = *AttachableFrame();
  if (Journal) Journal->JournalAutoreportStart(frame);
  auto* window = dynamic_cast<IAutoreportWindow*>(&frame);
  if (!window || frame.FrameKind() != FWindowKind)
    throw std::runtime_error(LoadResStringFormat(SAutoreportWrongWindow, {frame.Caption()}));

  const TDateTime end = aSchedule.Upcoming;
  const TDateTime start = end - static_cast<double>(aSchedule.Seconds()) / 86400.0;
  const std::string name = AutoreportFileName(frame.Caption(), start, end);
  TAutoreportOutcome outcome{.MailPending = SendViaEmail()};
  if (SaveToFolder()) {
    outcome.Folder = SaveFolder();
    for (size_t i = 0; i < FFormats.size(); ++i)
      if (FSaveAs[i]) outcome.NotSaved.push_back(name + FFormats[i].Extension);
  }
  // The window is read and exported here, on the main thread; a stop ends the run between steps.
  if (ProcessStopRequested()) outcome.Stopped();
  if (FAlwaysUpdate || !window->AutoUpdate())
    window->UpdateFromAutoreport(LocalDateTimeToUnixMs(start), LocalDateTimeToUnixMs(end));
  // The folder copy is written on the run's own turn, before any mail: never behind the mails of
  // the notifications, never refused by their full queue, never lost to a stop that cuts them.
  TReportFolder folder{outcome.Folder, frame, {}};
  std::vector<TSMTPClient::TAttachment> files;
  try {
    for (size_t i = 0; i < FFormats.size(); ++i) {
      if (!FSaveAs[i]) continue;
      if (ProcessStopRequested()) outcome.Stopped();
      MakeReportFile(*window, FFormats[i].Format, name + FFormats[i].Extension, SaveToFolder() ? &folder : nullptr,
                     SendViaEmail(), outcome, files);
    }
  } catch (const std::exception& e) {
    // Files are saved as they are made: a later one's failure names those already saved. A stop
    // has named them.
    if (ProcessStopRequested() || outcome.Saved.empty()) throw;
    throw std::runtime_error(outcome.Describe(e.what()));
  }

  std::shared_ptr<TSMTPClient> client = SendViaEmail() ? GlobalSMTPClient() : nullptr;
  // Addresses come only from the client's lists, so there are none without a client.
  std::vector<std::string> addresses = SendViaEmail() ? GetEmailAddresses() : std::vector<std::string>{};
  if (!client || addresses.empty()) {
    if (Journal) Journal->JournalAutoreportSuccess(frame);
    return;
  }
  auto mail = std::make_shared<TAutoreportMail>(TAutoreportMail{.Window = TWindowName(frame),
                                                                .Client = std::move(client),
                                                                .Addresses = std::move(addresses),
                                                                .Body = GetEmailBody(),
                                                                .Files = std::move(files),
                                                                .Outcome = std::move(outcome)});
  // The mail goes out on a delivery thread: a mail server that does not answer never holds the
  // main thread, and the program's stop cuts it after the notices' grace. Runs of one autoreport
  // go out in their order, one at a time.
  if (std::shared_ptr<TNotificationTaskRunner> runner = GlobalNotificationTaskRunner()) {
    if (!runner->Start([mail](std::stop_token aStop) { Deliver(*mail, aStop); }, this)) {
      if (ProcessStopRequested()) mail->Outcome.Stopped();
      mail->Outcome.MailPending = false;  // the reason says so
      throw std::runtime_error(mail->Outcome.Describe(LoadResString(SAutoreportNotHandedOver)));
    }
    return;
  }
  Deliver(*mail, {});
}

TAutoreportChart::TAutoreportChart(IAttachableFrame* aAttachableFrame)
    : TWindowAutoreport(aAttachableFrame, TAttachableFrameKind::ChartStatistic, false) {}

TAutoreportGrid::TAutoreportGrid(IAttachableFrame* aAttachableFrame)
    : TWindowAutoreport(aAttachableFrame, TAttachableFrameKind::GridStatistic, false) {}

TAutoreportSummary::TAutoreportSummary(IAttachableFrame* aAttachableFrame)
    : TWindowAutoreport(aAttachableFrame, TAttachableFrameKind::SummaryStatistic, false) {}

TAutoreportJournal::TAutoreportJournal(IAttachableFrame* aAttachableFrame)
    : TWindowAutoreport(aAttachableFrame, TAttachableFrameKind::Journal, true) {}

void RegisterWindowAutoreportTexts() {
  AddEnglishResourceStrings(
      {{&SAutoreportEmailSubject, "Kavex Merovia automatic report"},
       {&SAutoreportEmailBody, "Kavex Merovia automatic report of form \"%s\"."},
       {&SAutoreportCreateFolderError, "Failed to create folder to save automatic report of form \"%s\"!"},
       {&SAutoreportWrongWindow, "Window \"%s\" cannot make this automatic report!"},
       {&SAutoreportWriteFileError, "Failed to write automatic report file \"%s\": %s"},
       {&SAutoreportStopped, "Automatic report cancelled: the program is stopping"},
       {&SAutoreportNotHandedOver, "Automatic report not handed over for sending: the sending queue is full"},
       {&SAutoreportSaved, "saved to folder \"%s\": %s"},
       {&SAutoreportNotSaved, "not saved to folder \"%s\": %s"},
       {&SAutoreportMailNotSent, "the mail was not sent"}});
}

}  // namespace km
