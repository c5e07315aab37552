#include "statistics/WindowAutoreportUnit.h"

#include "base/DateUtils.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "model/JournalUnit.h"
#include "notify/SMTPClientUnit.h"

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

void TWindowAutoreport::Run(const TSchedule& aSchedule) {
  IAttachableFrame& frame = *AttachableFrame();
  if (Journal) Journal->JournalAutoreportStart(frame);
  auto* window = dynamic_cast<IAutoreportWindow*>(&frame);
  if (!window || frame.FrameKind() != FWindowKind)
    throw std::runtime_error(LoadResStringFormat(SAutoreportWrongWindow, {frame.Caption()}));

  const TDateTime end = aSchedule.Upcoming;
  const TDateTime start = end - static_cast<double>(aSchedule.Seconds()) / 86400.0;
  const std::string name = AutoreportFileName(frame.Caption(), start, end);
  if (FAlwaysUpdate || !window->AutoUpdate())
    window->UpdateFromAutoreport(LocalDateTimeToUnixMs(start), LocalDateTimeToUnixMs(end));

  std::vector<TSMTPClient::TAttachment> files;
  for (size_t i = 0; i < FFormats.size(); ++i) {
    if (!FSaveAs[i]) continue;
    std::ostringstream stream;
    window->ExportAutoreport(FFormats[i].Format, stream);
    files.emplace_back(std::move(stream).str(), name + FFormats[i].Extension);
  }

  if (SendViaEmail()) {
    const std::vector<std::string> addresses = GetEmailAddresses();
    // Addresses come only from the client's lists, so there is a client when there are any.
    if (!addresses.empty())
      GlobalSMTPClient()->SendEmail(addresses, LoadResString(SAutoreportEmailSubject), GetEmailBody(), files);
  }
  if (SaveToFolder()) {
    std::error_code error;
    std::filesystem::create_directories(SaveFolder(), error);
    if (error || !std::filesystem::is_directory(SaveFolder(), error))
      throw std::runtime_error(LoadResStringFormat(SAutoreportCreateFolderError, {frame.Caption()}));
    for (const auto& [data, fileName] : files) WriteAutoreportFile(SaveFolder(), fileName, data);
  }
  if (Journal) Journal->JournalAutoreportSuccess(frame);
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
       {&SAutoreportWriteFileError, "Failed to write automatic report file \"%s\": %s"}});
}

}  // namespace km
