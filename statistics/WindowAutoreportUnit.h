#pragma once
// The autoreports of the chart, grid, summary and journal windows: one run (re-read the window
// for the schedule's last period, export it in the chosen formats, save the files into a folder
// and mail them to the chosen recipient lists) that the four kinds share, each kind adding its
// formats. The window is read, exported and saved on the main thread; the mail then goes out on
// a delivery thread of the notifications, so a mail server that does not answer never holds the
// main thread, and the mails waiting there never hold the folder copy back.
#include "model/AutoreportUnit.h"
#include "platform/ResourceString.h"
#include "statistics/AutoreportWindowInterfaceUnit.h"

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace km {

KM_RESOURCESTRING_EXTERN(SAutoreportEmailSubject);
KM_RESOURCESTRING_EXTERN(SAutoreportEmailBody);
KM_RESOURCESTRING_EXTERN(SAutoreportCreateFolderError);
KM_RESOURCESTRING_EXTERN(SAutoreportWrongWindow);

// One export format of a kind: its stored key, the report file's extension and its caption.
struct TAutoreportFormatItem {
  TAutoreportFormat Format;
  const char* Key;
  const char* Extension;
  const char* Caption;
};

// The formats of a window kind's autoreports in their order; none for a kind without autoreport.
const std::vector<TAutoreportFormatItem>& AutoreportFormats(TAttachableFrameKind aWindowKind);

class TWindowAutoreport : public TAutoreport {
 public:
  const std::vector<TAutoreportFormatItem>& Formats() const { return FFormats; }
  // The window kind whose autoreport this is.
  TAttachableFrameKind WindowKind() const { return FWindowKind; }
  // Whether a format of the kind is made (false for a format the kind has not).
  bool SaveAs(TAutoreportFormat aFormat) const;
  void SetSaveAs(TAutoreportFormat aFormat, bool aValue);

  // One run for the schedule that fell due; never raises: start, success or the failure and
  // its message go into the journal (success and a failure of the mail once the delivery
  // ended). A folder failure ends the run before the mail. A stop of the program cuts the run
  // between its exports, and a mail after the notices' grace; a cut run is journalled as failed
  // with the files it saved and did not save and the mail it did not send.
  void Execute(const TSchedule& aSchedule) override;
  void SaveAutoreport(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadAutoreport(const TMemIniFile& aMemIniFile, const std::string& aSection) override;

  // The addresses of the chosen lists of the program's e-mail client, in order, duplicates
  // kept. A list that is gone, and a choice of no list at all, are journalled as warnings.
  std::vector<std::string> GetEmailAddresses() const;
  // The mail's one line naming the window.
  std::vector<std::string> GetEmailBody() const;

 protected:
  TWindowAutoreport(IAttachableFrame* aAttachableFrame, TAttachableFrameKind aWindowKind, bool aAlwaysUpdate);

 private:
  void Run(const TSchedule& aSchedule);
  TAttachableFrameKind FWindowKind;
  std::vector<TAutoreportFormatItem> FFormats;
  std::vector<bool> FSaveAs;
  // The window is re-read for the period even while it follows live data.
  bool FAlwaysUpdate;
};

// JPG, PNG and PDF pictures of a chart window.
class TAutoreportChart final : public TWindowAutoreport {
 public:
  explicit TAutoreportChart(IAttachableFrame* aAttachableFrame);
};

// TXT, CSV and PDF tables of a grid window.
class TAutoreportGrid final : public TWindowAutoreport {
 public:
  explicit TAutoreportGrid(IAttachableFrame* aAttachableFrame);
};

// TXT and PDF of a summary-statistics window.
class TAutoreportSummary final : public TWindowAutoreport {
 public:
  explicit TAutoreportSummary(IAttachableFrame* aAttachableFrame);
};

// TXT, CSV and PDF of a journal window, which is always re-read for the period.
class TAutoreportJournal final : public TWindowAutoreport {
 public:
  explicit TAutoreportJournal(IAttachableFrame* aAttachableFrame);
};

// "[caption]_ddmmyyyy-hhnn_ddmmyyyy-hhnn" of a period (local date-times), with every character
// a file name may not hold (control characters, " * / : < > ? \ |) replaced by "_".
std::string AutoreportFileName(std::string_view aCaption, TDateTime aStart, TDateTime aEnd);

// Writes aData as aFolder/aName through a new temporary file of a name nobody can foresee, marked
// with aOwner (the report's window) and held locked until it is renamed into place: whatever
// stands at aName (a symbolic link included) is replaced, never written through.
void WriteAutoreportFile(const std::string& aFolder, const std::string& aName, std::string_view aData,
                         const std::string& aOwner);
// The same for a file aWrite makes into the stream as it goes (an export of a long period), so
// that it never sits in memory whole; aWrite's exception leaves no file behind.
void WriteAutoreportFile(const std::string& aFolder, const std::string& aName,
                         const std::function<void(std::ostream& aStream)>& aWrite, const std::string& aOwner);

}  // namespace km
