#include "statistics/WindowAutoreportUnit.h"

#include "base/DateUtils.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "model/JournalUnit.h"
#include "notify/NotificationTaskRunnerUnit.h"
#include "notify/SMTPClientUnit.h"
#include "platform/StopRequest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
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

namespace {

std::string SystemMessage(int aError) { return std::strerror(aError); }

// Closes a descriptor and removes the temporary file it made unless the file was renamed.
class TTemporaryFile {
 public:
  explicit TTemporaryFile(std::string aPath) : FPath(std::move(aPath)) {
    FDescriptor = mkostemp(FPath.data(), O_CLOEXEC);
    FCreated = FDescriptor >= 0;
  }
  ~TTemporaryFile() {
    if (FDescriptor >= 0) close(FDescriptor);
    if (FCreated) unlink(FPath.c_str());
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  bool Opened() const { return FDescriptor >= 0; }
  int Descriptor() const { return FDescriptor; }
  const std::string& Path() const { return FPath; }
  // Closes the file; false (errno set) when its data did not reach the disk.
  bool Close() {
    const bool synced = fsync(FDescriptor) == 0;
    const int error = errno;
    const bool closed = close(FDescriptor) == 0;
    FDescriptor = -1;
    if (!synced) errno = error;
    return synced && closed;
  }
  // The file is in place under its own name: nothing to remove.
  void Renamed() { FCreated = false; }

 private:
  std::string FPath;
  int FDescriptor = -1;
  bool FCreated = false;
};

}  // namespace

std::string AutoreportFileName(std::string_view aCaption, TDateTime aStart, TDateTime aEnd) {
  std::string name = "[" + std::string(aCaption) + "]_" + FormatDateTime("ddmmyyyy-hhnn", aStart) + "_" +
                     FormatDateTime("ddmmyyyy-hhnn", aEnd);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 32 || std::strchr("\"*/:<>?\\|", c)) c = '_';
  return name;
}

void WriteAutoreportFile(const std::string& aFolder, const std::string& aName, std::string_view aData) {
  const std::string target = aFolder + "/" + aName;
  auto fail = [&](int aError) {
    throw std::runtime_error(LoadResStringFormat(SAutoreportWriteFileError, {target, SystemMessage(aError)}));
  };
  TTemporaryFile file(aFolder + "/." + aName + ".XXXXXX");
  if (!file.Opened()) fail(errno);
  // Reports are read by whoever reads the folder, like files the operator saves by hand.
  if (fchmod(file.Descriptor(), 0644) != 0) fail(errno);
  size_t done = 0;
  while (done < aData.size()) {
    ssize_t n = write(file.Descriptor(), aData.data() + done, aData.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  if (!file.Close()) fail(errno);
  if (rename(file.Path().c_str(), target.c_str()) != 0) fail(errno);
  file.Renamed();
}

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

// What a run hands over once its files are made: the mail and the folder, in that order.
struct TAutoreportDelivery {
  TWindowName Window;
  std::shared_ptr<TSMTPClient> Client;
  std::vector<std::string> Addresses;
  std::vector<std::string> Body;
  bool SaveToFolder = false;
  std::string SaveFolder;
  std::vector<TSMTPClient::TAttachment> Files;
};

// A run cut by the stop fails with its own message.
void ThrowIfStopping(bool aStopping) {
  if (aStopping) throw std::runtime_error(LoadResString(SAutoreportStopped));
}

// The end of a run; never raises: success or the failure goes into the journal. A stop of the
// delivery ends the mail within about a second and writes no further file.
void Deliver(const TAutoreportDelivery& aDelivery, const std::stop_token& aStop) {
  try {
    if (!aDelivery.Addresses.empty())
      aDelivery.Client->SendEmail(aDelivery.Addresses, LoadResString(SAutoreportEmailSubject), aDelivery.Body,
                                  aDelivery.Files, aStop);
    if (aDelivery.SaveToFolder) {
      std::error_code error;
      std::filesystem::create_directories(aDelivery.SaveFolder, error);
      if (error || !std::filesystem::is_directory(aDelivery.SaveFolder, error))
        throw std::runtime_error(LoadResStringFormat(SAutoreportCreateFolderError, {aDelivery.Window.Caption()}));
      for (const auto& [data, fileName] : aDelivery.Files) {
        ThrowIfStopping(aStop.stop_requested());
        WriteAutoreportFile(aDelivery.SaveFolder, fileName, data);
      }
    }
    if (Journal) Journal->JournalAutoreportSuccess(aDelivery.Window);
  } catch (const std::exception& e) {
    if (Journal) Journal->JournalAutoreportException(aDelivery.Window, e.what());
  }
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
  // The window is read and exported here, on the main thread; a stop ends the run between steps.
  ThrowIfStopping(ProcessStopRequested());
  if (FAlwaysUpdate || !window->AutoUpdate())
    window->UpdateFromAutoreport(LocalDateTimeToUnixMs(start), LocalDateTimeToUnixMs(end));

  auto delivery = std::make_shared<TAutoreportDelivery>(TAutoreportDelivery{.Window = TWindowName(frame)});
  for (size_t i = 0; i < FFormats.size(); ++i) {
    if (!FSaveAs[i]) continue;
    ThrowIfStopping(ProcessStopRequested());
    std::ostringstream stream;
    window->ExportAutoreport(FFormats[i].Format, stream);
    delivery->Files.emplace_back(std::move(stream).str(), name + FFormats[i].Extension);
  }
  if (SendViaEmail()) {
    // Addresses come only from the client's lists, so there is a client when there are any.
    delivery->Addresses = GetEmailAddresses();
    delivery->Body = GetEmailBody();
    delivery->Client = GlobalSMTPClient();
    if (!delivery->Client) delivery->Addresses.clear();
  }
  delivery->SaveToFolder = SaveToFolder();
  delivery->SaveFolder = SaveFolder();

  // The mail and the files go out on a delivery thread: a mail server that does not answer never
  // holds the main thread, and the program's stop cuts them after the notices' grace. Runs of one
  // autoreport go out in their order, one at a time.
  if (std::shared_ptr<TNotificationTaskRunner> runner = GlobalNotificationTaskRunner()) {
    if (!runner->Start([delivery](std::stop_token aStop) { Deliver(*delivery, aStop); }, this))
      throw std::runtime_error(LoadResString(ProcessStopRequested() ? SAutoreportStopped : SAutoreportNotHandedOver));
    return;
  }
  Deliver(*delivery, {});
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
       {&SAutoreportNotHandedOver, "Automatic report not handed over for sending: the sending queue is full"}});
}

}  // namespace km
